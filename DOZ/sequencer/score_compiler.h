// The score compiler: turns a whole score given at once (notes with one phoneme each, pitch
// and level points, voice changes) into the complete rendering plan of up to 30 seconds on
// the timeline: control values per frame, voice curves, and one timeline note per chosen
// database unit. Unlike the note renderer, which plans one note as it arrives, it sees the
// whole score and chooses the units of all transitions together by a least-cost path
// through the candidate units of every transition.
//
// Stages: events from the notes, silences in gaps, "_0" suffixes, phoneme check,
// articulation look-up, candidates and the least-cost path, junction lengths (inserting an
// event where a consonant has to start from silence), dropping unusable events, runs of
// continued units, placement (with looping holds and stationary fills), end padding, unit
// fades and the synthesis dump.
//
// Ownership: the compiler works on a sequencer it does not own and keeps its events and
// candidates while it runs; the score stays the caller's.
// Threads: runs in the caller's thread without the engine mutex (taken only to add a
// UVoice to the voice table). Allocates freely (not a real-time path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/syn_articulation_range.h"
#include "sequencer/syn_unit_candidate_table.h"
#include "timeline/syn_unit_record.h"

class CDBSinger;
class CPhoneticDictionary;
class CSynSequencer;
struct PartRegionEntry;

// --- The score (the caller's records) -------------------------------------------------------

// A note: start and duration in seconds, a zero-terminated phoneme symbol (16 bytes).
struct SynScoreNote {
  float start = 0.0f;
  float duration = 0.0f;
  char phoneme[16] = {};
};
static_assert(sizeof(SynScoreNote) == 24, "score note layout");

// A control point: kind 10 pitch (MIDI cents, note number x 100), kind 11 level (0..32767
// held in the float); other kinds are ignored.
struct SynScorePoint {
  float time = 0.0f;
  std::uint32_t kind = 0;
  float value = 0.0f;
};
static_assert(sizeof(SynScorePoint) == 12, "score point layout");

struct SynScoreVoice {
  float time = 0.0f;
  std::uint32_t bank = 0;
  std::uint32_t program = 0;
};
static_assert(sizeof(SynScoreVoice) == 12, "score voice layout");

// The whole score; every time is offset by `offset` seconds.
struct SynScoreRecord {
  float offset = 0.0f;
  std::int32_t noteCount = 0;
  const SynScoreNote* notes = nullptr;
  std::int32_t pointCount = 0;
  const SynScorePoint* points = nullptr;
  std::int32_t voiceCount = 0;
  const SynScoreVoice* voices = nullptr;
};

inline constexpr std::uint32_t kScorePointPitch = 10;
inline constexpr std::uint32_t kScorePointLevel = 11;

// One transition of the compiled score.
struct ScoreNoteEvent {
  std::string left;   // at most 16 characters
  std::string right;
  std::int32_t start = -1;
  std::int32_t frames = -1;       // frames until the next event's start
  std::int32_t firstFrames = -1;  // frames before the junction allocation
  std::int32_t head = -1;
  std::int32_t tail = -1;
  std::int32_t stationaryFrames = -1;
  std::int32_t bank = -1;
  std::int32_t program = -1;
  CDBSinger* singer = nullptr;
  const CPhoneticDictionary* dictionary = nullptr;
  SynArticulationRange range;
  SynUnitRecord unit;
  std::uint8_t hasNormalUnit = 0;
  std::uint8_t needsStationaryFill = 0;
  std::int32_t leftMark = 0;
  std::int32_t rightMark = 0;
  std::uint8_t reversed = 0;
  std::uint8_t allocated = 0;
  float meanPitch = -3.40282347e38f;
  float meanLevel = -1.0f;

  bool HasUnit() const { return unit.part != nullptr; }
};

// The compiler of one score on one sequencer. The stages are public so that tests can run
// and inspect them one at a time; Compile runs them all.
class SynScoreCompiler {
 public:
  explicit SynScoreCompiler(CSynSequencer& sequencer);

  // Resets the timeline and compiles the score. A null score, or one whose offset is not a
  // finite number, does nothing.
  void Compile(const SynScoreRecord* score);

  // Largest of 0 and offset + the end of the last note, the last point's time and the last
  // voice change's time (the last entries of each list, not the maxima); non-finite
  // values count as 0.
  static float ScoreDuration(const SynScoreRecord& score);
  // Frame of a time: round((offset + t) x rate / block), halves away from zero.
  std::int32_t FrameOf(double seconds) const;
  // Frames of a duration: round(d x rate / block).
  std::int32_t FramesOf(double seconds) const;
  // The frame of 30.1 s: the last frame the compiler writes (fewer on a timeline that
  // holds fewer frames, so that no frame record is written twice).
  std::int32_t Limit() const;

