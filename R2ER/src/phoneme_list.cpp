// Bounded access to the protocol's phoneme list.
#include "r2er/phoneme_list.h"

#include <algorithm>

#include "r2er/char_tests.h"

namespace r2er {

// The length is the units before the first zero within kLyricUnits, capped at kMaxLyricUnits. A
// lyric without a terminator is therefore read only inside its array.
platform::wstring_view LyricView(const R2erLyricRecord& record) {
  return platform::wstring_view(
      record.lyric, std::min(platform::WcsNLen(record.lyric, kLyricUnits), kMaxLyricUnits));
}

// A negative count becomes 0 and a count above kSlotCount becomes kSlotCount.
std::size_t ClampedCount(std::int32_t count) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, kSlotCount));
}

// With maxUnits 3 and units a, b, high, low, the cut would fall between high and low, so 2 is
// answered.
std::size_t WholeUnitPrefix(platform::wstring_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text.size();
  std::size_t n = maxUnits;
  // Cutting between a high surrogate and its low surrogate would leave half a character.
  if (n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  return n;
}

// The caller keeps slot below kSlotCount. The text takes at most kTextUnits-1 units, and the rest
// of the slot is zeroed.
void WriteTextSlot(R2erPhonemeList* list, std::size_t slot, platform::wstring_view text) {
  platform::wchar* out = list->texts[slot];
  const std::size_t n = WholeUnitPrefix(text, kTextUnits - 1);
  std::copy_n(text.data(), n, out);
  std::fill(out + n, out + kTextUnits, platform::wchar(0));
}

// The length is capped at kTextUnits, even when the slot holds no terminator.
platform::wstring_view TextSlot(const R2erPhonemeList& list, std::size_t slot) {
  return platform::wstring_view(list.texts[slot], platform::WcsNLen(list.texts[slot], kTextUnits));
}

// Addresses the phoneme slots as one joined run starting at slot 0, as the run-on copy uses them.
platform::wchar* PhonemeArea(R2erPhonemeList* list) { return &list->phonemes[0][0]; }

const platform::wchar* PhonemeArea(const R2erPhonemeList& list) { return &list.phonemes[0][0]; }

}  // namespace r2er
