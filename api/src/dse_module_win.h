// CDSEModule_Win: loads the engine cx_ZAD4, performs the start-up exchange and forwards
// IDSEModule2 to the engine's exports. Owned by ApiState; no lock of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "loaded_module.h"
#include "osmira/dbm.h"
#include "osmira/dse_module.h"
#include "shared/result_codes.h"

namespace Osmira4 {

// First API version whose hosts need the export-score and V4 UVoice-table exports.
inline constexpr std::uint32_t kApiVersionWithExport = 0x04000007;
// The engine refused the start-up exchange (the message table has no text for it).
inline constexpr ResultCode kResultDozVersionCheck = 0x83100307;
// File name of the engine library inside the runtime folder.
inline constexpr const platform::wchar* kEngineFileName = u"cx_ZAD4.so";

class CDSEModule_Win final : public IDSEModule2 {
 public:
  // apiVersion: the API's stored host version, read whenever it decides which exports
  // are required or allowed.
  explicit CDSEModule_Win(const std::atomic<std::uint32_t>& apiVersion);
  ~CDSEModule_Win();
  CDSEModule_Win(const CDSEModule_Win&) = delete;
  CDSEModule_Win& operator=(const CDSEModule_Win&) = delete;

  // Loads folder/cx_ZAD4.so, binds the exports, calls DOZInitialize(dbm), performs the
  // start-up exchange and runs the probe instance. 0 or a 0x831003xx code; every failure
  // after the library was loaded unloads it again.
  ResultCode Load(const platform::wchar* folder, IDBM* dbm);
  // Calls DOZTerminate and frees the library: 0, or 0x83100306 when none is loaded.
  ResultCode Unload();

  std::int32_t SetUVoiceTable(const DSEUVoiceTable* table) override;
  std::int32_t Create() override;
  std::int32_t SetStaticSetting(std::int32_t slot, DOZStaticSetting* setting) override;
  std::int32_t Start(std::int32_t slot) override;
  std::int32_t DoStepSynthesis(std::int32_t slot, const DOZEventBlock* events,
                               DOZOutputBuffer* out) override;
  std::int32_t Stop(std::int32_t slot) override;
  std::int32_t Delete(std::int32_t slot) override;
  std::int32_t Reset(std::int32_t slot, std::int32_t recreate) override;
  std::int32_t GetState(std::int32_t slot) override;
  const platform::wchar* GetModulePath() override;
  std::int32_t DoExportScore(std::int32_t slot, const DOZEventBlock* events,
                             DOZExportValues* values) override;
  std::int32_t SetUVoiceTableV4(const DSEUVoiceTable* table) override;

 private:
  struct Entries {
    PFN_DOZInitialize initialize = nullptr;
    PFN_DOZTerminate terminate = nullptr;
    PFN_DOZSetUVoiceTable setUVoiceTable = nullptr;
    PFN_DOZCreate create = nullptr;
    PFN_DOZSetStaticSetting setStaticSetting = nullptr;
    PFN_DOZStart start = nullptr;
    PFN_DOZDoStepSynthesis doStepSynthesis = nullptr;
    PFN_DOZDoExportScore doExportScore = nullptr;
    PFN_DOZSetUVoiceTableV4 setUVoiceTableV4 = nullptr;
    PFN_DOZStop stop = nullptr;
    PFN_DOZDelete del = nullptr;
    PFN_DOZReset reset = nullptr;
    PFN_DOZGetState getState = nullptr;
    PFN_DOZGetVersion getVersion = nullptr;
  };

  bool BindExports();
  void RunProbe();

  const std::atomic<std::uint32_t>& apiVersion_;
  LoadedModule module_;
  Entries entries_;
  std::uint32_t accessValue_ = 0;
};

}  // namespace Osmira4
