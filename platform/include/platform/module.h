// Run-time module loading (dlopen with RTLD_NOW | RTLD_LOCAL; dlsym; dlclose).
// A module's own dependencies are found through its $ORIGIN run path.
// Thread safety: any thread (the dynamic loader serialises itself).
#pragma once

#include <string>

#include "platform/wide.h"

namespace platform {

using ModuleHandle = void*;

// Loads the module at a wide path ('/' separators; '\' are taken as '/').
// Returns null on failure; *error (optional) receives the loader's message.
ModuleHandle LoadModule(const wchar* path, std::string* error = nullptr);
ModuleHandle LoadModule(const std::string& utf8Path, std::string* error = nullptr);
// Address of an exported function, or null.
void* FindSymbol(ModuleHandle module, const char* name);
// Unloads; returns true on success. A null handle is ignored (returns false).
bool FreeModule(ModuleHandle module);
// True when the module at this path is currently loaded in the process (RTLD_NOLOAD).
bool IsModuleLoaded(const std::string& utf8Path);

}  // namespace platform
