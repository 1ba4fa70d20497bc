// The API's wrapper of the synthesis engine cx_ZAD4, as the host sees it: IDSEModule and
// its extension IDSEModule2. Every slot forwards to one engine export (doz_records.h)
// with the access value of the start-up exchange added.
//
// Ownership: the object belongs to the API library (obtained from IOsmira::GetDOZModule)
// and is valid until Terminate unloads the engine; the host never frees it. Records passed
// in stay owned by the caller; nothing keeps a pointer into them after the call.
// Thread safety: no lock of the API. The engine serialises its exports with its own mutex;
// the host keeps one thread per engine instance.
// Results: the engine's DOZStatus (or slot index); -1 when the export is not bound or the
// wrapper refuses the call (a null record included); GetState gives -2 when unbound.
#pragma once

#include <cstdint>

#include "osmira/doz_records.h"
#include "platform/wide.h"

namespace Osmira4 {

class IDSEModule {
 public:
  // Slot 0: DOZSetUVoiceTable with the engine access value.
  virtual std::int32_t SetUVoiceTable(const DSEUVoiceTable* table) = 0;
  // Slot 1: DOZCreate with the engine access value: the new instance's slot, or -1.
  virtual std::int32_t Create() = 0;
  // Slot 2: only the sample rate is the caller's (44,100, 48,000 or 96,000, else -1 and the
  // record is left unchanged). The wrapper overwrites every other field of the caller's
  // record (block size 256, empty singer path, values 0 and 1, mode 0, reserved null) and
  // passes a copy to DOZSetStaticSetting. A null record gives -1.
  virtual std::int32_t SetStaticSetting(std::int32_t slot, DOZStaticSetting* setting) = 0;
  // Slot 3: DOZStart.
  virtual std::int32_t Start(std::int32_t slot) = 0;
  // Slot 4: DOZDoStepSynthesis with a copy of the event block; null events or out give -1.
  virtual std::int32_t DoStepSynthesis(std::int32_t slot, const DOZEventBlock* events,
                                       DOZOutputBuffer* out) = 0;
  // Slot 5: DOZStop.
  virtual std::int32_t Stop(std::int32_t slot) = 0;
  // Slot 6: DOZDelete.
  virtual std::int32_t Delete(std::int32_t slot) = 0;
  // Slot 7: DOZReset: the slot that now runs, or -1.
  virtual std::int32_t Reset(std::int32_t slot, std::int32_t recreate) = 0;
  // Slot 8: DOZGetState: a DOZState, or -2.
  virtual std::int32_t GetState(std::int32_t slot) = 0;
  // Slot 9: full path of the loaded engine file ("" when not loaded), owned by the wrapper.
  virtual const platform::wchar* GetModulePath() = 0;

 protected:
  ~IDSEModule() = default;
};

class IDSEModule2 : public IDSEModule {
 public:
  // Slot 10: DOZDoExportScore with a copy of the event block; -1 for null events or values
  // and whenever the host's API version is below 0x04000007.
  virtual std::int32_t DoExportScore(std::int32_t slot, const DOZEventBlock* events,
                                     DOZExportValues* values) = 0;
  // Slot 11: DOZSetUVoiceTableV4 with the engine access value.
  virtual std::int32_t SetUVoiceTableV4(const DSEUVoiceTable* table) = 0;

 protected:
  ~IDSEModule2() = default;
};

}  // namespace Osmira4
