// Record conversions between UTF-16 and the module's code page.
#include "r2er/conversions.h"

#include <algorithm>
#include <cstring>

#include "r2er/phoneme_list.h"

namespace r2er {

// The reserved fields pass through unchanged. The lyric field is zeroed first, so every byte after
// the converted text is zero.
void ToInternalLyric(const R2erLyricRecord& record, const CodePage& codePage,
                     InternalLyric* out) {
  out->reserved1 = record.reserved1;
  out->reserved2 = record.reserved2;
  std::memset(out->lyric, 0, sizeof(out->lyric));
  WideToCodePageBounded(codePage, LyricView(record), out->lyric, kInternalLyricBytes);
}

void CopyResultPhonemes(const InternalResult& result, const CodePage& codePage,
                        PhonemeCopy mode, R2erPhonemeList* list) {
  // Clamping to 0..kSlotCount keeps a corrupt count from indexing past the list. The list takes
  // the clamped count.
  const std::size_t count = ClampedCount(result.count);
  list->count = static_cast<std::int32_t>(count);
  // Run-on applies only to exactly one entry. The whole phonemes field of the result is converted
  // across the joined phoneme slots, bounded by kTextUnits units. Any other count falls through to
  // the per-slot copy.
  if (mode == PhonemeCopy::kRunOnFromSlot0 && count == 1) {
    // One long symbol string, written from slot 0 on into the following slots.
    platform::wchar* area = PhonemeArea(list);
    std::fill(area, area + kPhonemeAreaUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, FieldText(result.phonemes, sizeof(result.phonemes)), area,
                          kTextUnits);
    return;
  }
  // Each slot is zeroed and then gets at most kPhonemeUnits-1 units plus a terminator.
  for (std::size_t i = 0; i < count; ++i) {
    platform::wchar* slot = list->phonemes[i];
    std::fill(slot, slot + kPhonemeUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, FieldText(result.Phoneme(i), kInternalPhonemeBytes), slot,
                          kPhonemeUnits);
  }
}

// This never sets list->count, so it runs after CopyResultPhonemes has set it, as DeliverResult
// does.
void CopyResultTexts(const InternalResult& result, const CodePage& codePage,
                     R2erPhonemeList* list) {
  const std::size_t count = ClampedCount(result.count);
  for (std::size_t i = 0; i < count; ++i) {
    platform::wchar* slot = list->texts[i];
    std::fill(slot, slot + kTextUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, FieldText(result.texts[i], kInternalTextBytes), slot,
                          kTextUnits);
  }
}

}  // namespace r2er
