// The real-time note renderer. When the timeline's real-time flag is set, every completed
// note message is sung at once instead of being planned as a whole note:
//   - a note-on takes the next syllable of the timeline's lyric block (wrapping at the
//     entry count), sings a short onset from the phoneme now sounding to the syllable's
//     nucleus over the onset lead, then one stationary recording of the nucleus that loops
//     over the middle of its frames until the next event;
//   - a note-off (dynamics 0, the previous note's pitch) sings the previous syllable's coda
//     into silence over the release time.
// Units are found directly in the voice's chunk tree ("voice" / "articulation" / left /
// unit of the right phoneme), each takes one whole recorded sample chosen by pitch (150
// cents), dynamics (0.15) and length, and the segment lengths are the recording's scaled by
// one unvoiced and one voiced factor to fit the frames available.
//
// The engine's note renderer (SynNoteRenderer) forwards its real-time operations here:
// RenderNoteRealtime and PlaceStationaryUnitsRealtime.
//
// Ownership: the work storage (part table, choices, onset plan, saved note) belongs to the
// sequencer (SynRealtimeWork, made with its capacity reserved when the sequencer is bound to
// a real-time timeline, or on first use); results point into the singers' chunk trees.
// Threads: runs inside the event decoding of one engine instance, on its thread, unlocked.
// Allocation: nothing once the work storage exists, beyond names of more than 15
// characters.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sequencer/syn_note_message.h"
#include "sequencer/syn_note_plan.h"
#include "sequencer/unit_choice.h"
#include "timeline/syn_lyric_entry.h"

class CDBDataPhU;
class CDBDataPhUPart;
class CDBSinger;
class CPhoneticDictionary;
class CSynSequencer;

// The per-sequencer work storage of the real-time renderer.
struct SynRealtimeWork {
  static constexpr int kMaxParts = 128;  // parts per unit considered (the first 128)
  std::vector<const CDBDataPhUPart*> parts[SynNotePlan::kMaxUnits];
  std::int32_t lo[SynNotePlan::kMaxUnits] = {};
  std::int32_t hi[SynNotePlan::kMaxUnits] = {};
  std::int32_t choice[SynNotePlan::kMaxUnits] = {};
  SynNotePlan onset;
  SynNoteMessage savedMessage;
  std::int32_t savedFrame = -1;
  SynLyricEntry asideEntry;

  SynRealtimeWork();
};

namespace synseq {

using SynPartList = std::vector<const CDBDataPhUPart*>;

// The work storage of a sequencer, made on first use. Throws std::bad_alloc.
SynRealtimeWork& EnsureRealtimeWork(CSynSequencer& sequencer);

// The unit [a b] found directly in the singer's chunk tree; null when any step is missing.
const CDBDataPhU* FindUnitDirect(const CDBSinger* singer, const CPhoneticDictionary* dictionary, const char* a,
                                 const char* b);
// The parts of a unit, in child order.
void UnitParts(const CDBDataPhU* unit, SynPartList& out, std::size_t limit);

// Nearest part by pitch / dynamics key in a non-empty list sorted by that key; ties go to
// the lower index.
std::int32_t FindNearestPartByPitch(const SynPartList& parts, std::int32_t first, std::int32_t end, float value);
std::int32_t FindNearestPartByDynamics(const SynPartList& parts, std::int32_t first, std::int32_t end, float value);
// Window [first, end) around the nearest part: down to every part within the margin of the
// nearest one's key, up to the first part differing by the margin or more.
std::pair<std::int32_t, std::int32_t> PartPitchWindow(const SynPartList& parts, std::int32_t first,
                                                      std::int32_t end, float value, float margin);
std::pair<std::int32_t, std::int32_t> PartDynamicsWindow(const SynPartList& parts, std::int32_t first,
                                                         std::int32_t end, float value, float margin);
// The length order: by core length (inner ranges of both segments), except that parts of
// clearly different length (shorter below 0.8 x longer) with different preference values go
// by preference value. Sorts [first, end) stably.
void SortByLength(SynPartList& parts, std::int32_t first, std::int32_t end);

// Inserts a unit carrying `unit` in unitAux (InsertUnit otherwise).
bool InsertUnitRealtime(SynNotePlan& plan, std::int32_t index, const CDBDataPhU* unit, const char* left,
                        const char* right, std::uint32_t leftMark, std::uint32_t rightMark, std::uint8_t reversed);
// Looks every unit in [from, to) up directly and deletes those without a recorded part.
SynResolveResult ResolveArticulationsRealtime(CSynSequencer& sequencer, SynNotePlan& plan, std::int32_t from,
                                              std::int32_t to);
// One sample per unit: the longest within the pitch and dynamics windows, shortened one
// step at a time (the longest first) until the total fits the budget. The total frames.
std::int32_t ChooseUnitsRealtime(CSynSequencer& sequencer, SynNotePlan& plan, std::int32_t budget, float pitch,
                                 float dynamics, bool excludeEnds);

// Frames of the first segment (segment 0 of the recording) and of the rest.
std::int32_t PartSegment0(const CDBDataPhUPart* part);
std::int32_t UnvoicedUnitFrames(const SynNotePlan& plan, const CPhoneticDictionary* dictionary, std::int32_t from,
                                std::int32_t to, bool excludeEnds);
void SetSegmentsFromParts(float fu, float fv, SynNotePlan& plan, const CPhoneticDictionary* dictionary,
                          std::int32_t from, std::int32_t to, bool excludeEnds, bool carry);
void AdjustLongestSegment(std::int32_t t1, std::int32_t t2, bool shrink, SynNotePlan& plan, std::int32_t from,
                          std::int32_t to, bool excludeEnds);
// The unvoiced and voiced factors that bring T1 frames (U of them unvoiced) to T2.
std::pair<float, float> RealtimeFitFactors(std::int32_t t1, std::int32_t t2, bool shrink, std::int32_t unvoiced);
void FitUnitsRealtime(std::int32_t t1, std::int32_t t2, bool shrink, SynNotePlan& plan,
                      const CPhoneticDictionary* dictionary, std::int32_t from, std::int32_t to, bool excludeEnds,
                      bool carry);

// One stationary timeline note of n frames holding `phoneme`; a held note longer than its
// recording loops its positions between about 20 % and 80 % of the recording. Silence when
// the voice or phoneme has no stationary table. Returns the notes placed (1).
std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& sequencer, std::int32_t n, const char* phoneme,
                                          std::int32_t bank, std::int32_t program);

// Renders one note message in real-time mode (note-on or note-off), see the file comment.
void RenderNoteRealtime(CSynSequencer& sequencer, std::int32_t t, SynNoteMessage& current,
                        SynNoteMessage& previous);

void CopyLyricEntry(SynLyricEntry& destination, const SynLyricEntry& source);
// False when either is missing; true for the same entry; else the same count and the same
// first `count` names.
bool LyricEntriesEqual(const SynLyricEntry* a, const SynLyricEntry* b);

}  // namespace synseq
