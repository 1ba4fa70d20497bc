// Syllable-split driver with the carry-over between the pieces of one word.
#include "r2er/split_driver.h"

#include <algorithm>

#include "r2er/phoneme_list.h"

namespace r2er {

void SplitDriver::Reset() { carryOver_.clear(); }

std::int32_t SplitDriver::Split(R2erSlot& /*slot*/, const R2erLyricRecord& record,
                                R2erPhonemeList* list, std::int32_t lastPiece) {
  platform::wstring text = carryOver_;
  text.append(LyricView(record));
  carryOver_.clear();

  std::size_t count = static_cast<std::size_t>(list->count);
  platform::wstring syllable;
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool continues = false;
    const std::size_t next = splitter_.Next(text, pos, &syllable, &continues);
    // A splitter that does not advance would loop for ever; take one unit instead.
    pos = next > pos ? std::min(next, text.size()) : pos + 1;
    if (lastPiece == 0 && pos >= text.size() && !continues) {
      carryOver_ = syllable;  // joined with the start of the next piece
      break;
    }
    if (count < kSlotCount) WriteTextSlot(list, count++, syllable);
  }
  list->count = static_cast<std::int32_t>(count);
  return kSyllablesSplit;
}

}  // namespace r2er
