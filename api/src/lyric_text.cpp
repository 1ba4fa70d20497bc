/*
 * Turns host lyric text into the module's fixed-size input records and reads its fixed-size output
 * records back into strings. Each read of module output is bounded: the count is clamped and every
 * slot is measured with WcsNLen within its size, so a missing terminator cannot run past the
 * record.
 */
#include "lyric_text.h"

#include <algorithm>
#include <cstring>

#include "shared/string_utils.h"

namespace Osmira4 {
namespace {

bool IsWordSeparator(platform::wchar c) {
  return c == u' ' || c == u'\u3000' || c == u'\t' || c == u'\n';
}

constexpr std::size_t kPhonemeAreaUnits = r2er::kSlotCount * r2er::kPhonemeUnits;

// The number of entries of a module's list, clamped to 0..32.
std::size_t ClampedCount(const R2erPhonemeList& list) {
  return static_cast<std::size_t>(
      std::clamp<std::int32_t>(list.count, 0, static_cast<std::int32_t>(r2er::kSlotCount)));
}

}  // namespace

std::vector<platform::wstring> SplitLyricWords(const platform::wchar* text) {
  std::vector<platform::wstring> words;
  platform::wstring current;
  for (const platform::wchar* p = text; p && *p; ++p) {
    if (IsWordSeparator(*p)) {
      // Example: "la  la" gives "la" and "la"; the second blank finds current empty and adds
      // nothing.
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::pair<platform::wstring, platform::wstring> CutLyricPiece(platform::wstring_view word) {
  if (word.size() > kLyricPieceUnits) {
    return {platform::wstring(word.substr(0, kLyricPieceUnits)),
            platform::wstring(word.substr(kLyricPieceUnits))};
  }
  return {platform::wstring(word), platform::wstring()};
}

R2erLyricRecord MakeLyricRecord(platform::wstring_view lyric) {
  R2erLyricRecord record;
  std::memset(&record, 0, sizeof record);
  // Longer lyrics are cut without notice; the memset leaves every unit after the copy zero, which
  // ends a shorter lyric's text.
  const std::size_t units = std::min(lyric.size(), r2er::kMaxLyricUnits);
  std::copy_n(lyric.data(), units, record.lyric);
  return record;
}

platform::wstring PhonemeStringOf(const R2erPhonemeList& list) {
  const std::size_t count = ClampedCount(list);
  platform::wstring result;
  for (std::size_t i = 0; i < count; ++i) {
    const platform::wchar* slot = list.phonemes[i];
    // Example: count 3 with slots "a ", "i" and "u" gives "a i u"; the trailing blank of "a " is
    // trimmed before the first join.
    const std::size_t limit = i == 0 ? kPhonemeAreaUnits : r2er::kPhonemeUnits;
    const platform::wstring_view symbol(slot, platform::WcsNLen(slot, limit));
    if (i == 0) {
      result.assign(symbol);
    } else {
      result = TrimRight(result.c_str());
      result.push_back(u' ');
      result.append(symbol);
    }
  }
  return result;
}

std::vector<platform::wstring> SyllableTextsOf(const R2erPhonemeList& list) {
  std::vector<platform::wstring> texts;
  for (std::size_t i = 0; i < r2er::kSlotCount; ++i) {
    const platform::wchar* slot = list.texts[i];
    const std::size_t units = platform::WcsNLen(slot, r2er::kTextUnits);
    // Reading stops at the first empty slot, so a filled slot after it is never read.
    if (units == 0) break;
    texts.emplace_back(slot, units);
  }
  return texts;
}

}  // namespace Osmira4
