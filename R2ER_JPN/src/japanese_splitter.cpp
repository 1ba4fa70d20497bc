// Japanese syllable splitting.
#include "japanese_splitter.h"

#include "japanese_tables.h"
#include "r2er/char_tests.h"

namespace r2er::jpn {
namespace {

constexpr std::size_t kMaxAsciiSyllable = 32;

// The full-size kana of a small kana of the pair table, or 0.
char16_t FullSizeOf(char16_t c) {
  for (const KanaPair& pair : KanaPairTable()) {
    if (pair.small == c) return pair.full;
  }
  return 0;
}

// Units of the character at text[i]: 2 for a surrogate pair, else 1.
std::size_t CharacterUnits(platform::wstring_view text, std::size_t i) {
  return (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ? 2 : 1;
}

std::size_t NextKana(platform::wstring_view text, std::size_t pos, platform::wstring* syllable) {
  const char16_t c = text[pos];
  if (const char16_t full = FullSizeOf(c)) {
    syllable->assign(1, full);
    return pos + 1;
  }
  syllable->assign(1, c);
  if (pos + 1 < text.size() && FullSizeOf(text[pos + 1]) != 0) {
    syllable->push_back(text[pos + 1]);  // the small kana stays as written
    return pos + 2;
  }
  return pos + 1;
}

// An ASCII word: up to and including a blank, up to a kana, at most 32 units; running to
// the end of the text sets *continues.
std::size_t NextAsciiWord(platform::wstring_view text, std::size_t pos,
                          platform::wstring* syllable, bool* continues) {
  syllable->clear();
  std::size_t i = pos;
  while (true) {
    if (i >= text.size()) {
      *continues = true;
      break;
    }
    const char16_t c = text[i];
    if (c == u' ') {
      syllable->push_back(c);
      ++i;
      break;
    }
    if (IsHiragana(c) || IsKatakana(c)) break;
    const std::size_t units = CharacterUnits(text, i);
    if (syllable->size() + units > kMaxAsciiSyllable) break;
    syllable->append(text.substr(i, units));
    i += units;
    if (syllable->size() >= kMaxAsciiSyllable) break;
  }
  return i;
}

}  // namespace

std::size_t JapaneseSplitter::Next(platform::wstring_view text, std::size_t pos,
                                   platform::wstring* syllable, bool* continues) {
  *continues = false;
  const char16_t c = text[pos];
  if (c == u'\u3000') {
    syllable->assign(1, u' ');
    return pos + 1;
  }
  if (IsHiragana(c) || IsKatakana(c)) return NextKana(text, pos, syllable);
  if (IsAsciiLetter(c) || IsAsciiPunctuation(c)) return NextAsciiWord(text, pos, syllable, continues);
  const std::size_t units = CharacterUnits(text, pos);
  syllable->assign(text.substr(pos, units));
  return pos + units;
}

}  // namespace r2er::jpn
