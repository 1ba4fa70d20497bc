// CSynSequencer: the score-side half of one engine instance. It receives each step's
// score events (DecodeEvents), collects each note in a SynNoteMessage, has the note
// renderer turn it into a SynNotePlan of database units, and writes notes, units and
// control curves into the instance's CSynTimeline.
//
// The sequencer does not know the engine instance: the engine binds it with a
// SynSequencerEngine (frame timing and its voice table) and a timeline, and gives it a
// note renderer (SynNoteRenderer). Until the first static setting nothing is bound and
// DecodeEvents does nothing.
//
// Ownership: embedded in its engine instance; owns its note records, unit tables, scratch
// arrays and the planning work storage; the timeline, voice table and renderer are not
// owned.
// Threads: all operations run on the thread driving the engine instance, without the engine
// mutex: the singers, their trees and articulation indexes (attached once) are read-only.
// Only adding a UVoice to the voice table takes it (the voice source does).
// Allocation: DecodeEvents allocates nothing itself; the static setting and the renderer
// may.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osmira/doz_records.h"
#include "sequencer/syn_note_message.h"
#include "sequencer/syn_note_plan.h"
#include "sequencer/syn_note_renderer.h"
#include "sequencer/syn_unit_candidate_table.h"
#include "timeline/syn_fluctuation.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/syn_preset_record.h"

class CDBDataPhUPart;
class CSynEngine;
class CSynNoteContour;
class CSynTimeline;
struct SynUnitChoiceWork;
class SynUnitPowerProbe;
struct SynJoinCost;
struct SynJoinRecord;
struct SynQuietestFrame;
struct SynResolveResult;
struct SynDumpState;
struct SynRealtimeWork;

// What the sequencer reads of its engine instance.
struct SynSequencerEngine {
  float blockSize = 256.0f;                 // samples per frame
  double framePeriod = 256.0 / 44100.0;     // seconds per frame (block / rate)
  float sampleRate = 44100.0f;              // the internal rate, Hz
  SynVoiceSource* voices = nullptr;         // the voice table; null = no voices
  CSynEngine* engine = nullptr;             // the owning instance (opaque here); may be null
  const SynUnitPowerProbe* power = nullptr; // unit power probe; null = every frame reads 1.0
};

// Stationary units of one phoneme in one loudness group, ascending by pitch key.
using SynStationaryGroup = std::vector<const CDBDataPhUPart*>;
// Loudness key -> group.
using SynLoudnessGroups = std::map<float, SynStationaryGroup>;
// The stationary units of one voice: phoneme name -> loudness groups.
struct SynVoiceUnitTable {
  std::int32_t bank = -1;
  std::int32_t program = -1;
  std::map<std::string, SynLoudnessGroups> phonemes;
};
// Voice key (bank x 128 + program) -> the voice's table.
using SynStationaryUnitTables = std::map<std::int32_t, SynVoiceUnitTable>;

// Working run lists of the stationary-unit placement.
struct SynGroupRun {
  std::int32_t frames = 0;
  const SynStationaryGroup* group = nullptr;
};
struct SynPartRun {
  std::int32_t frames = 0;
  const CDBDataPhUPart* part = nullptr;
};

// Planning constants (seconds or plain factors), indices as named.
struct SynTimingParams {
  static constexpr int kCount = 23;
  std::array<float, kCount> value{};
  float operator[](int i) const { return value[static_cast<std::size_t>(i)]; }
  // The values the static setting stores.
  static SynTimingParams Defaults();
};

// State owned by the real-time renderer.
struct SynRealtimeState {
  std::uint8_t flag = 1;  // 1 after every reset
  SynNotePlan savedPlan;
  std::int32_t counters[4] = {0, 0, 0, 0};
};

