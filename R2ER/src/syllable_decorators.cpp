// Manual syllable split and the phoneme-separator and hyphen decorators.
#include "r2er/syllable_decorators.h"

#include <algorithm>

#include "r2er/phoneme_list.h"

namespace r2er {

// The piece keeps its hyphen. For "ka-ra" from 0 it gives "ka-" and returns 3. Without a further
// hyphen it gives the rest and returns text.size().
std::size_t NextManualSyllable(platform::wstring_view text, std::size_t pos,
                               platform::wstring* piece) {
  const std::size_t hyphen = text.find(u'-', pos);
  const std::size_t end = hyphen == platform::wstring_view::npos ? text.size() : hyphen + 1;
  piece->assign(text.substr(pos, end - pos));
  return end;
}

bool SplitManualSyllables(const R2erLyricRecord& record, R2erPhonemeList* list) {
  const platform::wstring_view lyric = LyricView(record);
  // A '/' only starts the manual split. A lyric with '/' but no '-' gives one piece, the whole
  // lyric.
  if (lyric.find_first_of(u"-/") == platform::wstring_view::npos) return false;
  std::size_t count = ClampedCount(list->count);
  platform::wstring piece;
  for (std::size_t pos = 0; pos < lyric.size();) {
    pos = NextManualSyllable(lyric, pos, &piece);
    // Pieces past the last slot are still walked but dropped, so the count stops at kSlotCount.
    if (count < kSlotCount) WriteTextSlot(list, count++, piece);
  }
  list->count = static_cast<std::int32_t>(count);
  return true;
}

void AppendPhonemeSeparators(R2erPhonemeList* list) {
  const std::size_t count = ClampedCount(list->count);
  // The last slot gets no separator, because the loop stops at count-1.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    platform::wchar* slot = list->phonemes[i];
    const std::size_t length = platform::WcsNLen(slot, kPhonemeUnits);
    // A length of at most kPhonemeUnits-2 puts the terminator at index kPhonemeUnits-1 at the
    // latest.
    if (length > kPhonemeUnits - 2) continue;  // the blank and the terminator must fit
    slot[length] = u' ';
    slot[length + 1] = 0;
  }
}

void AppendSyllableHyphens(R2erPhonemeList* list) {
  const std::size_t count = ClampedCount(list->count);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const platform::wstring_view text = TextSlot(*list, i);
    // Keep room for the hyphen and the terminator.
    const std::size_t keep = WholeUnitPrefix(text, kTextUnits - 2);
    platform::wchar* slot = list->texts[i];
    std::fill(slot + keep, slot + kTextUnits, platform::wchar(0));
    slot[keep] = u'-';
  }
}

}  // namespace r2er
