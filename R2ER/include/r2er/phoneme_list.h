// Bounded access to the protocol's records: a lyric record's text, a phoneme list's count
// and its text slots.
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"
#include "r2er/protocol.h"

namespace r2er {

// The record's lyric up to its terminator, at most 31 units (a record without a terminator
// in its 32 units is read as its first 31).
platform::wstring_view LyricView(const R2erLyricRecord& record);

// An entry count clamped to 0..32, the slots a list holds.
std::size_t ClampedCount(std::int32_t count);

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
