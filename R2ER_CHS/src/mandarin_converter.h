// The Mandarin converter: one queued lyric (one syllable in pinyin or Bopomofo, code page
// 950) into one result holding its phonemes and the pinyin key they were read from.
//
// A syllable's phoneme string can be longer than one phoneme field ("ts\_h y{_n" has 10
// characters): a one-entry result stores it whole from field 0 on, running into the
// following fields, and the module copies it to the list the same way.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <string>
#include <string_view>

#include "r2er/slot.h"

namespace r2er::chs {

class MandarinConverter final : public LyricConverter {
 public:
  void Reset() override {}  // nothing outlives one call
  // Always kResult: one entry per pinyin key, "-" or other character of the lyric; a
  // lyric of more than one entry (two syllables, a tone digit) collapses to "a".
  ConvertStatus Convert(R2erSlot& slot, const InternalLyric* lyric,
                        InternalResult* result) override;
};

// The longest pinyin key that `text` starts with (letters compared without case): its
// length in bytes, with *key and *phonemes set; 0 when none matches.
std::size_t MatchPinyin(std::string_view text, std::string_view* key, std::string_view* phonemes);

}  // namespace r2er::chs
