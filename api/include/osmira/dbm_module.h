// The API's wrapper of the voice database manager cx_DUV4, as the host sees it:
// IDBMModule and its extension IDBMModule2.
//
// Ownership: the wrapper belongs to the API library (IOsmira::GetDBMModule) and is valid
// until Terminate. The table of GetVoiceLibTable belongs to the wrapper and lives until the
// next GetVoiceLibTable or Terminate. Objects of slots 3 to 6 are reference-counted by the
// voice database manager: the caller gives each one back with its Release.
// Thread safety: no lock of its own (the voice database manager locks its data); the host
// must not call GetVoiceLibTable from two threads at once, since both rebuild one table.
#pragma once

#include <cstdint>

#include "osmira/dbm.h"
#include "osmira/dbm_tables.h"
#include "osmira/mutable_dbm.h"

namespace Osmira4 {

// Answers of GetUVoiceParam.
inline constexpr std::int32_t kUVoiceParamFilled = 0;
inline constexpr std::int32_t kUVoiceParamNoDatabase = 2;  // also for a null record
inline constexpr std::int32_t kUVoiceParamNoUVoice = 3;

class IDBMModule {
 public:
  // Slot 0: rebuilds and returns the wrapper's table of voice libraries (the rows of an
  // earlier result become invalid); null when no voice database object can be had.
  virtual const VoiceLibTable* GetVoiceLibTable() = 0;
  // Slot 1: fills *out with the UVoice at (bankSelect, programChange); see the answers above.
  virtual std::int32_t GetUVoiceParam(std::int32_t bankSelect, std::int32_t programChange,
                                      UVoiceParamRecord* out) = 0;
  // Slot 2: full path of the loaded file, owned by the wrapper.
  virtual const char16_t* GetModulePath() = 0;
  // Slot 3: one more reference on the manager's CreateDBM object; null when unbound.
  virtual IDBM* CreateDBM() = 0;
  // Slot 4: the same call and object as slot 3.
  virtual IMutableDBM* CreateMutableDBM() = 0;

 protected:
  ~IDBMModule() = default;
};

class IDBMModule2 : public IDBMModule {
 public:
  // Slot 5: one more reference on the manager's CreateDBM2 object; null when unbound.
  virtual IDBM2* CreateDBM2() = 0;
  // Slot 6: the same call and object as slot 5.
  virtual IMutableDBM2* CreateMutableDBM2() = 0;

 protected:
  ~IDBMModule2() = default;
};

}  // namespace Osmira4
