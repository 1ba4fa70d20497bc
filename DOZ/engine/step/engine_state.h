// What an engine instance keeps from its static setting to its deletion and the frame step
// reads and advances: the timeline, the parameter set, the vibrato voice, the instance's
// C-runtime-sequence generator and noise table, timing, the master tune, the current
// voice, and the hook through which the score sequencer decodes each step's events.
//
// Owned by the engine instance (CSynEngine), used on the thread that drives it. Nothing
// here is process-wide: two instances on two threads render exactly what each renders
// alone.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>

#include "osmira/doz_records.h"
#include "params/syn_parameter_set.h"
#include "platform/crt_rand.h"
#include "timeline/syn_timeline.h"
#include "voicedb/avoice_parameter.h"

class CChunkArray;
class CUVoiceTable;
class CSynVVibrato;
class CVQModification;
class CDBSinger;
struct SynScoreRecord;
struct SynLyricEntry;

// The score sequencer's side of the frame step: decodes the step's events into the
// timeline (notes, control records, curve points) so that the current frame is covered.
// Called without the engine mutex (the decoder takes it only to add a UVoice to the voice
// table), before the step reads the timeline; `frameIndex` is the frame about to be played. The sequencer owns itself; the engine borrows it.
class IScoreDecoder {
 public:
  virtual ~IScoreDecoder() = default;
  virtual void DecodeEvents(std::int32_t frameIndex, const DOZEventBlock& events, CSynTimeline& timeline) = 0;
  // A static setting replaced the timeline (every planned note is gone): bind the new one
  // and rebuild what depends on the voice table. Called after the voice table was loaded,
  // without the engine mutex (the decoder takes it for each UVoice it adds).
  virtual void ApplyStaticSetting(CSynTimeline& timeline) {}
  // The synthesis mode was selected (false normal, true real-time): the pitch-bend
  // sensitivity goes back to its default.
  virtual void SetMode(bool realtime) {}
  // A new run starts (the engine's Start): forget running status and pending notes.
  virtual void Start() {}
  // How many frames ahead of the current one notes are prepared (the sequencer's delay
  // value turned into frames).
  virtual std::int32_t LookAheadFrames() const { return 0; }
  // The whole-score entries, for a hook that can plan a score at once (the default answers
  // -1 and changes nothing). CompileScore: the score compiled onto the bound timeline; 0.
  // PreloadUnits: the lyric block stored in `timeline` (SetLyricBlock), then its units
  // loaded for voice (bank, program); the block's result.
  virtual std::int32_t CompileScore(const SynScoreRecord& score) { return -1; }
  virtual std::int32_t PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                                    std::uint32_t program, CSynTimeline& timeline) {
    return -1;
  }
  // Frame `frameIndex` is complete (its samples and control values written): an open
  // synthesis dump records the notes that end with it. Called without the engine mutex.
  virtual void DumpFrame(std::int32_t frameIndex) {}
};

// The number of entries of the "vqm" child of a voice chunk (the voice-quality material,
// the growl unit "GROWL" among them); 0 for a null chunk, a chunk without that child, or a
// child that holds no entries.
std::int32_t CountVQMEntries(const CChunkArray* voice);

struct SynEngineState {
  static constexpr std::int32_t kNoiseSamples = 220501;

  SynEngineState();
  ~SynEngineState();
  SynEngineState(const SynEngineState&) = delete;
  SynEngineState& operator=(const SynEngineState&) = delete;

  // The noise table: the generator seeded with 23, then 220,501 values
  // (int16)(trunc(65,536 x (rand() / 32767.0 + 1.0)) - 32,768); leaves `random` where the
  // fill ended. The values are the same for every instance: the first call in the process
  // computes them, later ones share that table and take the generator's end state.
  void FillNoiseTable();
  // Clears the vibrato voice's play state and gives it the frame period and the voice
  // table's expression library.
  void ResetVibrato();
  // Selects every vibrato preset of the voice table once, so that the first notes that ask
  // for one find it read.
  void PreselectVibratos();
  // Builds, once per singer, the growl profile list of every voice of the voice table whose
  // "voice" -> "vqm" -> "GROWL" unit has parts (attached to the singer once, read-only
  // afterwards), and creates the instance's growl processor, disabled, when it has none
  // yet. Takes no engine mutex. A processor that cannot be made leaves the instance without
  // growl.
  void BuildVQMProfiles();
  // Hands the voice's growl profiles to the processor and enables it; a voice without
  // profiles disables it.
  void SwitchVQMProfiles(const CDBSinger* singer);
  // Deletes the growl processor and clears `vqm` (nothing when there is none): the
  // instance sings without growl until the next BuildVQMProfiles (the next static setting)
  // makes a new one. Call while the instance is not started: a run prepares the processor
  // it finds when it starts.
  void DeleteVQMProcessor();
  // Sets `engineFactor` from a byte value b: clamp(b / 256 + 0.5, 0.5, 1.5), so 0 gives
  // 0.5, 128 gives 1.0 and 255 gives 1.49609375; values outside 0..255 end at the bounds.
  void SetEngineFactor(std::int32_t b);

  CUVoiceTable* voiceTable = nullptr;     // the process-wide voice table (borrowed)
  std::unique_ptr<CSynTimeline> timeline;  // replaced by every static setting
  std::unique_ptr<CSynParameterSet> parameters;
  std::unique_ptr<CSynVVibrato> vibrato;   // null when the vibrato voice is not built
  struct ExpressionSource;                 // the voice table as the vibrato voice reads it
  std::unique_ptr<ExpressionSource> expressionSource;
  CVQModification* vqm = nullptr;          // the growl processor (owned below); may be null
  struct GrowlProcessor;
  std::unique_ptr<GrowlProcessor> growl;
  IScoreDecoder* decoder = nullptr;        // null: the timeline is filled by other means
  platform::CrtRandom random{23};
  // The noise table, shared by every instance of the process (built once, read-only).
  std::shared_ptr<const std::int16_t[]> noise;

  // Timing and setting.
  float masterTune = 440.0f;  // Hz of pitch 0 cents
  float rate = 44100.0f;
  float nyquist = 22050.0f;
  float frameSize = 256.0f;
  double framePeriod = 256.0 / 44100.0;
  std::uint32_t binHalving = 2;
  // The engine factor set from a host byte (SetEngineFactor), 0.5..1.5; 1.0 until set. No
  // stage reads it.
  float engineFactor = 1.0f;
  // The real-time quality preset (0..2; another index leaves frames read without a preset
  // record and the voiced synthesis on the middle one).
  std::int32_t realtimePreset = 1;
  std::int32_t frameIndex = 0;
  double time = 0.0;  // seconds

  // Current voice (-1/-1: none) and its parameters.
  std::int32_t bank = -1;
  std::int32_t program = -1;
  CAVoiceParameter primaryVoice;
  CAVoiceParameter secondaryVoice;
  std::int32_t secondaryIndex = -1;  // voice table entry of the secondary voice library
  bool hasVowelGroup = false;        // the current voice's dictionary has "Vowels"
};
