// Character tests on code-page text.
#include "r2er/char_tests.h"

namespace r2er {

// Answers 2 only for a lead byte that has a byte after it. A lead byte that ends the text counts
// as 1, and empty text gives 0.
std::size_t CharacterBytes(std::string_view text, const CodePage& codePage) {
  if (text.empty()) return 0;
  return (codePage.isLeadByte(static_cast<unsigned char>(text[0])) && text.size() > 1) ? 2 : 1;
}

// ASCII letters compare without case, but two-byte characters of the key must match exactly. Key
// "Ka" against text "kai" gives 2. An empty key, a shorter text or any mismatch gives 0.
std::size_t MatchUnitPrefix(std::string_view text, std::string_view key,
                            const CodePage& codePage) {
  if (key.empty()) return 0;
  std::size_t i = 0;
  while (i < key.size()) {
    if (i >= text.size()) return 0;
    if (codePage.isLeadByte(static_cast<unsigned char>(key[i])) && i + 1 < key.size()) {
      if (i + 1 >= text.size() || text[i] != key[i] || text[i + 1] != key[i + 1]) return 0;
      i += 2;
    } else {
      if (platform::ToLowerAscii(text[i]) != platform::ToLowerAscii(key[i])) return 0;
      ++i;
    }
  }
  return key.size();
}

}  // namespace r2er
