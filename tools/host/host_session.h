// A loaded API library as a host holds it: the library handle, its three exports, a
// started runtime and the IOsmira reference. Ends in the order a host must keep: the
// IOsmira reference is given back before Terminate, so that Terminate unloads everything.
#pragma once

#include <cstdint>
#include <string>

#include "osmira/osmira_exports.h"
#include "platform/wide.h"

namespace host {

// The application id this host presents (38 characters).
inline constexpr const char* kApplicationId = "{0F5E3A2C-7B41-4D9A-B6E8-3C21D0A4F719}";

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the library and binds its exports; false with *error set on failure.
  bool Load(const std::string& path, std::string* error);
  // CreateOsmira, then Initialize with a start-up record; false with *error set on failure.
  bool Start(std::string* error);
  Osmira4::IOsmira* Osmira() const { return osmira_; }
  // The result code of the last Initialize (0 before Start or after success).
  std::uint32_t StartResult() const { return startResult_; }
  // Releases IOsmira, calls Terminate and unloads the library.
  void End();

 private:
  void* library_ = nullptr;
  PFN_OsmiraInitialize initialize_ = nullptr;
  PFN_OsmiraCreateOsmira createOsmira_ = nullptr;
  PFN_OsmiraTerminate terminate_ = nullptr;
  Osmira4::IOsmira* osmira_ = nullptr;
  std::uint32_t startResult_ = 0;
};

// UTF-16 <-> UTF-8 for the terminal.
std::string ToUtf8(const platform::wchar* text);
platform::wstring FromUtf8(const std::string& text);
// "0x83100402 Cannot load DBM module."
std::string DescribeResult(Osmira4::IOsmira* osmira, std::uint32_t code);

}  // namespace host
