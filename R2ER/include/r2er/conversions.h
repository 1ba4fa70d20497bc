// Conversions between the protocol's UTF-16 records and the framework's code-page
// records. The outcome of a conversion is never reported: whatever it produced is used.
// Thread safety: pure functions.
#pragma once

#include "r2er/code_page.h"
#include "r2er/internal_records.h"
#include "r2er/protocol.h"

namespace r2er {

// How a result's phoneme strings reach the phoneme slots of the list.
enum class PhonemeCopy {
  kPerSlot,          // entry i into slot i, at most 7 units each
  kRunOnFromSlot0,   // a one-entry result is written whole (at most 31 units) from slot 0
                     // on, running into the following slots; otherwise as kPerSlot
};

// Copies reserved1 and reserved2 and converts the record's lyric (up to its terminator,
// at most 31 units, even when the record holds none) into at most 31 bytes.
void ToInternalLyric(const R2erLyricRecord& record, const CodePage& codePage,
                     InternalLyric* out);

// Sets the list's count to the result's (0..32) and fills phoneme slots 0..count-1.
void CopyResultPhonemes(const InternalResult& result, const CodePage& codePage,
                        PhonemeCopy mode, R2erPhonemeList* list);

// Fills text slots 0..count-1, at most 31 units each.
void CopyResultTexts(const InternalResult& result, const CodePage& codePage,
                     R2erPhonemeList* list);

}  // namespace r2er
