/*
 * Reads and writes string values under the local-machine registry hive for one target platform.
 * The platform text given at construction picks the 32-bit or 64-bit registry view. read_string
 * and write_string convert keys, names and values between the ANSI code page and UTF-16 using the
 * text_conversion helpers, and they record any failure in last_error_ as text from system_message.
 * The get_* methods and write_second_plugin_value build fixed key paths for the platform and
 * delegate to those two methods.
 */
#include "updater_utility/registry_utility.h"

#include <cstring>
#include <utility>

#include "platform/registry.h"
#include "updater_utility/text_conversion.h"

namespace updater_utility {
namespace reg = platform::reg;
namespace {

constexpr const char* kCompanyKey = "SOFTWARE\\Brisalt, Inc.\\";
constexpr const char* kVstKey = "SOFTWARE\\VST\\";
constexpr const char* kApiKey = "SOFTWARE\\CantavisApi4\\COMMON";
// The message for this status code is used when the platform is neither "x86" nor "x64".
constexpr int kIncorrectFunction = 1;
// Size of the read buffer in UTF-16 units, including the terminator.
constexpr std::size_t kValueBufferUnits = 260;

}  // namespace

registry_utility::registry_utility(std::string type, std::string platform, std::string application,
                                   vst_default_folders defaults)
    : type_(std::move(type)),
      platform_(std::move(platform)),
      application_(std::move(application)),
      defaults_(std::move(defaults)) {}

// Maps a status code to fixed English text; a code not listed gives, for example, "Unknown error
// 42.".
std::string registry_utility::system_message(int code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case 1: return "Incorrect function.";
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 14: return "Not enough memory resources are available to complete this operation.";
    case 87: return "The parameter is incorrect.";
    case 234: return "More data is available.";
    case 259: return "No more data is available.";
    case 1009: return "The configuration registry database is corrupt.";
    case 1010: return "The configuration registry key is invalid.";
    case 1012: return "The configuration registry key could not be read.";
    case 1013: return "The configuration registry key could not be written.";
    case 1018:
      return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case 1113:
      return "No mapping for the Unicode character exists in the target multi-byte code page.";
    default: return "Unknown error " + std::to_string(code) + ".";
  }
}

std::optional<std::string> registry_utility::read_string(const std::string& key,
                                                         const std::string& name) {
  reg::View view;
  // Only "x86" and "x64" are accepted; anything else fails before the registry is touched.
  if (platform_ == "x86") {
    view = reg::View::k32;
  } else if (platform_ == "x64") {
    view = reg::View::k64;
  } else {
    last_error_ = system_message(kIncorrectFunction);
    return std::nullopt;
  }
  std::string conversion_error;
  const platform::wstring wide_key = M_T_W(kCodePageAcp, key, conversion_error);
  const platform::wstring wide_name = M_T_W(kCodePageAcp, name, conversion_error);
  reg::Key handle;
  reg::Status status = reg::OpenKey(reg::kLocalMachine, wide_key.c_str(), view, &handle);
  if (status != reg::kSuccess) {
    last_error_ = system_message(status);
    return std::nullopt;
  }
  platform::wchar buffer[kValueBufferUnits];
  // The buffer is zeroed so that a short value stored without a terminator still ends in a zero
  // unit.
  std::memset(buffer, 0, sizeof buffer);
  // The size is in bytes, not units: 260 units of platform::wchar, and QueryValue updates it with
  // the byte count it read.
  std::uint32_t size = sizeof buffer;
  status = reg::QueryValue(handle, wide_name.c_str(), nullptr, buffer, &size);
  if (status != reg::kSuccess) {
    last_error_ = system_message(status);
    return std::nullopt;
  }
  // A value of exactly 260 units with no terminator in the buffer is cut at 259 units:
  // the last unit is kept zero.
  buffer[kValueBufferUnits - 1] = 0;
  const platform::wstring_view text(buffer, platform::WcsLen(buffer));
  // An empty value is returned as an empty string rather than a failure, because W_T_M reports
  // empty input as an error.
  if (text.empty()) return std::string();
  std::string error;
  std::string narrow = W_T_M(text, error);
  // text is non-empty here, so an empty result from W_T_M can only mean the conversion failed.
  if (narrow.empty()) {
    last_error_ = error;
    return std::nullopt;
  }
  return narrow;
}

