// Bounded conversions between UTF-16 and the module's code page.
#include "r2er/code_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "r2er/phoneme_list.h"

namespace r2er {

// Lead bytes are 0x81–0x9F and 0xE0–0xFC; every other byte is a character by itself.
bool IsLeadByte932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool IsLeadByte950(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Takes whole characters while the next one still fits, so a two-byte character is never split.
// For lead, trail, 'a': maxBytes 1 gives 0, and maxBytes 2 gives 2. A lead byte at the very end
// counts as one byte.
std::size_t WholeCharacterPrefix(std::string_view text, std::size_t maxBytes,
                                 const CodePage& codePage) {
  std::size_t end = 0;
  while (end < text.size()) {
    const bool twoBytes =
        codePage.isLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size();
    const std::size_t next = end + (twoBytes ? 2 : 1);
    if (next > maxBytes) break;
    end = next;
  }
  return end;
}

std::size_t WideToCodePageBounded(const CodePage& codePage, platform::wstring_view in,
                                  char* out, std::size_t capacity) {
  std::string converted;
  // A character the code page cannot express ends the text; the prefix before it is used.
  platform::WideToCodePagePrefix(codePage.id, in, &converted);
  // One byte is reserved for the terminator, so capacity must be at least 1.
  const std::size_t n = WholeCharacterPrefix(converted, capacity - 1, codePage);
  std::memcpy(out, converted.data(), n);
  out[n] = '\0';
  return n;
}

std::size_t CodePageToWideBounded(const CodePage& codePage, std::string_view in,
                                  platform::wchar* out, std::size_t capacity) {
  platform::wstring converted;
  platform::CodePageToWidePrefix(codePage.id, in, &converted);
  // The cut counts UTF-16 units and steps back rather than separate a surrogate pair.
  const std::size_t n = WholeUnitPrefix(converted, capacity - 1);
  std::copy_n(converted.data(), n, out);
  out[n] = 0;
  return n;
}

// Reads at most maxBytes bytes, so a field with no terminator still gets the length maxBytes.
std::size_t BoundedLength(const char* text, std::size_t maxBytes) {
  const void* nul = std::memchr(text, '\0', maxBytes);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : maxBytes;
}

}  // namespace r2er
