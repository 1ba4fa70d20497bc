// EnglishSyllabifier: r2erGetSyllable of the English module. A lyric holding "-" or "/" is
// split by hand (cut after every "-"). Otherwise the word's syllabicated spelling (user
// dictionary first, then the built-in dictionary) tells how many letters each syllable
// has, and the lyric, in its own letter case, is cut accordingly; "-" is appended to every
// syllable but the last. A word found in neither dictionary, or whose spelling does not fit
// the lyric, stays one syllable, so no word of a text is lost. Answers 0.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pronunciation_dictionary.h"
#include "r2er/slot.h"

namespace r2er::eng {

class EnglishSyllabifier final : public SyllableService {
 public:
  explicit EnglishSyllabifier(const PronunciationDictionary& dictionary)
      : dictionary_(dictionary) {}

  void Reset() override {}
  std::int32_t Split(R2erSlot& slot, const R2erLyricRecord& record, R2erPhonemeList* list,
                     std::int32_t lastPiece) override;

 private:
  const PronunciationDictionary& dictionary_;
};

// Cuts `lyric` as the hyphenated `spelling` is cut (each piece takes as many characters as
// the spelling's piece has). Empty when the character counts differ, a piece would be empty
// or have 31 bytes or more, or there are more than 32 pieces.
std::vector<std::string_view> CutLikeSpelling(std::string_view lyric, std::string_view spelling,
                                              const CodePage& codePage);

}  // namespace r2er::eng
