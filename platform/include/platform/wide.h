// Wide (UTF-16) text for every module, and the C-runtime style wide functions the
// runtime relies on. Behaviour is independent of the process locale: numbers use '.'
// as the decimal point and case mapping covers ASCII only.
//
// Thread safety: every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The unit of all wide text crossing module borders (UTF-16, as on the original platform).
using wchar = char16_t;
using wstring = std::u16string;
using wstring_view = std::u16string_view;

// Length of a NUL-terminated wide text; 0 for null.
std::size_t WcsLen(const wchar* text) noexcept;
// Length of a NUL-terminated wide text, looking at no more than maxUnits units.
std::size_t WcsNLen(const wchar* text, std::size_t maxUnits) noexcept;

// View of a NUL-terminated wide text; empty for null.
inline wstring_view View(const wchar* text) noexcept {
  return text ? wstring_view(text, WcsLen(text)) : wstring_view();
}

// ASCII-only case mapping (A-Z <-> a-z); every other unit is returned unchanged.
constexpr wchar ToLowerUnit(wchar c) noexcept { return (c >= u'A' && c <= u'Z') ? wchar(c + 32) : c; }
constexpr wchar ToUpperUnit(wchar c) noexcept { return (c >= u'a' && c <= u'z') ? wchar(c - 32) : c; }
constexpr char ToLowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr char ToUpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Ordinal comparison (<0, 0, >0) of two NUL-terminated texts; null compares as empty.
int WcsCmp(const wchar* a, const wchar* b) noexcept;
// Case-insensitive comparison (ASCII folding to lower case, then ordinal), like _wcsicmp.
int WcsICmp(const wchar* a, const wchar* b) noexcept;
int WcsICmp(wstring_view a, wstring_view b) noexcept;
int WcsNICmp(const wchar* a, const wchar* b, std::size_t n) noexcept;
// Case-insensitive comparison of narrow texts (ASCII folding), like _stricmp.
int StrICmp(std::string_view a, std::string_view b) noexcept;

// Copies at most capacity-1 units and always terminates (capacity > 0). Returns the units copied.
std::size_t WcsCopy(wchar* dest, std::size_t capacity, const wchar* src) noexcept;

// _wtoi / _wtol: optional leading blanks (space, \t \n \v \f \r), optional sign, decimal
// digits; stops at the first other unit; saturates at INT32_MIN / INT32_MAX; 0 for null
// or when no digit is found.
std::int32_t Wtoi(const wchar* text) noexcept;
inline std::int32_t Wtol(const wchar* text) noexcept { return Wtoi(text); }
// atoi over narrow text with the same rules.
std::int32_t Atoi(const char* text) noexcept;
// _wtof / atof: leading blanks, the longest prefix that is a decimal floating-point number
// with '.' as the decimal point (exponent allowed, "inf"/"nan" not); 0.0 when none.
double Wtof(const wchar* text) noexcept;
double Atof(const char* text) noexcept;

// Integer and float to text, locale independent.
wstring ToWide(std::int64_t value);
std::string FormatDouble(double value, int precision);  // like "%.*f"

// _wsplitpath_s. Splits a path into drive (always empty on this platform), directory
// (up to and including the last '/' or '\'), file name and extension (from the last '.'
// of the name). Fails (returns false, outputs cleared) when the directory part has
// kMaxDirUnits or more units, or the name or extension kMaxPartUnits or more.
inline constexpr std::size_t kMaxDirUnits = 4096;
inline constexpr std::size_t kMaxPartUnits = 256;
bool SplitPath(const wchar* path, wstring* drive, wstring* dir, wstring* name, wstring* ext);

}  // namespace platform
