// Windows-1252 letters of the Spanish module.
#include "western.h"

#include "platform/codepage.h"
#include "platform/utf.h"

namespace r2er::esp {
namespace {

// The two strings are aligned by position: index i of kAccented is the accented form of index i of
// kUnaccented, which RemoveAccent and AddAccent rely on when they swap one for the other.
constexpr std::string_view kUnaccented = "aeiou";
constexpr std::string_view kAccented = "\xE1\xE9\xED\xF3\xFA";  // á é í ó ú

}  // namespace

std::string ToWestern(std::string_view utf8) {
  return platform::WideToWestern(platform::Utf8ToUtf16Lenient(utf8));
}

char LowerSpanish(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  // ASCII capitals sit 32 below their lower-case forms, so 'A' (0x41) becomes 'a' (0x61).
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  switch (b) {
    // In Windows-1252 each listed capital sits 0x20 below its lower-case form, for example 0xD1 Ñ
    // becomes 0xF1 ñ and 0xDC Ü becomes 0xFC ü.
    case 0xC1: case 0xC9: case 0xCD: case 0xD3: case 0xDA: case 0xDC: case 0xD1:  // Á É Í Ó Ú Ü Ñ
      return static_cast<char>(b + 0x20);
    default:
      return c;
  }
}

std::string LowerSpanish(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerSpanish(c);
  return out;
}

bool IsUnaccentedVowel(char c) { return kUnaccented.find(c) != std::string_view::npos; }

bool IsAccentedVowel(char c) { return kAccented.find(c) != std::string_view::npos; }

char RemoveAccent(char c) {
  // For example 0xE9 (é) is found at index 1 and becomes 'e'.
  const std::size_t i = kAccented.find(c);
  return i == std::string_view::npos ? c : kUnaccented[i];
}

char AddAccent(char c) {
  const std::size_t i = kUnaccented.find(c);
  return i == std::string_view::npos ? c : kAccented[i];
}

}  // namespace r2er::esp
