// Bounded access to a R2erPhonemeList: reading its count and writing its text slots.
// Thread safety: pure functions.
#pragma once

#include <cstddef>

#include "platform/wide.h"
#include "r2er/protocol.h"

namespace r2er {

// Length of `text` cut to at most maxUnits units without splitting a surrogate pair.
std::size_t WholeUnitPrefix(platform::wstring_view text, std::size_t maxUnits);

// Writes text slot `slot` (< 32): the text cut to 31 units, NUL-terminated, the rest of
// the slot cleared.
void WriteTextSlot(R2erPhonemeList* list, std::size_t slot, platform::wstring_view text);

// Text slot `slot` as a view up to its terminator (at most 32 units, the whole slot).
platform::wstring_view TextSlot(const R2erPhonemeList& list, std::size_t slot);

// The 256 units of the phoneme slots as one area (a long phoneme string of a one-entry
// result runs from slot 0 into the following slots).
platform::wchar* PhonemeArea(R2erPhonemeList* list);
const platform::wchar* PhonemeArea(const R2erPhonemeList& list);
inline constexpr std::size_t kPhonemeAreaUnits = kSlotCount * kPhonemeUnits;

}  // namespace r2er