class CSynSequencer {
 public:
  // Largest gap the decoder lets a note start ahead of the step frame, as a fraction of
  // the timeline's frame capacity (the rest of the ring holds the frames about to play).
  static constexpr std::int32_t kWindowDivisor = 2;
  // Timeline notes a note may need besides its stationary pieces (its units, a filler
  // before it and its release); see TimelineNotesNeeded.
  static constexpr std::int32_t kNoteUnitAllowance = SynNotePlan::kMaxUnits + 8;

  CSynSequencer();
  ~CSynSequencer();
  CSynSequencer(const CSynSequencer&) = delete;
  CSynSequencer& operator=(const CSynSequencer&) = delete;

  // --- Lifecycle -------------------------------------------------------------------------

  // After the engine built a new timeline: reset, bind engine and timeline, recreate the
  // contour, store the timing parameters, reserve the scratch arrays, rebuild the unit
  // tables and the articulation indexes of every loaded singer. Throws std::bad_alloc.
  void ApplyStaticSetting(const SynSequencerEngine& engine, CSynTimeline* timeline);
  // Start of a run: reset and recreate the contour.
  void Start();
  // Note state back to its start values (pointDelayMs and subCurveSelector kept).
  void ResetSequencer();
  void SetBendSensitivityDefault() { bendSensitivity = 200.0f; }
  // The note renderer (not owned); null renders nothing (notes are dropped).
  void SetRenderer(SynNoteRenderer* r) { renderer = r; }
  // Forgets the parts whose frames were preloaded.
  void ClearPreloadedParts() { preloadedParts.clear(); }
  // The voice table's singer for (bank, program); null without a voice table and, before
  // any look-up, for a bank or program outside 0..127 (no voice: the note is skipped).
  CDBSinger* FindVoice(std::int32_t bank, std::int32_t program) const;

  void AdvanceMessage() { currentMessage = (currentMessage + 1) % 2; }
  void NextPlan();
  SynNoteMessage& CurrentMessage() { return messages[currentMessage]; }
  SynNoteMessage& OtherMessage() { return messages[(currentMessage + 1) % 2]; }
  SynNotePlan& CurrentPlan() { return plans[currentPlan]; }
  SynNotePlan& OtherPlan() { return plans[(currentPlan + 1) % 2]; }

  // True when every phoneme of the message is exactly one of the dictionary's names (also
  // for a message without phonemes); false when one is missing or the dictionary is null
  // or has no phonemes.
  static bool ValidatePhonemes(const SynNoteMessage& message, const CPhoneticDictionary* dictionary);

  // --- Decoding (syn_decoder.cpp) --------------------------------------------------------

  // Decodes one step's events at `stepFrame`. A null events pointer or a count of 0 or
  // less decodes nothing (the step's frame is still extended into existence). Notes and
  // curve points that would land beyond the step plus half the timeline's frame capacity
  // are dropped.
  void DecodeEvents(std::int32_t stepFrame, const DOZEventBlock& events);
  // The CC 6 and CC 38 sides of the note group.
  std::uint8_t OnNoteData(std::int32_t stepFrame, std::uint8_t msb);
  bool OnNoteDataLsb(std::int32_t stepFrame, std::uint8_t lsb);
  // round(ms x 0.001 x rate / block) frames.
  std::uint32_t MsToFrames(float ms) const;
  // floor(ms / 1000 x rate / block) frames (note durations).
  std::int32_t DurationFrames(float ms) const;
  // True when a note [start, start + duration) may be rendered at this step: it ends no
  // later than the step plus half the timeline's frame capacity, and (normal mode) placing
  // it cannot evict a timeline note that still covers frames at or after the step.
  bool NoteFitsWindow(std::int32_t stepFrame, const SynNoteMessage& message) const;
  // Upper estimate of the timeline notes placing a note can append: the unit allowance
  // plus one stationary piece per minimum stationary length of the frames from the
  // timeline's end to the note's end.
  std::int32_t TimelineNotesNeeded(const SynNoteMessage& message) const;

  // --- Fades, filler, accessors (syn_unit_fades.cpp) -------------------------------------

