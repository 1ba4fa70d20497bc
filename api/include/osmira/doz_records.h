// The call records of the engine library cx_ZAD4 and the types of its seventeen exports.
//
// These records cross the border between the API library (or any other caller) and the
// engine. They are plain little-endian structures whose sizes and offsets are fixed; the
// static_asserts below keep them so. Every record is written by the caller and read by
// the engine during the call, except where a field says otherwise; the engine keeps no
// pointer into a record after the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Osmira4 {
class IDBM;  // the voice database manager's object handed to DOZInitialize
}

// The i32 result of the exports: 0 success (or a slot index from DOZCreate / DOZReset),
// -1 failure (not initialised, wrong state, bad argument, no start-up exchange, internal
// failure), -2 no such instance (slot outside 0..31 or an empty slot).
using DOZStatus = std::int32_t;
inline constexpr DOZStatus kDOZSuccess = 0;
inline constexpr DOZStatus kDOZFailure = -1;
inline constexpr DOZStatus kDOZNoInstance = -2;

// The state of an instance slot, as DOZGetState reports it.
enum DOZState : std::int32_t {
  kDOZStateFree = 1,        // no instance
  kDOZStateCreated = 2,     // created, or its last static setting was refused
  kDOZStateConfigured = 3,  // configured or stopped
  kDOZStateRunning = 4,     // started
};

inline constexpr int kDOZSlotCount = 32;

// DOZSetStaticSetting's argument.
struct DOZStaticSetting {
  std::uint32_t sampleRate;     // 44100, 48000 or 96000 (output rate)
  std::uint32_t blockSize;      // samples per step at 44,100 Hz; must be 256
  const char* singerPath;       // NUL-terminated, at most 259 characters, never null
  std::uint32_t firstValue;     // kept and given back by DOZReset
  std::uint32_t secondValue;    // kept and given back by DOZReset
  std::uint32_t synthesisMode;  // 1 normal, 2 real-time, other: mode unchanged
  void* reserved;               // not read; set to null
};
static_assert(sizeof(DOZStaticSetting) == 40);
static_assert(offsetof(DOZStaticSetting, sampleRate) == 0);
static_assert(offsetof(DOZStaticSetting, blockSize) == 4);
static_assert(offsetof(DOZStaticSetting, singerPath) == 8);
static_assert(offsetof(DOZStaticSetting, firstValue) == 16);
static_assert(offsetof(DOZStaticSetting, secondValue) == 20);
static_assert(offsetof(DOZStaticSetting, synthesisMode) == 24);
static_assert(offsetof(DOZStaticSetting, reserved) == 32);

// One MIDI event of a step.
struct DOZEvent {
  std::uint32_t unused;  // not read by the engine
  std::uint8_t status;   // MIDI status byte
  std::uint8_t data1;    // first data byte (controller)
  std::uint8_t data2;    // second data byte (value)
  std::uint8_t unused2;  // not read
};
static_assert(sizeof(DOZEvent) == 8);
static_assert(offsetof(DOZEvent, status) == 4);
static_assert(offsetof(DOZEvent, data1) == 5);
static_assert(offsetof(DOZEvent, data2) == 6);

// The events of one step. A negative count means end of input (drain the converter).
struct DOZEventBlock {
  std::int32_t count;
  const DOZEvent* events;  // count events; may be null when count <= 0
};
static_assert(sizeof(DOZEventBlock) == 16);
static_assert(offsetof(DOZEventBlock, count) == 0);
static_assert(offsetof(DOZEventBlock, events) == 8);

// The caller's output buffer of 16-bit mono samples at the instance's rate.
struct DOZOutputBuffer {
  std::int32_t count;     // on entry the capacity in samples, on return the samples written
  std::int16_t* samples;  // the caller's buffer of at least `count` samples
};
static_assert(sizeof(DOZOutputBuffer) == 16);
static_assert(offsetof(DOZOutputBuffer, count) == 0);
static_assert(offsetof(DOZOutputBuffer, samples) == 8);

// The five values of one export step (no audio), written by the engine: control value 4,
// the pitch in cents relative to 440 Hz, control values 6 and 7 (all four the most
// negative float when the frame's note has no voice), then a dynamics value in 0..1.
struct DOZExportValues {
  float values[5];
};
static_assert(sizeof(DOZExportValues) == 20);

// DOZSetDynamicSetting's argument: six values kept by the instance.
struct DOZDynamicSetting {
  std::uint32_t values[6];
};
static_assert(sizeof(DOZDynamicSetting) == 24);

