// Mandarin syllable splitting.
#include "mandarin_splitter.h"

#include "bopomofo.h"
#include "r2er/char_tests.h"

namespace r2er::chs {
namespace {

constexpr std::size_t kMaxWordUnits = 32;

// A pinyin or Bopomofo word: every character up to and including a blank, at most 32;
// running to the end of the text sets *continues.
std::size_t NextWord(platform::wstring_view text, std::size_t pos, platform::wstring* syllable,
                     bool* continues) {
  syllable->clear();
  std::size_t i = pos;
  while (syllable->size() < kMaxWordUnits) {
    if (i >= text.size()) {
      *continues = true;
      break;
    }
    const char16_t c = text[i++];
    syllable->push_back(c);
    if (c == u' ') break;
  }
  // A word cut at its limit keeps a surrogate pair whole.
  if (i < text.size() && IsHighSurrogate(syllable->back()) && IsLowSurrogate(text[i])) {
    syllable->pop_back();
    --i;
  }
  return i;
}

}  // namespace

std::size_t MandarinSplitter::Next(platform::wstring_view text, std::size_t pos,
                                   platform::wstring* syllable, bool* continues) {
  *continues = false;
  const char16_t c = text[pos];
  if (c == u'\u3000') {
    syllable->assign(1, u' ');
    return pos + 1;
  }
  if (IsHighSurrogate(c) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
    syllable->assign(text.substr(pos, 2));
    return pos + 2;
  }
  if (IsAsciiLetter(c) || IsBopomofo(c)) return NextWord(text, pos, syllable, continues);
  std::size_t end = pos + 1;
  while (end < text.size() && text[end] >= u'1' && text[end] <= u'9') ++end;
  syllable->assign(text.substr(pos, end - pos));
  return end;
}

}  // namespace r2er::chs
