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

// The score event stream: what a host passes with each step.
//
// Frames and steps. The engine sings in frames of 256 samples at 44,100 Hz (about
// 5.805 ms); each DoStepSynthesis (or DoExportScore) renders the next frame and first
// decodes the events passed with it. The first step after Start is frame 0. Every item of
// the score (a note, a curve point) is positioned relative to the frame of the step that
// carries it.
//
// Events. Only control changes are read: status 0xB0..0xBF (the channel is not looked at;
// a status byte below 0x80 reuses the last status, MIDI running status), data1 the
// controller, data2 its value; anything else is ignored. The stream uses non-registered
// parameter numbers: controller 99 selects a group, 98 an entry of the group, 6 carries
// the data MSB and 38 the data LSB. The selection lasts across steps; an LSB combines with
// the last MSB received. Malformed or foreign input is ignored, never an error.
//
// Delay (entry 1 of any group): MSB then LSB, ms = MSB x 128 + LSB (0..16,383). The item
// that follows lands on the step's frame + round(ms / 5.805) frames. The delay stays in
// force for every later note and point, in this step and later ones, until the next
// entry 1, so a host sends one before each item.
//
// Curves (entry 2 carries the value; the point lands on the delayed frame, except the
// voice, which takes effect on the step's own frame):
//   group 0x60  voice bank select, MSB 0..127       group 0x53  voice program change, MSB
//   group 0x63  dynamics, MSB 0..127                group 0x54  pitch bend, MSB then LSB
//   group 0x65  vibrato depth, MSB (64: as recorded) group 0x64  vibrato rate, MSB
//   group 0x67  bend range: semitones in the MSB, then an LSB (200 cents until set)
//   (pitch bend: 14 bits, 8192 centre, +-the bend range)
//   group 0x61, 0x62 (MSB) and 0x68, 0x69 (MSB then LSB): kept as curves of the timeline
//     (0x61 as 0..2, 0x62 as -1..1, 0x68 as the 14-bit value - 8192, 0x69 as 0..1) that no
//     stage of the synthesis reads: they change nothing that is sung or exported.
//   group 0x55  entry 2 selects a curve by its MSB, then entry 3 sets the selected curve
//     to MSB / 127 (0..1; entries 4 and above set it to 0):
//       0x31  added to breathiness (the UVoice's parameter 0), default 0
//       0x32  added to brightness (parameter 1), default 0.5
//       0x33  added to clearness (parameter 2), default 0
//       0x34  note contour shape, default 0.5    0x35  note contour switch (on from 0.5), 1
//       0x36  the second-voice mix of a cross-synthesis UVoice: 0 the first voice library
//             alone, 1 the second alone (default 0); a UVoice without a second library
//             ignores it
//       0x37  the growl amount, 0 none (default); only voice libraries with growl data for
//             the note's vowel growl, others ignore it
//       0x70  added to the gender factor (parameter 3), default 0.5
//     The selection lasts until the next entry 2; any other selector writes nothing.
// A voice is named by bank and program as in the UVoice table (SetUVoiceTable).
//
// Notes (group 0x50), in this order:
//   entry 1   the delay to the note's start frame (above)
//   entry 2   note number, MSB 0..127 (69 = 440 Hz)
//   entry 3   velocity, MSB 0..127
//   entry 4   length in ms, MSB then LSB: floor(ms / 5.805) frames, so at least 6 ms (one
//             frame) and at most 16,383 ms (2,822 frames)
//   entry 18  the number of phoneme characters that follow (characters past it are
//             ignored)
//   entry 19 + k, MSB: character k of the phoneme symbols written one after another; the
//             first character of each symbol is followed by an LSB (its phoneme value,
//             usually 0), and that LSB is what separates the symbols ("s", "a": entry 19
//             's', LSB 0, entry 20 'a', LSB 0). At most 16 symbols of 1..15 characters
//             (1..127), 60 characters in all.
//   entries 80..91   optional contour preset values of the note (MSB)
//   entry 127 MSB 0: the note ends; a complete note (pitch, velocity, at least one frame,
//             at least one phoneme) is planned at once, an incomplete one is dropped.
// The vibrato kind from the delayed frame on is group 0x50 too, outside a note: entry 12
// the two keys (MSB, then LSB), entry 13 the expression library's preset id (MSB, then an
// LSB). The keys are the bank select and program change under which the expression library
// files its vibrato presets (IVibratoPreset; the project's expression library files them
// under 0 and 0), and the id picks the preset among them. A vibrato sounds while both depth
// and rate are above 0. A note start resets vibrato depth and rate, so points of those on a
// note's first frame are sent after the note.
//
// How far ahead. The output depends on the step that carries each note, not only on the
// frame the note lands on: the engine plans a note when its message ends, against what it
// has already planned and played.
//   - A note's onset consonant starts before the note's start frame, up to 68 frames
//     (about 0.4 s) before it, but never before the frame being decoded: a note sent later
//     loses the start of its consonant.
//   - A note joined to the previous one re-plans that note's tail: decoded before the
//     previous note's start, the whole previous note is planned again; decoded while it
//     sounds, only what lies after the decoded frame (within its held vowel, from up to 8
//     frames past the decoded frame); decoded at or after its end, nothing. So sending the
//     second note at another step changes the samples from where its re-plan begins.
//   - The delay in force (entry 1) is also how far ahead the engine prepares the join of the
//     notes that start within it.
// The rule a host follows: send the items in score order, each the same number of frames
// before its frame (at least 68, so that onsets are whole; at most 2,822, the longest
// delay), with the delay entry positioning it exactly. The same lead then gives the same
// bytes, render after render. The reference host sends every item 86 frames (0.5 s) before
// its frame. All of this is normal mode, the only mode the API library's engine wrapper
// selects. The engine's own DOZSetStaticSetting also takes synthesis mode 2 (real time),
// which plans each note in the step that carries it, whatever the delay, but sings it with
// the voice and the syllables that the engine's unit preload sets, and no export reaches
// that preload: in real-time mode the voice stays unset (bank and program -1), so every
// note is skipped and every step returns success with silence, whatever voice and
// phonemes the score names.
// The worked form of all of this is the score writer beside the reference host
// (tools/score_writer/score_writer.h), which a host may link or copy.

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

// The events of one step (the stream above). A negative count means end of input: the
// rate converter is drained (dse_module.h says how a render ends).
struct DOZEventBlock {
  std::int32_t count;
  const DOZEvent* events;  // count events; may be null when count <= 0
};
static_assert(sizeof(DOZEventBlock) == 16);
static_assert(offsetof(DOZEventBlock, count) == 0);
static_assert(offsetof(DOZEventBlock, events) == 8);

// The caller's output buffer of 16-bit mono samples at the instance's rate. The capacity
// is exactly 256 at 44,100 Hz, at least 441 at 48,000 Hz and at least 558 at 96,000 Hz;
// the two higher rates arrive in uneven blocks (dse_module.h). The engine renders every
// frame within +-32,765: a louder value is held there (clipped), so samples at that
// magnitude are clipped ones (the rate converter may carry them to -32,768..32,767).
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
