// The module's 8-bit code page and the bounded conversions between it and UTF-16.
//
// Conversions go through the platform's code-page layer (never the process locale). A
// character the target cannot express ends the conversion: what was converted before it
// is kept and used, and nothing is reported. Every cut keeps whole characters: no
// two-byte character and no surrogate pair is ever split.
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/wide.h"

namespace r2er {

struct CodePage {
  std::uint32_t id;                      // platform code-page number
  bool (*isLeadByte)(unsigned char b);   // first byte of a two-byte character
};

bool IsLeadByte932(unsigned char b);  // 0x81-0x9F, 0xE0-0xFC
bool IsLeadByte950(unsigned char b);  // 0x81-0xFE

inline constexpr CodePage kCodePage932{932, &IsLeadByte932};  // Japanese, English modules
inline constexpr CodePage kCodePage950{950, &IsLeadByte950};  // Mandarin module

// Length of the longest prefix of `text` of at most maxBytes bytes that ends on a
// character boundary (a lead byte counts with the byte after it).
std::size_t WholeCharacterPrefix(std::string_view text, std::size_t maxBytes,
                                 const CodePage& codePage);

// Converts wide text into out[0..capacity-1] (capacity > 0): at most capacity-1 bytes,
// NUL-terminated, the rest of `out` untouched. Returns the bytes written before the NUL.
std::size_t WideToCodePageBounded(const CodePage& codePage, platform::wstring_view in,
                                  char* out, std::size_t capacity);

// Converts code-page text into out[0..capacity-1] (capacity > 0): at most capacity-1
// units, NUL-terminated. Returns the units written before the NUL.
std::size_t CodePageToWideBounded(const CodePage& codePage, std::string_view in,
                                  platform::wchar* out, std::size_t capacity);

// Length of a NUL-terminated byte text, looking at no more than maxBytes bytes.
std::size_t BoundedLength(const char* text, std::size_t maxBytes);

// The text of a byte field of fieldBytes bytes, up to its terminator (the whole field when
// it holds none).
inline std::string_view FieldText(const char* field, std::size_t fieldBytes) {
  return std::string_view(field, BoundedLength(field, fieldBytes));
}

}  // namespace r2er
