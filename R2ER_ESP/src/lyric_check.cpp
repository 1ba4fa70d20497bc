// Lyric and syllable checks of the Spanish module.
#include "lyric_check.h"

#include <algorithm>

namespace r2er::esp {
namespace {

// The accented or marked letter an escape stands for, or 0.
char Escaped(char mark, char letter) {
  const char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
  switch (mark) {
    case '\'':
      switch (lower) {
        case 'a': return '\xE1';
        case 'e': return '\xE9';
        case 'i': return '\xED';
        case 'o': return '\xF3';
        case 'u': return '\xFA';
        default: return 0;
      }
    case ':':
      return lower == 'u' ? '\xFC' : 0;
    case '~':
      return lower == 'n' ? '\xF1' : 0;
    default:
      return 0;
  }
}

// ASCII letters and á Á é É í Í ó Ó ú Ú ü Ü ñ Ñ.
bool IsSpanishLetter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  constexpr std::string_view kMarked = "\xE1\xC1\xE9\xC9\xED\xCD\xF3\xD3\xFA\xDA\xFC\xDC\xF1\xD1";
  return kMarked.find(c) != std::string_view::npos;
}

// a e i o u á é í ó ú ü y, either case.
bool IsVowelLetter(char c) {
  constexpr std::string_view kVowels =
      "aAeEiIoOuU\xE1\xC1\xE9\xC9\xED\xCD\xF3\xD3\xFA\xDA\xFC\xDCyY";
  return kVowels.find(c) != std::string_view::npos;
}

}  // namespace

bool CheckLyric(std::string_view lyric, std::string* word) {
  std::string text;
  text.reserve(lyric.size());
  for (std::size_t i = 0; i < lyric.size(); ++i) {
    const char escaped = i + 1 < lyric.size() ? Escaped(lyric[i], lyric[i + 1]) : 0;
    if (escaped) {
      text += escaped;
      ++i;
    } else {
      text += lyric[i];
    }
  }
  std::string_view found;
  std::size_t words = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    found = std::string_view(text).substr(start, end - start);
    ++words;
    pos = end;
  }
  if (words != 1) return false;
  if (!std::all_of(found.begin(), found.end(), IsSpanishLetter)) return false;
  if (std::none_of(found.begin(), found.end(), IsVowelLetter)) return false;
  if (word) *word = std::string(found);
  return true;
}

bool CheckSyllableList(const std::vector<std::string>& syllables) {
  return std::all_of(syllables.begin(), syllables.end(), [](const std::string& s) {
    return !s.empty() && std::count_if(s.begin(), s.end(), [](char c) {
                           return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
                         }) == 1;
  });
}

}  // namespace r2er::esp
