// A small INI reader with the rules of GetPrivateProfileStringA: section and key names
// are matched case-insensitively, surrounding blanks are trimmed, ';' starts a comment
// line, a value may be quoted; a missing file, section or key gives the default.
// The first matching section and, inside it, the first matching key count. A value keeps
// its inner blanks; one pair of matching quotes (' or ") around it is removed. A key
// present with an empty value gives the empty text, not the default. Lines may end in
// LF, CR LF or CR; a UTF-8 byte-order mark at the start is skipped. Trailing blanks of the
// default are removed, and a null default is the empty text.
// The result is cut to capacity-1 characters and always terminated; the return value is
// the number of characters copied. With a null key the result lists the section's keys,
// with a null section the file's section names, each ended by a NUL and the list by a
// second NUL; a list that does not fit is cut and the return value is capacity-2.
// Nothing is written when out is null or capacity is 0 (the result is then 0).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

std::size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* out, std::size_t capacity, const std::string& file);
// Convenience form returning the text.
std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* defaultValue);

}  // namespace platform
