// Wide-string and path functions shared by the runtime libraries.
//
// Every function returns a new string and leaves its arguments alone. A null argument
// reads as the empty text. Case mapping covers ASCII only, whatever the process locale.
// "Blanks" are exactly space, tab, line feed and carriage return.
// The narrow ("ANSI") text of this platform is UTF-8; conversions are strict.
// Thread safety: pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/wide.h"

namespace Osmira4 {

// Splits at the first occurrence of `separator`: (units before it, units after it).
// Without the separator: (whole text, ""). "a/b/c" at '/' gives ("a", "b/c").
std::pair<platform::wstring, platform::wstring> SplitAtFirst(const platform::wchar* text,
                                                             platform::wchar separator);

platform::wstring ToLowerString(const platform::wchar* text);
platform::wstring ToUpperString(const platform::wchar* text);

// Replaces every `from` with `to`; a `to` of 0 removes every `from`.
platform::wstring ReplaceChar(const platform::wchar* text, platform::wchar from,
                              platform::wchar to);

// Drops leading (TrimLeft) or trailing (TrimRight) blanks; inner blanks stay.
platform::wstring TrimLeft(const platform::wchar* text);
platform::wstring TrimRight(const platform::wchar* text);

// UTF-16 -> UTF-8 and back. Text that cannot be converted (a lone surrogate, invalid
// UTF-8) gives the empty string.
std::string WideToAnsi(const platform::wchar* text);
platform::wstring AnsiToWide(const char* text);

// The path with one final '\' or '/' removed when present ("a//" gives "a/").
platform::wstring StripTrailingSeparator(const platform::wchar* path);

// Joins two paths with '/'. The base is trimmed, loses one trailing separator and has
// '\' turned into '/'; the relative part is trimmed and has '\' turned into '/'. A '/'
// is put between them unless the relative part starts with one. When one part is empty
// the result is the other.
platform::wstring JoinPath(const platform::wchar* base, const platform::wchar* relative);

// 1 when any unit of the text is below U+0020, else 0 (also for null).
std::int32_t ContainsControlCharacter(const platform::wchar* text);

}  // namespace Osmira4
