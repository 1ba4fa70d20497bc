// Named code pages, converted without touching the process locale.
//
// Code page 0 (the "ANSI code page" of this platform) and 65001 are UTF-8, what Linux
// file names are. 932 and 950 (and 936, 949) go through iconv as "CP932", "CP950",
// "CP936", "CP949"; 1252 uses a table of our own with '?' for what it cannot map.
// A conversion that meets a character the target cannot represent, or bytes the source
// cannot decode, fails (returns false with *out empty), as the Windows conversion
// functions fail with their strict flags.
// Thread safety: any thread; iconv descriptors are opened per call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wide.h"

namespace platform {

enum : std::uint32_t {
  kCodePageAnsi = 0,
  kCodePageShiftJis = 932,
  kCodePageGbk = 936,
  kCodePageKorean = 949,
  kCodePageBig5 = 950,
  kCodePageWestern = 1252,
  kCodePageUtf8 = 65001,
};

bool WideToCodePage(std::uint32_t codePage, wstring_view in, std::string* out);
bool CodePageToWide(std::uint32_t codePage, std::string_view in, wstring* out);

// Like the conversions above, but *out keeps what was converted before the first
// character that could not be converted (the C runtime's wcstombs/mbstowcs leave that
// prefix in the caller's buffer). Returns true only when the whole input was converted.
bool WideToCodePagePrefix(std::uint32_t codePage, wstring_view in, std::string* out);
bool CodePageToWidePrefix(std::uint32_t codePage, std::string_view in, wstring* out);

// Code page 1252 with '?' for unmappable characters (never fails).
std::string WideToWestern(wstring_view in);
wstring WesternToWide(std::string_view in);

}  // namespace platform
