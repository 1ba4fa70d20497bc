// LastError: the code and message text of an object's last failed operation, as its
// GetLastErrorCode and GetLastErrorMessage report them. No lock of its own: the owner
// guards it as it guards itself.
#pragma once

#include "platform/wide.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class LastError {
 public:
  void Clear() {
    code_ = kResultOk;
    message_.clear();
  }
  // Stores the code and a copy of its message text (empty when the copy cannot be made).
  void Set(ResultCode code) {
    code_ = code;
    try {
      message_ = GetErrorMessage(code);
    } catch (...) {
      message_.clear();
    }
  }
  ResultCode Code() const { return code_; }
  // Valid until the next Clear or Set.
  const platform::wchar* Message() const { return message_.c_str(); }

 private:
  ResultCode code_ = kResultOk;
  platform::wstring message_;
};

}  // namespace Osmira4
