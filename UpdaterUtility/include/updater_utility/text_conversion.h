// Conversions between the updater's narrow texts and wide (UTF-16) system texts.
//
// The narrow "system code page" of this platform is UTF-8 (code page 0 and 65001 are the
// same); other named code pages (932, 936, 949, 950, 1252) go through the platform layer.
// Output is sized for the result (a UTF-16 unit can take three UTF-8 bytes), so any text
// that is well formed converts. A failure gives an empty result and writes one of the
// fixed texts below into error_text; a success leaves error_text exactly as it was, so a
// caller that tests it afterwards clears it first.
//
// Thread safety: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/wide.h"

namespace updater_utility {

inline constexpr unsigned kCodePageAcp = 0;       // the system code page (UTF-8 here)
inline constexpr unsigned kCodePageUtf8 = 65001;

// Wide text -> narrow text in the system code page.
// Failures: an empty source "W_T_M  : ERROR_INVALID_PARAMETER" (the system call refuses a
// zero length); text that is not valid UTF-16 "W_T_M  : ERROR_NO_UNICODE_TRANSLATION".
std::string W_T_M(platform::wstring_view source, std::string& error_text);

// Narrow text in code_page -> wide text.
// Failures: an empty source or an unknown code page "M_T_W : ERROR_INVALID_PARAMETER";
// bytes the code page cannot decode "M_T_W : ERROR_NO_UNICODE_TRANSLATION".
platform::wstring M_T_W(unsigned code_page, std::string_view source, std::string& error_text);

// The texts written into error_text, by Win32 error code (122, 87, 1004, 1113, other).
const char* W_T_M_error_text(int win32_error);
const char* M_T_W_error_text(int win32_error);

}  // namespace updater_utility
