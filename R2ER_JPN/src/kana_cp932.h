// Compile-time encoding of the Japanese tables' keys into code page 932.
//
// Only what the tables use is covered: ASCII, hiragana U+3041-U+3093, katakana
// U+30A1-U+30F6, the prolonged sound mark U+30FC and the full-width hyphen-minus U+FF0D.
// Anything else stops compilation, so a table cannot hold a key it does not encode.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace r2er::jpn {

constexpr unsigned Cp932Code(char16_t c) {
  if (c < 0x80) return c;
  if (c >= 0x3041 && c <= 0x3093) return 0x829F + (c - 0x3041);
  if (c >= 0x30A1 && c <= 0x30DF) return 0x8340 + (c - 0x30A1);
  if (c >= 0x30E0 && c <= 0x30F6) return 0x8380 + (c - 0x30E0);  // 0x837F is unused
  if (c == 0x30FC) return 0x815B;
  if (c == 0xFF0D) return 0x817C;
  throw std::logic_error("character outside the Japanese tables' range");
}

struct TableKey {
  char bytes[8] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const { return std::string_view(bytes, size); }
};

constexpr TableKey EncodeKey(std::u16string_view text) {
  TableKey key;
  for (const char16_t c : text) {
    const unsigned code = Cp932Code(c);
    if (key.size + 2 >= sizeof(key.bytes)) throw std::logic_error("table key too long");
    if (code > 0xFF) key.bytes[key.size++] = static_cast<char>(code >> 8);
    key.bytes[key.size++] = static_cast<char>(code & 0xFF);
  }
  return key;
}

}  // namespace r2er::jpn
