// Text line functions of the indented voice-library text formats.
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

class CTextReader;

inline constexpr std::size_t kNoTextPosition = std::string::npos;

// Reads one line. When it contains '#', the result is the text before the first '#' with
// trailing spaces and tabs removed (the line's first character is never removed); other
// lines are returned unchanged. False at the end of the text.
bool ReadTextLine(CTextReader& reader, std::string& line);

// Finds the first character at or after `start` that is a digit or '.', takes the run of
// such characters (with a '-' that stands right before it) and converts it to `value`
// (0.0 when the run is no number). Returns the position just after the run (the text's
// length + 1 when the run reaches the end), or kNoTextPosition when there is no such
// character or `start` lies beyond the text.
std::size_t ParseNumberAt(const std::string& text, std::size_t start, double& value);

// Finds `key` at the line's start or after a tab, space, '(' or ',', followed by a tab,
// space, '=' or the end; the value is the text between the next two '"' after the key.
bool ReadQuotedAttribute(const std::string& line, const char* key, std::string& value);
