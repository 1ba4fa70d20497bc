// A small INI reader with the rules of GetPrivateProfileStringA: section and key names
// are matched case-insensitively, surrounding blanks are trimmed, ';' starts a comment
// line, a value may be quoted; a missing file, section or key gives the default.
// The result is cut to capacity-1 characters and always terminated; the return value is
// the number of characters copied.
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
