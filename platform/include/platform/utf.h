// UTF-8 <-> UTF-16 conversion.
//
// The strict forms fail on malformed input (invalid or overlong UTF-8 sequences,
// surrogates encoded in UTF-8, lone surrogates in UTF-16) and leave *out empty.
// The lenient forms replace each malformed sequence with U+FFFD.
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/wide.h"

namespace platform {

bool Utf8ToUtf16(std::string_view in, wstring* out);
bool Utf16ToUtf8(wstring_view in, std::string* out);

wstring Utf8ToUtf16Lenient(std::string_view in);
std::string Utf16ToUtf8Lenient(wstring_view in);

// Length (in bytes / units) of the longest well-formed prefix that ends on a character
// boundary; the whole size when the input is well formed.
std::size_t Utf8ValidPrefix(std::string_view in);
std::size_t Utf16ValidPrefix(wstring_view in);

// UTF-16 units <-> their little-endian bytes (two per unit), with no check of the text.
// Utf16FromLeBytes ignores an odd last byte.
std::string Utf16ToLeBytes(wstring_view in);
wstring Utf16FromLeBytes(std::string_view bytes);

}  // namespace platform
