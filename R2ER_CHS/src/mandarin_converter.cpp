// Mandarin lyric conversion.
#include "mandarin_converter.h"

#include <algorithm>
#include <cstring>

#include "bopomofo.h"
#include "mandarin_tables.h"
#include "r2er/char_tests.h"

namespace r2er::chs {

std::size_t MatchPinyin(std::string_view text, std::string_view* key, std::string_view* phonemes) {
  std::size_t best = 0;
  for (const PinyinEntry& entry : PinyinPhonemeTable()) {
    const std::size_t n = MatchUnitPrefix(text, entry.pinyin, kCodePage950);
    if (n > best) {
      best = n;
      *key = entry.pinyin;
      *phonemes = entry.phonemes;
    }
  }
  return best;
}

ConvertStatus MandarinConverter::Convert(R2erSlot& slot, const InternalLyric* lyric,
                                         InternalResult* result) {
  if (!lyric) return ConvertStatus::kResult;
  const CodePage& codePage = slot.codePage();
  const std::string_view queued = FieldText(lyric->lyric, sizeof(lyric->lyric));

  // Bopomofo is read as the pinyin it spells; anything else as it is.
  platform::wchar wide[kLyricUnits] = {};
  CodePageToWideBounded(codePage, queued, wide, kLyricUnits);
  std::string pinyin;
  if (IsBopomofo(wide[0])) pinyin = BopomofoToPinyin(platform::wstring_view(wide), kMaxLyricUnits);
  const std::string_view text = pinyin.empty() ? queued : std::string_view(pinyin);

  std::string_view firstPhonemes;  // the first entry's phonemes, uncut
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    std::string_view key, phonemes;
    std::size_t used = MatchPinyin(rest, &key, &phonemes);
    if (used == 0 && rest.front() == '-') {
      key = phonemes = "-";
      used = 1;
    } else if (used == 0) {
      used = CharacterBytes(rest, codePage);
      key = rest.substr(0, used);
      phonemes = {};
    }
    if (result->count == 0) firstPhonemes = phonemes;
    AddResultEntry(result, phonemes, key, codePage);
    pos += used;
  }

  if (result->count > 1) {
    // More than one syllable (or a tone digit): the default phoneme.
    result->count = 1;
    std::memset(result->Phoneme(0), 0, kInternalPhonemeBytes);
    std::memcpy(result->Phoneme(0), "a", 1);
  } else if (result->count == 1) {
    // The whole string from field 0 on (the phoneme area holds 256 bytes).
    std::memset(result->phonemes, 0, sizeof(result->phonemes));
    const std::size_t n = std::min(firstPhonemes.size(), sizeof(result->phonemes) - 1);
    if (n != 0) std::memcpy(result->phonemes, firstPhonemes.data(), n);
  }
  return ConvertStatus::kResult;
}

}  // namespace r2er::chs