  // Rewrites the unit cross-fade weights of every timeline note that ends after frame t.
  void WriteUnitFades(std::int32_t t);
  // Appends one silence note of n frames at the timeline's end (nothing for n <= 0).
  void AdvanceFrames(std::int32_t n);
  // Extends the timeline with silence up to `frame` (nothing when it already reaches it).
  void AdvanceFramesTo(std::int32_t frame);

  // --- Planning operations (the planning files) ------------------------------------------
  // Rebuilds every voice's stationary unit tables.
  void BuildUnitTables();
  // Rebuilds the articulation index of every singer the voice table holds.
  void RebuildArticulationIndexes();
  // Planning operations declared by the planning files' owner go below this line.
  // Pure plan arithmetic lives in free functions (segment_ops.h, segment_allocation.h,
  // segment_targets.h, join_cost.h, unit_placement.h); these members need the sequencer's
  // timeline, voices, power probe, settings or work storage.

  // Minimum usable stationary length in frames: timingParams[1] / frame period, rounded.
  std::int32_t MinStationaryFrames() const;
  // Quietest analysis frame of a unit record's half (segment_ops.cpp).
  SynQuietestFrame FindQuietestFrame(const SynUnitRecord& record, const CDBSinger* singer, int half) const;
  // Segment numbers and junction flags of the timeline notes from `fromFrame` on.
  void LinkUnitNotes(std::int32_t fromFrame);
  // Junction re-split and same-phoneme merge (segment_targets.cpp).
  void CheckUnitJoins(SynNotePlan& plan) const;
  std::int32_t MergeSustainedTransitions(SynNotePlan& plan, std::int32_t first, std::int32_t end) const;
  // Join cost of one candidate set (join_cost.cpp).
  SynJoinCost EvaluateJoinCandidate(std::int32_t f0, std::int32_t f1, SynNotePlan& plan, const SynNotePlan* previous,
                                    const SynNotePlan* next, std::int32_t from, std::int32_t to, bool withNucleus,
                                    bool naturalFirst, std::int32_t nmin) const;
  // Unit choice (unit_choice.cpp).
  SynResolveResult ResolveArticulations(SynNotePlan& plan, std::int32_t from, std::int32_t to, bool substituteSilence,
                                        std::int32_t mode) const;
  bool GatherSlotCandidates(const SynNotePlan& plan, const SynNotePlan* previousPlan, std::int32_t unit,
                            std::int32_t row, float minPitch, float maxPitch, float minDynamics, float maxDynamics,
                            float pitchMargin, float dynamicsMargin, bool isFirst, bool isLast);
  // The leading plan is sung over frames [first, middle), the note plan over [middle, end);
  // the flags are the join cost's with-nucleus and natural-first flags of each plan.
  bool ChooseUnits(std::int32_t first, std::int32_t middle, std::int32_t end, SynNotePlan& leading,
                   SynNotePlan& note, std::int32_t startSlot, bool lastKept, bool leadingWithNucleus,
                   bool leadingNaturalFirst, bool noteWithNucleus, bool noteNaturalFirst, std::int32_t nmin);
  // Unit placement (unit_placement.cpp).
  bool PlaceUnit(const SynUnitRecord& unit, const char* left, const char* right, std::int32_t nl, std::int32_t nr,
                 std::int32_t bank, std::int32_t program, const SynJoinRecord& join, std::uint32_t leftMark,
                 std::uint32_t rightMark, std::uint8_t reversedFlag);
  // Stationary units (stationary_units.cpp).
  void ClearUnitTables() { stationaryUnitTables.clear(); }
  std::int32_t PlaceStationaryUnits(std::int32_t n, const char* phoneme, std::int32_t m0, bool continuing,
                                    std::int32_t t, std::int32_t bank, std::int32_t program, std::uint32_t mark);
  // The note renderer (note_renderer.cpp): plans and places one complete note at decode
  // frame `frame` (normal mode); a note that cannot be sung leaves silence to its end and
  // its plan marked skipped.
  void RenderNote(std::int32_t frame, SynNoteMessage& current, SynNoteMessage& previous);
  // Places transition k of a plan with its segment frames and join record (the unit before
  // it and that unit's right-half frames); counts it in the plan's placed units.
  bool PlacePlanTransition(SynNotePlan& plan, std::int32_t k, const SynUnitRecord* leftUnit, std::int32_t leftFrames);

