// The Korean syllable splitter: a hangul syllable together with a "-" or "." right after
// it (가- or 가.), a surrogate pair, or one other character.
// Thread safety: pure functions, and HangulSplitter's carry-over belongs to its owner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "r2er/protocol.h"

namespace r2er::kor {

// The position after the syllable that starts at text[pos] (pos < text.size()).
std::size_t NextHangulSyllable(std::u16string_view text, std::size_t pos);

// r2erGetSyllable: splits carry-over plus lyric into the text slots from list->count on.
// A piece that is not the last of its word keeps its final syllable back, to join it with
// the start of the next piece.
class HangulSplitter {
 public:
  void Reset() { carryOver_.clear(); }
  // Answers 1. Syllables beyond text slot 31 are dropped.
  std::int32_t Split(const R2erLyricRecord& record, R2erPhonemeList* list, std::int32_t lastPiece);
  const std::u16string& carryOver() const { return carryOver_; }

 private:
  std::u16string carryOver_;
};

}  // namespace r2er::kor
