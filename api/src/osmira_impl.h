// COsmira: the IOsmira singleton. The singleton pointer and its reference count are
// guarded by ApiLock.
#pragma once

#include <cstdint>

#include "last_error.h"
#include "osmira/osmira.h"

namespace Osmira4 {

class COsmira final : public IOsmira {
 public:
  // One more reference on the singleton, made when there is none; null when it cannot be
  // allocated. The caller holds ApiLock.
  static COsmira* Acquire();
  // The number of outstanding references. The caller holds ApiLock.
  static std::uint32_t ReferenceCount();

  void Release() override;
  std::uint32_t GetLastErrorCode() override;
  const platform::wchar* GetLastErrorMessage() override;
  const platform::wchar* GetErrorMessage(std::uint32_t code) override;
  void Reserved4() override;
  void Reserved5() override;
  ISettings* CreateSettings() override;
  IG2PAConverter* CreateR2ERConverter(std::int32_t languageId) override;
  IG2PAModule* GetR2ERModule(std::int32_t languageId) override;
  IUDMModule* GetUDMModule(std::int32_t languageId) override;
  IMutableUDMModule* GetMutableUDMModule(std::int32_t languageId) override;
  IDSEModule2* GetDOZModule() override;
  IDBMModule* GetDBMModule() override;
  IDBMModule2* GetDBMModule2() override;

 private:
  COsmira() = default;
  ~COsmira() = default;
  COsmira(const COsmira&) = delete;
  COsmira& operator=(const COsmira&) = delete;

  LastError lastError_;
};

}  // namespace Osmira4
