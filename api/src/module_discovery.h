// Where the runtime's modules are registered: the runtime folder (ROOT_PATH) and, per
// language, the paths of its lyric module ("r2er") and user dictionary module ("udm").
#pragma once

#include <cstdint>
#include <map>

#include "platform/wide.h"
#include "shared/result_codes.h"

namespace Osmira4 {

inline constexpr const platform::wchar* kCommonKey = u"SOFTWARE\\CantavisApi4\\COMMON";
inline constexpr const platform::wchar* kLanguageKey = u"SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE";
inline constexpr const platform::wchar* kRootPathValue = u"ROOT_PATH";
inline constexpr const platform::wchar* kR2erValue = u"r2er";
inline constexpr const platform::wchar* kUdmValue = u"udm";

// The runtime folder: ROOT_PATH (cut to 4096 units) less one trailing separator. 0, or
// 0x83100004 when ROOT_PATH cannot be read.
ResultCode ReadRuntimeFolder(platform::wstring* folder);

// The module paths registered under `valueName` per language id, joined to ROOT_PATH with
// '/' separators. The language id of a subkey is its name read like _wtoi (saturating);
// subkeys are walked in the registry's enumeration order and the first one seen for an id
// wins; a subkey without the value is skipped. 0x83100004 when ROOT_PATH cannot be read.
ResultCode CollectLanguageModules(const platform::wchar* valueName,
                                  std::map<std::int32_t, platform::wstring>* paths);

}  // namespace Osmira4
