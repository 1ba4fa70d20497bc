// Character tests of the lyric framework, on UTF-16 units or code-page bytes.
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/wide.h"
#include "r2er/code_page.h"

namespace r2er {

constexpr bool IsAsciiLetter(platform::wchar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
constexpr bool IsHiragana(platform::wchar c) { return c >= 0x3041 && c <= 0x3094; }
constexpr bool IsKatakana(platform::wchar c) { return c >= 0x30A1 && c <= 0x30FE; }
// 33-64 (digits included), 91-96 and 123-126.
constexpr bool IsAsciiPunctuation(platform::wchar c) {
  return (c >= 33 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
constexpr bool IsControlOrSpace(platform::wchar c) { return c <= 32 || c == 127; }
constexpr bool IsHighSurrogate(platform::wchar c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(platform::wchar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes of the character that starts `text` (1, or 2 for a lead byte followed by another
// byte); 0 for empty text.
std::size_t CharacterBytes(std::string_view text, const CodePage& codePage);

// Whether `key` is a prefix of `text`: a two-byte character must equal the key's two
// bytes, a single byte must equal the key's byte after ASCII lower-casing both. Answers
// the key's length in bytes, or 0 when the text ends first, a byte differs or the key is
// empty.
std::size_t MatchUnitPrefix(std::string_view text, std::string_view key,
                            const CodePage& codePage);

}  // namespace r2er
