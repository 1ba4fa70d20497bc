// Writing entries of a code-page result.
#include "r2er/internal_records.h"

#include <cstring>

namespace r2er {
namespace {

// Zeroing from the end of the prefix to the field's end keeps the field terminated and free of
// earlier bytes.
void CopyCut(char* field, std::size_t fieldBytes, std::string_view text, const CodePage& codePage) {
  const std::size_t n = WholeCharacterPrefix(text, fieldBytes - 1, codePage);
  if (n != 0) std::memcpy(field, text.data(), n);  // an empty view may carry a null pointer
  std::memset(field + n, 0, fieldBytes - n);
}

}  // namespace

// A full or negative count writes nothing and answers false. Otherwise entry count is written,
// with the phoneme and the text each cut to whole characters, and then count increases.
bool AddResultEntry(InternalResult* result, std::string_view phoneme, std::string_view text,
                    const CodePage& codePage) {
  if (result->count < 0 || result->count >= static_cast<std::int32_t>(kInternalEntries)) {
    return false;
  }
  const std::size_t i = static_cast<std::size_t>(result->count);
  CopyCut(result->Phoneme(i), kInternalPhonemeBytes, phoneme, codePage);
  CopyCut(result->texts[i], kInternalTextBytes, text, codePage);
  ++result->count;
  return true;
}

}  // namespace r2er
