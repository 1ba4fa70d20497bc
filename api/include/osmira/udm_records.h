// Records that the user dictionary module hands out (owned by the module, valid while it is
// loaded and until its next call that changes them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Osmira4 {

// The names of the user's dictionaries.
struct UDicNameList {
  std::uint32_t count;
  const char16_t* const* names;  // `count` NUL-terminated names
};
static_assert(sizeof(UDicNameList) == 16);
static_assert(offsetof(UDicNameList, names) == 8);

// Pronunciation symbols with a sample word each.
struct PronunciationSymbolSamples {
  std::uint32_t count;
  const char16_t* const* texts;  // 2 x `count` texts: symbol, sample word, ...
};
static_assert(sizeof(PronunciationSymbolSamples) == 16);
static_assert(offsetof(PronunciationSymbolSamples, texts) == 8);

}  // namespace Osmira4
