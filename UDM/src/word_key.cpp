/*
 * Derives a dictionary key by removing hyphens and then lower-casing the remaining units.
 */
#include "udm/word_key.h"

#include "shared/string_utils.h"

namespace udm {

platform::wstring NormalizeWordKey(const platform::wchar* word) {
  const platform::wstring withoutHyphens = Osmira4::ReplaceChar(word, u'-', 0);
  return Osmira4::ToLowerString(withoutHyphens.c_str());
}

}  // namespace udm
