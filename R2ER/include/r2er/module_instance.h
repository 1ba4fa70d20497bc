// ModuleInstance: a lyric module's one conversion instance as its seven exports see it.
//
// The exports are defined once, in the framework (src/module_exports.cpp, linked into
// every module as objects); each forwards to ThisModule() through Guarded, so no exception
// leaves the module. A module defines ThisModule() to hand over its instance: a static
// object that lives as long as the module is loaded.
//
// The operations answer as protocol.h describes for the export of the same name.
// Thread safety: none; the caller (the API library) serialises every call into a module.
#pragma once

#include <cstdint>

#include "platform/wide.h"
#include "r2er/protocol.h"

namespace r2er {

class ModuleInstance {
 public:
  virtual std::int32_t Create(std::uint32_t flags, Osmira4::IUDMModule* udm) = 0;
  virtual std::int32_t Delete(std::int32_t handle) = 0;
  virtual std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) = 0;
  virtual std::int32_t Get(std::int32_t handle, R2erPhonemeList* list) = 0;
  virtual std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                   R2erPhonemeList* list, std::int32_t lastPiece) = 0;
  // Constant strings owned by the module; they need no claim.
  virtual const platform::wchar* DefaultLyric() const = 0;
  virtual const platform::wchar* DefaultPhoneme() const = 0;

 protected:
  ~ModuleInstance() = default;
};

// The module's one instance; defined by each module.
ModuleInstance& ThisModule();

// Runs an export's body; an escaping exception becomes -1.
template <typename Body>
std::int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kFailed;
  }
}

}  // namespace r2er
