// Record conversions between UTF-16 and the module's code page.
#include "r2er/conversions.h"

#include <algorithm>
#include <cstring>

#include "r2er/phoneme_list.h"

namespace r2er {
namespace {

std::size_t ClampedCount(std::int32_t count) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, kSlotCount));
}

// A code-page string of a result field, up to its terminator within the field.
std::string_view Field(const char* field, std::size_t fieldBytes) {
  return std::string_view(field, BoundedLength(field, fieldBytes));
}

}  // namespace

void ToInternalLyric(const R2erLyricRecord& record, const CodePage& codePage,
                     InternalLyric* out) {
  out->reserved1 = record.reserved1;
  out->reserved2 = record.reserved2;
  std::memset(out->lyric, 0, sizeof(out->lyric));
  // A record without a terminator in its 32 units is read as its first 31.
  const std::size_t units = std::min(platform::WcsNLen(record.lyric, kLyricUnits), kMaxLyricUnits);
  WideToCodePageBounded(codePage, platform::wstring_view(record.lyric, units), out->lyric,
                        kInternalLyricBytes);
}

void CopyResultPhonemes(const InternalResult& result, const CodePage& codePage,
                        PhonemeCopy mode, R2erPhonemeList* list) {
  const std::size_t count = ClampedCount(result.count);
  list->count = static_cast<std::int32_t>(count);
  if (mode == PhonemeCopy::kRunOnFromSlot0 && count == 1) {
    // One long symbol string, written from slot 0 on into the following slots.
    platform::wchar* area = PhonemeArea(list);
    std::fill(area, area + kPhonemeAreaUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, Field(result.phonemes, sizeof(result.phonemes)), area,
                          kTextUnits);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    platform::wchar* slot = list->phonemes[i];
    std::fill(slot, slot + kPhonemeUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, Field(result.Phoneme(i), kInternalPhonemeBytes), slot,
                          kPhonemeUnits);
  }
}

void CopyResultTexts(const InternalResult& result, const CodePage& codePage,
                     R2erPhonemeList* list) {
  const std::size_t count = ClampedCount(result.count);
  for (std::size_t i = 0; i < count; ++i) {
    platform::wchar* slot = list->texts[i];
    std::fill(slot, slot + kTextUnits, platform::wchar(0));
    CodePageToWideBounded(codePage, Field(result.texts[i], kInternalTextBytes), slot,
                          kTextUnits);
  }
}

}  // namespace r2er
