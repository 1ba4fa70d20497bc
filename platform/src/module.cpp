// Run-time module loading over the dynamic loader.
#include "platform/module.h"

#include <dlfcn.h>

#include "platform/filesystem.h"

namespace platform {
namespace {

void StoreLoaderError(std::string* error) {
  if (!error) return;
  const char* message = dlerror();
  *error = message ? message : "the module could not be loaded";
}

}  // namespace

ModuleHandle LoadModule(const wchar* path, std::string* error) {
  return LoadModule(ToNative(path), error);
}

ModuleHandle LoadModule(const std::string& utf8Path, std::string* error) {
  if (error) error->clear();
  // An empty name would give the handle of the main program, never a module.
  if (utf8Path.empty()) {
    if (error) *error = "empty module path";
    return nullptr;
  }
  std::string path = utf8Path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  ModuleHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) StoreLoaderError(error);
  return handle;
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

bool FreeModule(ModuleHandle module) {
  if (!module) return false;
  return dlclose(module) == 0;
}

bool IsModuleLoaded(const std::string& utf8Path) {
  if (utf8Path.empty()) return false;
  ModuleHandle handle = dlopen(utf8Path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);  // drops the reference RTLD_NOLOAD added
  return true;
}

}  // namespace platform