  // --- Control values and voices ---
  void CompileScorePitch(const SynScoreRecord& score);
  void CompileScoreLevel(const SynScoreRecord& score);
  void CompileScoreVoices(const SynScoreRecord& score);

  // --- Stages 1 to 7 ---
  void BuildScoreEvents(const SynScoreRecord& score);
  void InsertScoreSilences();
  void StripScoreSuffixes();
  void ValidateScorePhonemes();
  void ResolveScoreArticulations();
  void GatherCandidates();
  void CostScoreCandidates();

  // --- Stages 8 to 12 ---
  void AllocateScoreJunctions();
  void DropUnusableEvents();
  // Half-open index ranges of the events that form runs.
  std::vector<std::pair<std::size_t, std::size_t>> FindRuns() const;
  // Places the runs in order. A score needing more timeline notes than the note ring holds
  // is placed up to the last note that fits (a full ring would recycle notes whose frames
  // are already written).
  void PlaceEvents();
  void PadEnd();

  // --- Costs and frame distributions (exposed for tests) ---
  // Local pitch and level costs of a unit for event e with predecessor p.
  void ScoreUnitLocalCost(const SynUnitRecord& unit, const ScoreNoteEvent& p, const ScoreNoteEvent& e,
                          float* pitchCost, float* levelCost) const;
  float ContinuityCost(const SynUnitRecord& k, const ScoreNoteEvent& ek, const SynUnitRecord& j,
                       const ScoreNoteEvent& ej) const;
  float ScoreJunctionCost(const SynUnitRecord& k, const SynUnitRecord& j, const ScoreNoteEvent& previous,
                          const ScoreNoteEvent& event) const;
  // Path cost of a whole choice (one unit per event), as the least-cost pass sums it.
  double PathCost(const std::vector<const SynUnitRecord*>& choice) const;
  static void BalanceJunction(std::int32_t n, std::int32_t& aTail, std::int32_t& bHead);
  static void DistributeJunctionMargin(std::int32_t x, std::int32_t aOuter, std::int32_t bOuter, std::int32_t& aTail,
                                       std::int32_t& bHead);
  static void SpreadFrames(std::int32_t n, std::vector<std::int32_t*> counters);

  std::vector<ScoreNoteEvent>& events() { return events_; }
  const std::vector<std::vector<SynUnitRecord>>& candidates() const { return candidates_; }

 private:
  const PartRegionEntry* HeadRegion(const ScoreNoteEvent& e) const;
  const PartRegionEntry* TailRegion(const ScoreNoteEvent& e) const;
  std::int32_t SameJunctionMinimum() const;
  // The cases of a junction between events of one phoneme that both allocations share:
  // the n frames fit the inner halves (split in proportion), the outer halves (inner plus
  // the margin), or leave a stationary fill of at least SameJunctionMinimum() frames to the
  // left event (which has a normal unit). False, nothing set, when none applies.
  bool SplitSameJunction(std::int32_t n, std::int32_t innerLeft, std::int32_t innerRight,
                         std::int32_t outerLeft, std::int32_t outerRight, ScoreNoteEvent& left,
                         ScoreNoteEvent& right) const;
  void ChooseNearestEntry(ScoreNoteEvent& e) const;
  void AllocateSameJunction(std::size_t ia, std::int32_t n, bool* inserted);
  void AllocateMixedJunction(ScoreNoteEvent& a, ScoreNoteEvent& b, std::int32_t n);
  bool InsertJunctionEvent(std::size_t ia, std::int32_t n);
  void ReallocateScoreJunction(std::size_t ip);
  void MarkAllocated(ScoreNoteEvent& a);
  bool PlaceScoreEvent(const ScoreNoteEvent& e, bool firstOfRun);
  bool PlaceScoreRun(std::size_t first, std::size_t end);
  std::string Silence(const ScoreNoteEvent& e) const;
  SynArticulationRange Find(const ScoreNoteEvent& e, const std::string& a, const std::string& b) const;

  // True when the timeline's note ring can take k more notes without dropping a placed one.
  bool Room(std::int32_t k) const;

  CSynSequencer& seq_;
  float offset_ = 0.0f;
  bool full_ = false;  // the note ring is full: nothing more is placed
  std::vector<ScoreNoteEvent> events_;
  std::vector<std::vector<SynUnitRecord>> candidates_;
  std::int32_t lastEnd_ = 0;
};

namespace synseq {
// CSynSequencer::CompileScore: nothing for a null score.
void CompileScore(CSynSequencer& sequencer, const SynScoreRecord* score);
}  // namespace synseq