  // --- State -----------------------------------------------------------------------------
  // Fields are public: the note renderer, the unit choice and the tests read and write
  // them directly, as the records they are.

  CSynTimeline* timeline = nullptr;
  SynSequencerEngine engine;
  SynNoteRenderer* renderer = nullptr;
  SynUnitCandidateTable candidateTable;
  std::uint8_t runningStatus = 0;     // last status byte (0 = none)
  std::uint8_t nrpnGroup = 0x80;      // 0x80 = none
  std::uint8_t nrpnEntry = 0x80;      // 0x80 = none
  std::uint8_t dataMsb = 0x80;        // 0x80 = none
  std::uint8_t phonemeCharLimit = 0;  // characters announced by note entry 18
  std::int32_t phonemeIndex = 0;      // phoneme being received
  std::uint8_t charIndex = 0;         // next character position in it
  SynNoteMessage messages[2];
  std::int32_t currentMessage = 0;
  std::uint16_t pointDelayMs = 0;      // delay of later points and note starts
  std::uint8_t subCurveSelector = 0;   // curve selector of group 0x55
  float bendSensitivity = 200.0f;      // cents per full bend deflection
  SynNotePlan plans[2];
  std::int32_t currentPlan = 0;
  // The onset plan of the note being rendered, kept from note to note so that its records'
  // names reuse their storage.
  SynNotePlan onsetPlan;
  SynOwned<CSynNoteContour> contour = SynNoObject<CSynNoteContour>();
  std::vector<SynGroupRun> placementScratchA;  // reserved 128
  std::vector<SynPartRun> placementScratchB;   // reserved 32
  SynStationaryUnitTables stationaryUnitTables;
  SynFluctuation fluctuationA;
  SynFluctuation fluctuationB;
  SynTimingParams timingParams;
  std::int32_t lastEndFrame = 0;
  SynPresetRecord notePreset;
  std::vector<const CDBDataPhUPart*> preloadedParts;
  std::uint8_t realtimeNoteOpen = 0;
  SynRealtimeState realtimeState;
  // Per-sequencer work storage of the unit choice (defined and made by the planning
  // files); null until first needed.
  SynOwned<SynUnitChoiceWork> choiceWork = SynNoObject<SynUnitChoiceWork>();
  // The synthesis dump (synthesis_dump.h); made by the first OpenDump, closed when destroyed.
  SynOwned<SynDumpState> dump = SynNoObject<SynDumpState>();
  // Work storage of the real-time renderer (realtime_renderer.h); made on first use.
  SynOwned<SynRealtimeWork> realtimeWork = SynNoObject<SynRealtimeWork>();

 private:
  void DecodeControl(std::int32_t stepFrame, std::uint8_t controller, std::uint8_t value);
  void WritePoint(std::int32_t stepFrame, std::int32_t curve, std::int32_t frame, float value);
  void OnCurveData(std::int32_t stepFrame, std::uint8_t msb);
  void OnCurveDataLsb(std::int32_t stepFrame, std::uint8_t lsb);
  void OnPresetEntry(std::uint8_t entry, std::uint8_t msb);
  void ReceivePhonemeChar(std::uint8_t msb);
  void SplitPhoneme(std::uint8_t lsb);
  void EndNote(std::int32_t stepFrame);
  void CloseRealtimeNote(std::int32_t stepFrame);
  // Frame of a point under rules D, R and S.
  std::int32_t DelayedFrame(std::int32_t stepFrame) const;
  std::int32_t RuleRFrame(std::int32_t stepFrame) const;
  bool Realtime() const;
};
