// The Windows-1252 letters the Spanish module works with: byte constants, the Spanish
// lower-casing, vowel tests, accents, and the conversion of the source's UTF-8 literals.
// Every text of the Spanish engine is a byte string in Windows-1252.
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace r2er::esp {

namespace cp1252 {
inline constexpr char kAAcute = '\xE1';
inline constexpr char kEAcute = '\xE9';
inline constexpr char kIAcute = '\xED';
inline constexpr char kOAcute = '\xF3';
inline constexpr char kUAcute = '\xFA';
inline constexpr char kUDiaeresis = '\xFC';
inline constexpr char kNTilde = '\xF1';
}  // namespace cp1252

// A UTF-8 text as Windows-1252 bytes ('?' for a character 1252 cannot hold).
std::string ToWestern(std::string_view utf8);

// ASCII A-Z and Á É Í Ó Ú Ü Ñ to lower case; every other byte unchanged.
char LowerSpanish(char c);
std::string LowerSpanish(std::string_view text);

// a e i o u.
bool IsUnaccentedVowel(char c);
// á é í ó ú.
bool IsAccentedVowel(char c);
// a e i o u á é í ó ú.
inline bool IsPlainVowel(char c) { return IsUnaccentedVowel(c) || IsAccentedVowel(c); }
// á -> a and so on; every other byte unchanged.
char RemoveAccent(char c);
// a -> á and so on; every other byte unchanged.
char AddAccent(char c);

}  // namespace r2er::esp
