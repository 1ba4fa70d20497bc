/*
 * Manages the runtime library's lifetime. Load opens it with dlopen and binds three exports, and
 * Start creates the IOsmira object and then runs Initialize. End, also run by the destructor,
 * undoes each step that was reached. The file also holds the UTF-16/UTF-8 helpers and the
 * result-code text used for messages.
 */
#include "host_session.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/utf.h"

namespace host {

Session::~Session() { End(); }

bool Session::Load(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol here, so a missing dependency fails at load; RTLD_LOCAL keeps
  // the library's symbols out of later lookups.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    *error = std::string("cannot load ") + path + ": " + dlerror();
    return false;
  }
  initialize_ = reinterpret_cast<PFN_OsmiraInitialize>(dlsym(library_, "Initialize"));
  createOsmira_ = reinterpret_cast<PFN_OsmiraCreateOsmira>(dlsym(library_, "CreateOsmira"));
  terminate_ = reinterpret_cast<PFN_OsmiraTerminate>(dlsym(library_, "Terminate"));
  // On failure the library stays open until End or the destructor closes it.
  if (!initialize_ || !createOsmira_ || !terminate_) {
    *error = path + " does not export Initialize, CreateOsmira and Terminate";
    return false;
  }
  return true;
}

bool Session::Start(std::string* error) {
  osmira_ = createOsmira_();
  if (!osmira_) {
    *error = "CreateOsmira failed";
    return false;
  }
  Osmira4::InitRecord record{};
  record.apiVersion = Osmira4::kApiVersionMax;
  // record{} zeroed every field, so the widened characters need no terminator written here.
  for (std::size_t i = 0; kApplicationId[i]; ++i) {
    record.applicationId[i] = static_cast<platform::wchar>(kApplicationId[i]);
  }
  const std::uint32_t result = initialize_(&record);
  // Kept before the check so that a failed Initialize's code reaches StartResult.
  startResult_ = result;
  if (result != 0) {
    *error = "Initialize failed: " + DescribeResult(osmira_, result);
    return false;
  }
  return true;
}

void Session::End() {
  // Each step nulls its member, so a second End, such as the destructor's after an explicit call,
  // does nothing.
  if (osmira_) osmira_->Release();
  osmira_ = nullptr;
  if (terminate_) terminate_();
  terminate_ = nullptr;
  if (library_) dlclose(library_);
  library_ = nullptr;
}

std::string ToUtf8(const platform::wchar* text) {
  return platform::Utf16ToUtf8Lenient(platform::View(text));
}

platform::wstring FromUtf8(const std::string& text) { return platform::Utf8ToUtf16Lenient(text); }

std::string DescribeResult(Osmira4::IOsmira* osmira, std::uint32_t code) {
  char hex[16];
  // "0x%08X" always yields 10 characters, e.g. code 5 gives "0x00000005", which fits 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  const std::string message = osmira ? ToUtf8(osmira->GetErrorMessage(code)) : "";
  return message.empty() ? hex : std::string(hex) + " " + message;
}

}  // namespace host
