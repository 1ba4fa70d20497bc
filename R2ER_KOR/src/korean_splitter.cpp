// Korean syllable splitting.
#include "korean_splitter.h"

#include "johab.h"
#include "r2er/char_tests.h"
#include "r2er/phoneme_list.h"

namespace r2er::kor {

// A hangul syllable takes one following "-" or "." with it, a surrogate pair stays whole, and
// anything else is one unit; for "가-나" from pos 0 the answer is 2, so 가- fills one slot.
std::size_t NextHangulSyllable(std::u16string_view text, std::size_t pos) {
  const char16_t c = text[pos];
  if (IsHangulSyllable(c)) {
    if (pos + 1 < text.size() && (text[pos + 1] == u'-' || text[pos + 1] == u'.')) return pos + 2;
    return pos + 1;
  }
  if (IsHighSurrogate(c) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) return pos + 2;
  return pos + 1;
}

std::int32_t HangulSplitter::Split(const R2erLyricRecord& record, R2erPhonemeList* list,
                                   std::int32_t lastPiece) {
  // The unit held back by the previous non-final piece comes first, so a syllable split across
  // pieces is joined again.
  std::u16string text = carryOver_;
  text.append(LyricView(record));
  carryOver_.clear();
  std::size_t count = static_cast<std::size_t>(list->count);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = NextHangulSyllable(text, pos);
    const std::u16string_view syllable = std::u16string_view(text).substr(pos, next - pos);
    pos = next;
    // On a non-final piece the last unit is never written, even when it is the only one; it waits
    // in carryOver_ instead.
    if (lastPiece == 0 && pos >= text.size()) {
      carryOver_ = syllable;  // joined with the start of the next piece
      break;
    }
    if (count < kSlotCount) WriteTextSlot(list, count++, syllable);
  }
  list->count = static_cast<std::int32_t>(count);
  return kSyllablesSplit;
}

}  // namespace r2er::kor
