/*
 * Converts between UTF-16 and multibyte code pages through the platform layer, reporting failures
 * as fixed error texts named after Win32 errors. Empty input and unlisted code pages are reported
 * as an invalid parameter, and a failed conversion as no Unicode translation. Every failure
 * returns an empty result, so callers detect failure as non-empty input giving empty output.
 */
#include "updater_utility/text_conversion.h"

#include "platform/codepage.h"
#include "platform/utf.h"

namespace updater_utility {
namespace {

constexpr int kInvalidParameter = 87;
constexpr int kNoUnicodeTranslation = 1113;

// M_T_W accepts only these code pages; any other value fails before conversion is tried.
bool KnownCodePage(unsigned cp) {
  switch (cp) {
    case platform::kCodePageAnsi:
    case platform::kCodePageShiftJis:
    case platform::kCodePageGbk:
    case platform::kCodePageKorean:
    case platform::kCodePageBig5:
    case platform::kCodePageWestern:
    case platform::kCodePageUtf8:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The texts are fixed literals, so the returned pointer stays valid for the whole run.
const char* W_T_M_error_text(int win32_error) {
  switch (win32_error) {
    case 122: return "W_T_M : ERROR_INSUFFICIENT_BUFFER";
    case 87: return "W_T_M  : ERROR_INVALID_PARAMETER";
    case 1004: return "W_T_M  : ERROR_INVALID_FLAGS";
    case 1113: return "W_T_M  : ERROR_NO_UNICODE_TRANSLATION";
    default: return "W_T_M  : UNKNOWN_ERROR";
  }
}

const char* M_T_W_error_text(int win32_error) {
  switch (win32_error) {
    case 122: return "M_T_W : ERROR_INSUFFICIENT_BUFFER";
    case 87: return "M_T_W : ERROR_INVALID_PARAMETER";
    case 1004: return "M_T_W : ERROR_INVALID_FLAGS";
    case 1113: return "M_T_W : ERROR_NO_UNICODE_TRANSLATION";
    default: return "M_T_W : UNKNOWN_ERROR";
  }
}

std::string W_T_M(platform::wstring_view source, std::string& error_text) {
  if (source.empty()) {
    error_text = W_T_M_error_text(kInvalidParameter);
    return {};
  }
  std::string out;
  // Narrow output always uses the ANSI code page; unlike M_T_W, this function takes no code-page
  // parameter.
  if (!platform::WideToCodePage(platform::kCodePageAnsi, source, &out)) {
    error_text = W_T_M_error_text(kNoUnicodeTranslation);
    return {};
  }
  return out;
}

platform::wstring M_T_W(unsigned code_page, std::string_view source, std::string& error_text) {
  if (source.empty() || !KnownCodePage(code_page)) {
    error_text = M_T_W_error_text(kInvalidParameter);
    return {};
  }
  platform::wstring out;
  if (!platform::CodePageToWide(code_page, source, &out)) {
    error_text = M_T_W_error_text(kNoUnicodeTranslation);
    return {};
  }
  return out;
}

}  // namespace updater_utility
