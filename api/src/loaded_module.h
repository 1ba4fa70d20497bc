// A run-time loaded library with its path, shared by the module wrappers.
#pragma once

#include "platform/module.h"
#include "platform/wide.h"

namespace Osmira4 {

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule() { Free(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Loads the library at `path`; false when it cannot be loaded (nothing is kept).
  bool Load(const platform::wchar* path) {
    handle_ = platform::LoadModule(path);
    if (!handle_) return false;
    path_ = path;
    return true;
  }
  // Frees the library and forgets the path; nothing happens when none is loaded.
  void Free() {
    if (handle_) platform::FreeModule(handle_);
    handle_ = nullptr;
    path_.clear();
  }
  bool IsLoaded() const { return handle_ != nullptr; }
  const platform::wchar* Path() const { return path_.c_str(); }

  // The export `name` as a function pointer of type Fn, or null.
  template <typename Fn>
  Fn Bind(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(platform::FindSymbol(handle_, name)) : nullptr;
  }

 private:
  platform::ModuleHandle handle_ = nullptr;
  platform::wstring path_;
};

}  // namespace Osmira4
