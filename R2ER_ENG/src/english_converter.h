// EnglishConverter: gathers a word over the notes it is sung on (lyric pieces ending in
// "-", held notes "-"), looks the complete word up (first in the user's dictionary through
// the IUDMModule given to r2erCreate, then in the built-in dictionary) and spreads its
// phonemes over the notes, one vowel per note. Without a user dictionary object a word on
// one note sings all its phonemes there, whatever its vowels. It queues one result per
// note itself.
//
// Every note gets exactly one result, with or without a user dictionary object: a word
// found in neither dictionary, or whose vowels do not match its notes, sings the default
// phoneme "u:" on each note; a word still pending at the end of input sings "u:" ("-" on
// held notes). Every copy into a record is bounded: a phoneme symbol longer than 7 bytes
// is sung as "u:", a note holds at most 32 phonemes, texts are cut to 31 bytes.
//
// Thread safety: none; the module's caller serialises.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pronunciation_dictionary.h"
#include "pronunciation_spreader.h"
#include "r2er/slot.h"

namespace r2er::eng {

inline constexpr std::size_t kMaxPieces = 64;      // notes of one word
inline constexpr std::size_t kMaxWordBytes = 127;  // gathered word text

class EnglishConverter final : public LyricConverter {
 public:
  explicit EnglishConverter(const PronunciationDictionary& dictionary)
      : dictionary_(dictionary) {}

  void Reset() override;
  ConvertStatus Convert(R2erSlot& slot, const InternalLyric* lyric,
                        InternalResult* result) override;

 private:
  ConvertStatus Flush(R2erSlot& slot);
  ConvertStatus CompleteWord(R2erSlot& slot, std::string_view last, bool forced);
  void StorePiece(std::string_view piece);
  void AppendToWord(std::string_view text);
  // The word's pronunciation (user dictionary first), or empty.
  std::string LookUp(R2erSlot& slot) const;
  // Without a user dictionary object a word on one note is sung whole there: one result
  // holding all its phonemes (stress suffixes cut) and no text.
  static bool WholeWordOnOneNote(const R2erSlot& slot, const std::vector<std::string_view>& pieces) {
    return slot.udm() == nullptr && pieces.size() == 1;
  }
  // The phonemes of each piece: spread one vowel per note, except for a word sung whole on
  // its one note. False: sing the default.
  static bool SpreadOverPieces(const R2erSlot& slot, const std::vector<std::string_view>& pieces,
                               std::string_view pronunciation, PiecePhonemes* out);
  void PushDefaultForEachPiece(R2erSlot& slot, bool holdsSingDash);
  void ClearWord();

  const PronunciationDictionary& dictionary_;
  char pieces_[kMaxPieces][kInternalLyricBytes] = {};
  std::size_t pieceCount_ = 0;
  std::string word_;  // pieces joined without their trailing "-", at most kMaxWordBytes
};

// Upper-cases ASCII letters of a code-page text, leaving two-byte characters whole.
std::string UpperCaseCodePage(std::string_view text, const CodePage& codePage);

// Asks the user dictionary for a word's pronunciation (pronunciation = true) or
// syllabicated spelling; the answer in the code page, or empty.
std::string AskUserDictionary(Osmira4::IUDMModule* udm, std::string_view word,
                              std::size_t maxWordUnits, const CodePage& codePage,
                              bool pronunciation);

}  // namespace r2er::eng