bool registry_utility::write_string(const std::string& key, const std::string& name,
                                    const std::string& value) {
  reg::View view;
  if (platform_ == "x86") {
    view = reg::View::k32;
  } else if (platform_ == "x64") {
    view = reg::View::k64;
  } else {
    last_error_ = system_message(kIncorrectFunction);
    return false;
  }
  std::string conversion_error;
  const platform::wstring wide_key = M_T_W(kCodePageAcp, key, conversion_error);
  const platform::wstring wide_name = M_T_W(kCodePageAcp, name, conversion_error);
  // A value that does not convert is refused rather than written as an empty text.
  std::string value_error;
  const platform::wstring wide_value = M_T_W(kCodePageAcp, value, value_error);
  // An empty value converts to an empty wide string too, so only a non-empty input with an empty
  // result counts as a failure.
  if (!value.empty() && wide_value.empty()) {
    last_error_ = value_error;
    return false;
  }
  reg::Key handle;
  reg::Status status = reg::OpenKey(reg::kLocalMachine, wide_key.c_str(), view, &handle);
  if (status != reg::kSuccess) {
    last_error_ = system_message(status);
    return false;
  }
  // The byte count includes the terminator: a 5-unit value with 2-byte units gives (5 + 1) * 2 =
  // 12 bytes.
  const auto bytes = static_cast<std::uint32_t>((wide_value.size() + 1) * sizeof(platform::wchar));
  status = reg::SetValue(handle, wide_name.c_str(), reg::kSz, wide_value.c_str(), bytes);
  if (status != reg::kSuccess) {
    last_error_ = system_message(status);
    return false;
  }
  return true;
}

std::optional<std::string> registry_utility::get_application_key() const {
  // The x64 key differs from the x86 one only by a suffix on the product folder.
  if (platform_ == "x86") return std::string(kCompanyKey) + "Lumetra Studio\\VST";
  if (platform_ == "x64") return std::string(kCompanyKey) + "Lumetra Studio x64\\VST";
  return std::nullopt;
}

std::optional<std::string> registry_utility::get_second_plugin_key() const {
  if (platform_ == "x86") return std::string(kCompanyKey) + "Varnis\\VST";
  if (platform_ == "x64") return std::string(kCompanyKey) + "Varnis x64\\VST";
  return std::nullopt;
}

// For an unknown platform this returns nullopt without setting last_error_, because
// get_application_key fails before read_string is reached.
std::optional<std::string> registry_utility::get_application_value(const std::string& name) {
  const auto key = get_application_key();
  if (!key) return std::nullopt;
  return read_string(*key, name);
}

std::optional<std::string> registry_utility::get_second_plugin_value(const std::string& name) {
  const auto key = get_second_plugin_key();
  if (!key) return std::nullopt;
  return read_string(*key, name);
}

std::optional<std::string> registry_utility::get_application_version() {
  return get_application_value("VERSION");
}

std::optional<std::string> registry_utility::get_second_plugin_version() {
  return get_second_plugin_value("VERSION");
}

std::optional<std::string> registry_utility::get_api_version() {
  return read_string(kApiKey, "VERSION");
}

// Lookup order is the application's LOADER value, then the shared VSTPluginsPath value, then the
// default folder for the platform. Each failed read along the way still overwrites last_error_.
std::optional<std::string> registry_utility::get_vst_plugins_path() {
  if (auto loader = get_application_value("LOADER")) return loader;
  if (auto path = read_string(kVstKey, "VSTPluginsPath")) return path;
  if (platform_ == "x64") return defaults_.x64;
  if (platform_ == "x86") return defaults_.x86;
  return std::nullopt;
}

// Returns false without setting last_error_ when the platform is unknown; otherwise the result and
// error come from write_string.
bool registry_utility::write_second_plugin_value(const std::string& name,
                                                 const std::string& value) {
  const auto key = get_second_plugin_key();
  if (!key) return false;
  return write_string(*key, name, value);
}

}  // namespace updater_utility
