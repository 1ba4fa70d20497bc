// Whether a text may become one component of a file path or registry key: not empty, not
// "." or "..", no '/' or '\', no control character (below U+0020).
// Thread safety: pure function.
#pragma once

#include "platform/wide.h"

namespace udm {

bool IsPlainName(platform::wstring_view name);

}  // namespace udm
