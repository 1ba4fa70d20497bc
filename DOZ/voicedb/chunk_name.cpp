/*
 * Turns chunk names into strings that are safe as file names, and back again. EscapeChunkName
 * keeps lowercase letters and writes every other byte as '%', its signed decimal value, '%'.
 * UnescapeChunkName scans for such sequences and uses ParseEscapedByte to turn each one back into
 * a byte.
 */
#include "voicedb/chunk_name.h"

#include <cstring>

std::string EscapeChunkName(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  for (const char* p = name; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') {
      out += c;
    } else {
      out += '%';
      // Casting through signed char makes bytes above 127 negative whatever the sign of plain
      // char, so 0xE3 is written as -29.
      out += std::to_string(static_cast<int>(static_cast<signed char>(c)));
      out += '%';
    }
  }
  return out;
}

namespace {

// Parses an optionally signed decimal number that fills [begin, end) exactly.
bool ParseEscapedByte(const char* begin, const char* end, char* byte) {
  if (begin == end || end - begin > 511) return false;
  const char* p = begin;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;
  long value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Growth stops once value reaches 100000, so the long cannot overflow however many digits
    // follow.
    if (value < 100000) value = value * 10 + (*p - '0');
  }
  // The negation and the 0xFF mask map the signed form back to its byte: "-29" gives 227, which is
  // 0xE3.
  if (negative) value = -value;
  *byte = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
  return true;
}

}  // namespace

std::string UnescapeChunkName(const char* fileName) {
  std::string out;
  if (fileName == nullptr) return out;
  const char* p = fileName;
  while (*p != '\0') {
    if (*p == '%') {
      const char* close = std::strchr(p + 1, '%');
      char byte;
      if (close != nullptr && ParseEscapedByte(p + 1, close, &byte)) {
        out += byte;
        p = close + 1;
        continue;
      }
    }
    // A '%' that starts no valid escape is copied, and scanning resumes right after it, so its
    // closing '%' may begin the next escape: "%ab%65%" gives "%abA".
    out += *p++;
  }
  return out;
}
