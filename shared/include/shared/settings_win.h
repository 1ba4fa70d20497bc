// CSettings_Win: ISettings over the platform registry.
//
// Each library that links this code has its own registry lock (RegistryLock), shared by
// all of that library's instances. Created with `new`, destroyed through Release.
#pragma once

#include <cstdint>

#include "platform/locks.h"
#include "platform/registry.h"
#include "platform/wide.h"
#include "shared/object_pool.h"
#include "shared/settings.h"

namespace Osmira4 {

class CSettings_Win final : public ISettings {
 public:
  CSettings_Win() = default;
  CSettings_Win(const CSettings_Win&) = delete;
  CSettings_Win& operator=(const CSettings_Win&) = delete;

  void Release() override;
  IStringList* EnumSubKeys(SettingsRoot root, const platform::wchar* key) override;
  std::int32_t ReadString(SettingsRoot root, const platform::wchar* key,
                          const platform::wchar* name, platform::wchar* buffer,
                          std::uint32_t length) override;
  std::int32_t WriteString(SettingsRoot root, const platform::wchar* key,
                           const platform::wchar* name, const platform::wchar* text) override;
  std::int32_t ReadDWORD(SettingsRoot root, const platform::wchar* key,
                         const platform::wchar* name, std::uint32_t* out) override;
  std::int32_t CreateKey(SettingsRoot root, const platform::wchar* key) override;
  std::int32_t DeleteKeyTree(SettingsRoot root, const platform::wchar* key) override;

 private:
  ~CSettings_Win();

  COwnedObjectPool lists_;
};

// The registry lock of this library: one per library that links the shared utilities.
platform::CriticalSection& RegistryLock();

// Deletes the subkey `name` of `parent` with all its subkeys, depth first (always the
// first remaining subkey), then the subkey itself. Returns a Win32 error code: 0 on
// success, 1010 (bad key) for an invalid parent or a null or empty name, otherwise the
// first failure met. The caller holds RegistryLock.
std::int32_t DeleteKeyRecursive(const platform::reg::Key& parent, const platform::wchar* name);

}  // namespace Osmira4
