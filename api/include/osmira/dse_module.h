// The API's wrapper of the synthesis engine cx_ZAD4, as the host sees it: IDSEModule and
// its extension IDSEModule2. Every slot forwards to one engine export (doz_records.h)
// with the access value of the start-up exchange added.
//
// Ownership: the object belongs to the API library (obtained from IOsmira::GetDOZModule)
// and is valid until Terminate unloads the engine; the host never frees it. Records passed
// in stay owned by the caller; nothing keeps a pointer into them after the call.
// Thread safety: the wrapper takes no lock of the API. Each engine instance is driven by
// one thread at a time; different instances may run on different threads at once and
// render exactly what each renders alone. A step (DoStepSynthesis, DoExportScore) takes
// no engine-wide lock: its decoding, note planning, unit reads and synthesis use the
// instance's own state and shared data that is immutable once published, so instances
// never wait for each other's work. Create, Start, Stop, Delete and GetState take no
// engine-wide lock either (slots are claimed and their states changed atomically). The
// engine mutex (one per process) is held only for the changes of what instances share:
// the whole of SetUVoiceTable and SetUVoiceTableV4; in SetStaticSetting once for the
// voice-table load (the process's first one opens every singer) and once more for each
// UVoice the voice database manager has and the host's table lacks, which the engine adds
// (none when the table holds every UVoice the manager lists); in a step only when a note
// names a UVoice that is not loaded yet, once to add it. A call that needs it and does not
// get it within 1000 ms answers -1 (SetUVoiceTable(V4), SetStaticSetting; Reset through
// its SetStaticSetting).
// Results: the engine's DOZStatus (or slot index); -1 when the export is not bound or the
// wrapper refuses the call (a null record included); GetState gives -2 when unbound.
//
// Driving an instance (what the reference host tools/host does):
//   1. SetUVoiceTableV4 (or SetUVoiceTable) with the voice database manager's UVoices (the
//      rows name bank select, program change, both voice library ids and both parameter
//      sets); Create; SetStaticSetting with the output rate; Start.
//   2. One DoStepSynthesis per engine frame (256 samples at 44,100 Hz, about 5.805 ms),
//      each with the score events of that step (the event stream: doz_records.h), an empty
//      block (count 0) when there are none.
//   3. Output blocks. At 44,100 Hz the capacity (DOZOutputBuffer::count on entry) must be
//      exactly 256, and every step gives exactly 256 samples. At 48,000 Hz the capacity
//      must be at least 441, at 96,000 Hz at least 558 (a step with less fails with -1 and
//      its frame is lost). The rate converter works in blocks of 441 engine samples, so
//      these rates arrive in uneven blocks: a step gives 0 samples while fewer than 441
//      engine samples wait (roughly every other step), else the block those 441 become.
//      The converter's output samples lie evenly spaced across block boundaries, 480 to a
//      block at 48,000 Hz (960 at 96,000 Hz), and a block holds those that fall inside it.
//      The sample that falls exactly on a boundary can land, by rounding, just before it:
//      that block then holds 481 (961) samples, and as the rounding carries on, the blocks
//      after it hold 480 (960) each with the extra sample kept. So a block holds 480 or 481
//      (960 or 961) samples, and the first n blocks together hold 480 n or 480 n + 1
//      (960 n or 960 n + 1); a host sizes its buffers for the larger count. A step gives the
//      converted samples that wait, as many as the capacity takes (the rest waits for the
//      next step). On average a step gives 278.6 samples at 48,000 Hz and 557.3 at
//      96,000 Hz, which the minimum capacities keep up with; a capacity of 961 or more
//      takes every block whole (the reference host passes 4,096).
//   4. The end of a render. The last note's release sounds after its end: keep stepping
//      with empty blocks for a while (the reference host steps 172 frames, about 1 s, past
//      the last note's end). Then pass a block with a negative count (end of input): at
//      48,000 and 96,000 Hz each such call delivers what the converter still holds (the
//      input that waits is padded with silence to a whole block, and only the samples that
//      stand for real input are kept); call it until a call delivers 0 samples. That call
//      ends the converter: every later step of the instance fails until SetStaticSetting
//      or Reset prepares it again. At 44,100 Hz the end block delivers 0 samples at once.
//   5. Delete (or Stop, Reset).
#pragma once

#include <cstdint>

#include "osmira/doz_records.h"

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
  // One engine frame: decodes `events` (doz_records.h), then renders the frame into `out`
  // (capacities, uneven blocks at 48,000 and 96,000 Hz, and the end of input: above).
  // Runs on the instance's thread; the events and the samples stay the caller's.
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
  virtual const char16_t* GetModulePath() = 0;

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
