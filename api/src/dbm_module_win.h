// CDBMModule_Win: loads the voice database manager cx_DUV4, starts it with the host's
// record, and offers IDBMModule2 with the flat voice-library table and UVoice record.
// Owned by ApiState; no lock of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "loaded_module.h"
#include "osmira/dbm_exports.h"
#include "osmira/dbm_module.h"
#include "shared/result_codes.h"

namespace Osmira4 {

inline constexpr const platform::wchar* kDbmFileName = u"cx_DUV4.so";

class CDBMModule_Win final : public IDBMModule2 {
 public:
  CDBMModule_Win() = default;
  ~CDBMModule_Win();
  CDBMModule_Win(const CDBMModule_Win&) = delete;
  CDBMModule_Win& operator=(const CDBMModule_Win&) = delete;

  // Loads folder/cx_DUV4.so, binds its four exports and calls its Initialize(record).
  // Returns 0x831004xx on a load failure, else the module's answer; a fatal answer unloads
  // the module, success or a warning keeps it loaded.
  ResultCode Load(const platform::wchar* folder, const InitRecord* record);
  // Calls the module's Terminate and frees it: 0, or 0x83100406 when none is loaded.
  ResultCode Unload();
  bool IsLoaded() const { return module_.IsLoaded(); }

  const VoiceLibTable* GetVoiceLibTable() override;
  std::int32_t GetUVoiceParam(std::int32_t bankSelect, std::int32_t programChange,
                              UVoiceParamRecord* out) override;
  const platform::wchar* GetModulePath() override;
  IDBM* CreateDBM() override;
  IMutableDBM* CreateMutableDBM() override;
  IDBM2* CreateDBM2() override;
  IMutableDBM2* CreateMutableDBM2() override;

 private:
  struct Entries {
    PFN_DBMInitialize initialize = nullptr;
    PFN_DBMCreateDBM createDBM = nullptr;
    PFN_DBMCreateDBM2 createDBM2 = nullptr;
    PFN_DBMTerminate terminate = nullptr;
  };

  void FillTable(IDBM* dbm);

  LoadedModule module_;
  Entries entries_;
  VoiceLibTable table_{0, nullptr};
  std::vector<VoiceLibTableRow> rows_;
};

}  // namespace Osmira4
