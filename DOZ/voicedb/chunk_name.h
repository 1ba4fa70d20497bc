// File names of chunks stored one per file: every byte other than 'a'..'z' is written as
// '%', its value as a signed 8-bit decimal number, and '%' ("A" -> "%65%", 0xE3 -> "%-29%").
#pragma once

#include <string>

// Escaped form of a chunk name; empty for a null name.
std::string EscapeChunkName(const char* name);
// "%<decimal>%" sequences back to their bytes. A '%' that is the last character, that has
// no closing '%', or whose enclosed text is not a decimal number (at most 511 characters)
// stays a '%'. Empty for a null name.
std::string UnescapeChunkName(const char* fileName);
