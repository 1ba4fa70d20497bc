// The key under which a user dictionary files a word: the word without its hyphens
// (syllable marks), lower-cased in ASCII only, so the key never depends on the process
// locale. Keys compare as sequences of unsigned 16-bit units.
// Thread safety: pure function.
#pragma once

#include "platform/wide.h"

namespace udm {

platform::wstring NormalizeWordKey(const platform::wchar* word);

}  // namespace udm