// One row of the host's UVoice table for DOZSetUVoiceTable (64 bytes).
struct UVoiceTableEntry {
  std::int32_t bankSelect;
  std::int32_t programChange;
  std::int32_t parameters[5];
  char16_t voiceLibraryId[16];  // not necessarily terminated
  std::uint8_t unused[4];
};
static_assert(sizeof(UVoiceTableEntry) == 64);
static_assert(offsetof(UVoiceTableEntry, parameters) == 8);
static_assert(offsetof(UVoiceTableEntry, voiceLibraryId) == 28);

// One row of the host's UVoice table for DOZSetUVoiceTableV4 (124 bytes): a UVoice as the
// voice database manager gives it (IUVoice2), the primary voice library and, for a
// cross-synthesis UVoice, the secondary one.
//   parameters: IUVoice::GetParameter(0..4): 0 breathiness, 1 brightness, 2 clearness,
//     3 gender factor, 4 opening (not read by the engine).
//   secondaryParameters: IUVoice2::GetParameter2(0..5): the same five for the second voice
//     (its opening, [4], is not read either), then 5 the second voice's volume v: the second
//     voice is raised by 24 x round(v x 127.5 / 127) / 128 dB before it is mixed in (127
//     gives 24 dB, 64 gives 12 dB, 0 none; negative values lower it likewise). How much of
//     the second voice is mixed in is the score's second-voice curve.
//   secondaryVoiceLibraryId: IUVoice2::GetSecondaryVoiceLibID(); empty (first character 0)
//     for a UVoice without a second voice, whose secondary parameters are then not read.
struct UVoiceTableEntryV4 {
  std::int32_t bankSelect;
  std::int32_t programChange;
  std::int32_t parameters[5];
  char16_t voiceLibraryId[18];  // terminated within the field
  std::int32_t secondaryParameters[6];
  char16_t secondaryVoiceLibraryId[18];  // terminated within the field
};
static_assert(sizeof(UVoiceTableEntryV4) == 124);
static_assert(offsetof(UVoiceTableEntryV4, voiceLibraryId) == 28);
static_assert(offsetof(UVoiceTableEntryV4, secondaryParameters) == 64);
static_assert(offsetof(UVoiceTableEntryV4, secondaryVoiceLibraryId) == 88);

// The host's UVoice table: `count` rows of UVoiceTableEntry (DOZSetUVoiceTable) or of
// UVoiceTableEntryV4 (DOZSetUVoiceTableV4).
struct DSEUVoiceTable {
  std::int32_t count;
  const void* entries;
};
static_assert(sizeof(DSEUVoiceTable) == 16);
static_assert(offsetof(DSEUVoiceTable, entries) == 8);

// The exports of cx_ZAD4, as a caller binds them with dlsym. They use the C calling
// convention, never throw, and return a DOZStatus unless said.
extern "C" {
using PFN_DOZInitialize = DOZStatus (*)(Osmira4::IDBM* dbm);
using PFN_DOZTerminate = void (*)();
using PFN_DOZGetVersion = DOZStatus (*)(std::uint8_t* major, std::uint8_t* minor,
                                        std::uint8_t* revision, std::uint8_t* build,
                                        const double* checkValue);
using PFN_DOZCreate = DOZStatus (*)(std::uint32_t accessValue);  // slot index or -1
using PFN_DOZDelete = DOZStatus (*)(std::int32_t slot);
using PFN_DOZSetStaticSetting = DOZStatus (*)(std::int32_t slot, const DOZStaticSetting* setting);
using PFN_DOZStart = DOZStatus (*)(std::int32_t slot);
using PFN_DOZStop = DOZStatus (*)(std::int32_t slot);
using PFN_DOZDoStepSynthesis = DOZStatus (*)(std::int32_t slot, const DOZEventBlock* events,
                                             DOZOutputBuffer* out);
using PFN_DOZDoExportScore = DOZStatus (*)(std::int32_t slot, const DOZEventBlock* events,
                                           DOZExportValues* values);
using PFN_DOZReset = DOZStatus (*)(std::int32_t slot, std::int32_t recreate);  // slot or -1
using PFN_DOZGetState = DOZStatus (*)(std::int32_t slot);  // DOZState or -2
using PFN_DOZSetUVoiceTable = DOZStatus (*)(std::uint32_t accessValue, const DSEUVoiceTable* table);
using PFN_DOZSetUVoiceTableV4 = DOZStatus (*)(std::uint32_t accessValue,
                                              const DSEUVoiceTable* table);
using PFN_DOZSetDynamicSetting = DOZStatus (*)(std::int32_t slot, const DOZDynamicSetting* setting);
using PFN_DOZSetPreSynthTime = DOZStatus (*)(std::int32_t slot);
using PFN_DOZGetPreSynthTime = DOZStatus (*)(std::int32_t slot, std::uint32_t* time);
}
