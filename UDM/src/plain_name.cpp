/*
 * Checks every unit of a name against the rules for a single plain path component.
 */
#include "udm/plain_name.h"

namespace udm {

bool IsPlainName(platform::wstring_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (const platform::wchar c : name) {
    if (c < 0x20 || c == u'/' || c == u'\\') return false;
  }
  return true;
}

}  // namespace udm
