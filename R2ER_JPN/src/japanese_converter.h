// The Japanese converter: one queued lyric (one mora, in kana or romaji, code page 932)
// into one result holding its phonemes and the table key they were read from.
//
// The moraic nasal (ん ン n m) takes its allophone from the unit that follows it, normally
// in the next note's lyric: the converter peeks at up to three queued lyrics and waits
// when the next lyric has not been put yet and the input has not ended.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "r2er/slot.h"

namespace r2er::jpn {

class JapaneseConverter final : public LyricConverter {
 public:
  void Reset() override {}  // nothing outlives one call
  // kResult with count 1 for a one-mora lyric (several units collapse to "a"), count 0
  // for an empty lyric; kWait when a nasal's following unit has not arrived.
  ConvertStatus Convert(R2erSlot& slot, const InternalLyric* lyric,
                        InternalResult* result) override;
};

// The unit that starts `text`: a two-byte character by itself; else the first digraph or
// phoneme-table key that matches (the key is copied); else the single byte. Returns the
// bytes it spans in `text`, 0 at the end of the text.
std::size_t LookupKanaUnit(std::string_view text, std::string* unit);

// Length of the long-vowel key (ー － -) that `text` starts with, or 0.
std::size_t MatchLongVowelSymbol(std::string_view text);

// The allophone of a moraic nasal followed by `unit` ("n" when no context list holds it).
std::string_view ChooseNasalAllophone(std::string_view unit);

}  // namespace r2er::jpn
