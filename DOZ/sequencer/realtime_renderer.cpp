// The real-time note renderer (see realtime_renderer.h).
#include "sequencer/realtime_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contour/note_contour.h"
#include "sequencer/phoneme_classes.h"
#include "sequencer/segment_ops.h"
#include "sequencer/stationary_units.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_lookup.h"
#include "sequencer/unit_placement.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/phonetic_dictionary.h"

// Each part row is reserved to kMaxParts up front; UnitParts never pushes more than that limit
// when ChooseUnitsRealtime fills a row, so filling a row does not reallocate while a note renders.
SynRealtimeWork::SynRealtimeWork() {
  for (auto& p : parts) p.reserve(kMaxParts);
}

namespace synseq {

namespace {

// Marks a unit whose part row is empty; ChooseUnitsRealtime then gives that unit the default
// record and never steps its choice.
constexpr std::int32_t kNoChoice = -1;
constexpr int kSymbolChars = SynNoteMessage::kSymbolBytes - 1;

// The plan keeps each unit pointer as a 64-bit integer in unitAux; UnitOf and SetUnitOf round-trip
// it through intptr_t, and InsertUnitRealtime shifts these slots along with the units.
const CDBDataPhU* UnitOf(const SynNotePlan& plan, std::int32_t i) {
  return reinterpret_cast<const CDBDataPhU*>(static_cast<std::intptr_t>(plan.unitAux[i]));
}
void SetUnitOf(SynNotePlan& plan, std::int32_t i, const CDBDataPhU* unit) {
  plan.unitAux[i] = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(unit));
}

// Copies only when src fits together with its terminator and zero-fills the rest of dst. With
// bytes 8, a 7-character name fits, but an 8-character one returns false and leaves dst untouched.
// strnlen never reads past bytes characters of src.
bool CopySymbol(char* dst, std::size_t bytes, const char* src) {
  const std::size_t n = strnlen(src, bytes);
  if (n >= bytes) return false;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, bytes - n);
  return true;
}

std::int32_t Nearest(double x) { return RoundHalfAway(x); }

// ms * 0.001 * sampleRate / blockSize, rounded; e.g. 10 ms at 44100 Hz with 256-sample blocks is
// 1.72, which gives 2 frames.
std::int32_t MsToFramesRounded(const CSynSequencer& seq, double ms) {
  return Nearest(ms * 0.001 * seq.engine.sampleRate / seq.engine.blockSize);
}

// With two or more regions, this is the steady length of the first two regions only; e.g. steady
// spans 3..10 and 20..25 give 7 + 5 = 12. With fewer regions it is the whole part.
std::int32_t CoreLength(const CDBDataPhUPart* p) {
  if (p->regions.size() < 2) return p->frameCount;
  auto inner = [](const PartRegionEntry& r) {
    return static_cast<std::int32_t>(r.steadyEnd) - static_cast<std::int32_t>(r.steadyFirst);
  };
  return inner(p->regions[0]) + inner(p->regions[1]);
}

// a goes before b in the length order.
bool LengthBefore(const CDBDataPhUPart* a, const CDBDataPhUPart* b) {
  // Preference decides only when the shorter core is under 80% of the longer one and the
  // preferences differ; e.g. cores 10 and 20 (10 < 16) are ordered by preference, but 18 and 20
  // are ordered by length.
  const std::int32_t ca = CoreLength(a), cb = CoreLength(b);
  const std::int32_t shorter = std::min(ca, cb), longer = std::max(ca, cb);
  if (static_cast<double>(shorter) < 0.8 * longer && a->preferenceValue != b->preferenceValue) {
    return a->preferenceValue < b->preferenceValue;
  }
  return ca < cb;
}

// Insertion sort: well defined for any comparator, stable, and the lists are short.
template <typename Before>
void InsertionSort(SynPartList& parts, std::int32_t first, std::int32_t end, Before before) {
  // x moves left only while it is strictly before its neighbour, so parts that compare equal keep
  // their order.
  for (std::int32_t i = first + 1; i < end; ++i) {
    const CDBDataPhUPart* x = parts[static_cast<std::size_t>(i)];
    std::int32_t j = i;
    while (j > first && before(x, parts[static_cast<std::size_t>(j - 1)])) {
      parts[static_cast<std::size_t>(j)] = parts[static_cast<std::size_t>(j - 1)];
      --j;
    }
    parts[static_cast<std::size_t>(j)] = x;
  }
}

// Returns the first index with the smallest |key - value|, so ties go to the earliest part; an
// empty range returns first.
template <typename KeyOf>
std::int32_t NearestBy(const SynPartList& parts, std::int32_t first, std::int32_t end, float value, KeyOf key) {
  std::int32_t best = first;
  float bestDistance = 0.0f;
  for (std::int32_t i = first; i < end; ++i) {
    const float d = std::fabs(key(parts[static_cast<std::size_t>(i)]) - value);
    if (i == first || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

template <typename KeyOf>
std::pair<std::int32_t, std::int32_t> WindowBy(const SynPartList& parts, std::int32_t first, std::int32_t end,
                                               float value, float margin, KeyOf key) {
  // Grows outward from the part nearest value while the neighbours' keys stay within margin of
  // that part's key: the left bound is inclusive (<=) and the right exclusive (<). Keys 100, 200,
  // 250, 400 with value 240 and margin 150: the center is 250; 200 and 100 (difference 150) join
  // on the left, 400 (difference 150) stays out, giving [0, 3). The window is contiguous only when
  // the range is sorted by the key.
  if (end <= first) return {first, first};
  const std::int32_t c = NearestBy(parts, first, end, value, key);
  const float kc = key(parts[static_cast<std::size_t>(c)]);
  std::int32_t lo = c;
  while (lo > first && std::fabs(key(parts[static_cast<std::size_t>(lo - 1)]) - kc) <= margin) --lo;
  std::int32_t hi = c + 1;
  while (hi < end && std::fabs(key(parts[static_cast<std::size_t>(hi)]) - kc) < margin) ++hi;
  return {lo, hi};
}

float PitchKey(const CDBDataPhUPart* p) { return p->pitchKey; }
float DynamicsKey(const CDBDataPhUPart* p) { return p->dynamicsKey; }

bool Unvoiced(const char* phoneme, const CPhoneticDictionary* d) { return IsUnvoicedPhoneme(phoneme, d); }

CDBSinger* Singer(const CSynSequencer& seq, std::int32_t bank, std::int32_t program) {
  return seq.FindVoice(bank, program);
}

// Without a dictionary the literal "Sil" is used as the silence name.
const char* SilenceName(const CPhoneticDictionary* d) { return d != nullptr ? d->GetSilencePhonemeName() : "Sil"; }

// Takes back what was planned beyond `limit`: r = closingFrame - limit frames from the
// newest note on (removed when shorter than what is left, else shortened). With
// `stopAtTransition` the walk stops at a transition note before a stationary note already
// passed. True when anything was to be taken back.
bool TakeBack(CSynTimeline& tl, std::int32_t closingFrame, std::int32_t limit, bool stopAtTransition) {
  // r is the overhang. With closingFrame 100 and limit 90, r is 10: a newest note of 4 frames is
  // popped (r becomes 6), and a next note of 8 frames is cut to 2. The walk also ends when the
  // timeline empties, and the result is still true.
  std::int64_t r = std::int64_t{closingFrame} - limit;
  if (r <= 0) return false;
  bool passedStationary = false;
  while (r > 0 && tl.notes().count() > 0) {
    const SynTimelineNote& newest = *tl.LastNote();
    if (stopAtTransition && passedStationary && newest.secondPhoneme != SynTimelineNote::kNoPhoneme) break;
    const std::int32_t length = newest.Length();
    if (length < r) {
      if (newest.secondPhoneme == SynTimelineNote::kNoPhoneme) passedStationary = true;
      tl.PopBackNote();
      r -= length;
    } else {
      tl.SetLastNoteLength(static_cast<std::int32_t>(length - r));
      r = 0;
    }
  }
  return true;
}

// Negative frames are clamped to 0, and the start and end frames mirror the first and release-end
// fields. The accent is the level scaled to 0..127; e.g. level 0.4 gives 50.8, which rounds to 51.
SynNoteSegment Segment(std::int32_t first, std::int32_t end, float pitch, float level) {
  SynNoteSegment g;
  g.firstField = static_cast<std::uint32_t>(std::max(first, 0));
  g.releaseEndFrame = static_cast<std::uint32_t>(std::max(end, 0));
  g.startFrame = g.firstField;
  g.endFrame = g.releaseEndFrame;
  g.pitch = pitch;
  g.level = level;
  g.accent = static_cast<std::uint32_t>(std::clamp(Nearest(static_cast<double>(level) * 127.0), 0, 127));
  return g;
}

// Splits a single unit's frames r as the release does: the first segment its share of the
// recording (at least 1), the second the rest.
void SplitSingle(SynNotePlan& plan, std::int32_t r) {
  const CDBDataPhUPart* part = plan.units[0].part;
  // Without a part or frames, the split is r / 2. Otherwise the first segment is segment 0's share
  // truncated, e.g. a 40-frame part with segment 0 of 10 and r 12 gives 3 and 9. The first segment
  // is never below 1.
  std::int32_t first = r / 2;
  if (part != nullptr && part->frameCount > 0) {
    first = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(static_cast<double>(PartSegment0(part)) / part->frameCount * r));
  }
  plan.segmentFrames[0][0] = first;
  plan.segmentFrames[0][1] = r - first;
}

// Fits the units of a plan into r frames: a single unit is split, several are shrunk or
// stretched.
void FitPlan(CSynSequencer& seq, SynNotePlan& plan, std::int32_t r, std::int32_t total) {
  // r equal to total takes the shrink path, where RealtimeFitFactors returns {1, 1} and
  // AdjustLongestSegment does nothing. Stretching runs the same three steps inline, without carry.
  const std::int32_t units = std::max(plan.unitCount, 0);
  if (units == 0) return;
  if (units == 1) {
    SplitSingle(plan, r);
    return;
  }
  if (r <= total) {
    FitUnitsRealtime(total, r, true, plan, plan.dictionary, 0, units, false, true);
  } else {
    const std::int32_t u = UnvoicedUnitFrames(plan, plan.dictionary, 0, units, false);
    const auto f = RealtimeFitFactors(total, r, false, u);
    SetSegmentsFromParts(f.first, f.second, plan, plan.dictionary, 0, units, false, false);
    AdjustLongestSegment(total, r, false, plan, 0, units, false);
  }
  (void)seq;
}

// Places every unit of a plan with its own segment lengths; the units placed.
std::int32_t PlacePlan(CSynSequencer& seq, SynNotePlan& plan) {
  // Units without a chosen part are skipped. The note start mark is resolved after each successful
  // placement, so the first placed unit settles it.
  std::int32_t placed = 0;
  for (std::int32_t k = 0; k < std::max(plan.unitCount, 0); ++k) {
    if (plan.units[k].part == nullptr) continue;
    if (seq.PlaceUnit(plan.units[k], plan.leftPhoneme[k], plan.rightPhoneme[k], plan.segmentFrames[k][0],
                      plan.segmentFrames[k][1], plan.voiceBank, plan.voiceProgram, SynJoinRecord{}, plan.leftMark[k],
                      plan.rightMark[k], plan.reversed[k])) {
      ++placed;
      seq.timeline->ResolveNoteStartMark();
    }
  }
  return placed;
}

std::int32_t NucleusOf(const CSynSequencer& seq, const SynNoteMessage& m, const CDBSinger* singer,
                       const CPhoneticDictionary* d) {
  // When no nucleus is found, index 0 is used, so the first phoneme is held.
  const NucleusChoice c = FindNucleusPhoneme(m, GetStationaryArray(singer), d, seq.MinStationaryFrames());
  return c.found ? static_cast<std::int32_t>(c.index) : 0;
}

// Plans and places nothing; measures the onset of M up to its nucleus in frames.
std::int32_t MeasureOnset(CSynSequencer& seq, SynNotePlan& probe, const SynNotePlan& plan, const SynNoteMessage& m,
                          std::int32_t nucleus, const char* s) {
  // Each phoneme up to the nucleus is probed as a one-unit plan with budget 0. ChooseUnitsRealtime
  // therefore steps every row down to its window floor. With excludeEnds a single unit counts only
  // frameCount minus segment 0. Units that InsertUnit refuses add nothing.
  std::int32_t frames = 0;
  const char* sil = SilenceName(plan.dictionary);
  for (std::int32_t k = 0; k <= nucleus && k < m.phonemeCount; ++k) {
    probe.Reset();
    probe.dictionary = plan.dictionary;
    probe.voiceBank = plan.voiceBank;
    probe.voiceProgram = plan.voiceProgram;
    const char* from = k > 0 ? m.phonemes[k - 1] : (s[0] != '\0' ? s : sil);
    if (!probe.InsertUnit(0, SynArticulationRange{}, from, m.phonemes[k], 0, 0, 0)) continue;
    ResolveArticulationsRealtime(seq, probe, 0, probe.unitCount);
    frames += ChooseUnitsRealtime(seq, probe, 0, m.pitchCents, m.dynamics, true);
  }
  return frames;
}

}  // namespace

SynRealtimeWork& EnsureRealtimeWork(CSynSequencer& sequencer) {
  // Created on first use and kept by the sequencer, so later notes reuse the same rows and plans.
  if (!sequencer.realtimeWork) sequencer.realtimeWork = SynMakeOwned(new SynRealtimeWork());
  return *sequencer.realtimeWork;
}

const CDBDataPhU* FindUnitDirect(const CDBSinger* singer, const CPhoneticDictionary* dictionary, const char* a,
                                 const char* b) {
  // The path is the singer's "voice" child, then its "articulation" child, then the child named a,
  // then the unit at b's dictionary index. Any missing step, or b not in the dictionary, returns
  // null.
  if (singer == nullptr || dictionary == nullptr || a == nullptr || b == nullptr) return nullptr;
  const auto* voice = dynamic_cast<const CChunkArray*>(singer->FindChild("voice"));
  if (voice == nullptr) return nullptr;
  const auto* articulation = dynamic_cast<const CChunkArray*>(voice->FindChild("articulation"));
  if (articulation == nullptr) return nullptr;
  const auto* node = dynamic_cast<const CDBData*>(articulation->FindChild(a));
  if (node == nullptr) return nullptr;
  const std::int32_t index = dictionary->FindPhonemeExact(b);
  if (index < 0) return nullptr;
  return node->FindPhoneticUnit(static_cast<std::uint32_t>(index));
}

// out is cleared first, so a null unit leaves it empty. Only children that are parts are kept, and
// at most limit of them.
void UnitParts(const CDBDataPhU* unit, SynPartList& out, std::size_t limit) {
  out.clear();
  if (unit == nullptr) return;
  for (std::int32_t i = 0; i < unit->GetChildCount() && out.size() < limit; ++i) {
    if (const auto* p = dynamic_cast<const CDBDataPhUPart*>(unit->GetChild(i))) out.push_back(p);
  }
}

std::int32_t FindNearestPartByPitch(const SynPartList& parts, std::int32_t first, std::int32_t end, float value) {
  return NearestBy(parts, first, end, value, PitchKey);
}
std::int32_t FindNearestPartByDynamics(const SynPartList& parts, std::int32_t first, std::int32_t end, float value) {
  return NearestBy(parts, first, end, value, DynamicsKey);
}
std::pair<std::int32_t, std::int32_t> PartPitchWindow(const SynPartList& parts, std::int32_t first, std::int32_t end,
                                                      float value, float margin) {
  return WindowBy(parts, first, end, value, margin, PitchKey);
}
std::pair<std::int32_t, std::int32_t> PartDynamicsWindow(const SynPartList& parts, std::int32_t first,
                                                         std::int32_t end, float value, float margin) {
  return WindowBy(parts, first, end, value, margin, DynamicsKey);
}
void SortByLength(SynPartList& parts, std::int32_t first, std::int32_t end) {
  InsertionSort(parts, first, end, LengthBefore);
}

bool InsertUnitRealtime(SynNotePlan& plan, std::int32_t index, const CDBDataPhU* unit, const char* left,
                        const char* right, std::uint32_t leftMark, std::uint32_t rightMark, std::uint8_t reversed) {
  // The count is taken before the insert, so the aux slots from index upward move one place up and
  // the new unit's pointer lands at index.
  const std::int32_t count = std::max(plan.unitCount, 0);
  if (!plan.InsertUnit(index, SynArticulationRange{}, left, right, leftMark, rightMark, reversed)) return false;
  for (std::int32_t m = count; m > index; --m) plan.unitAux[m] = plan.unitAux[m - 1];
  SetUnitOf(plan, index, unit);
  return true;
}

SynResolveResult ResolveArticulationsRealtime(CSynSequencer& seq, SynNotePlan& plan, std::int32_t from,
                                              std::int32_t to) {
  // No singer means nothing is resolved and {0, 0} is returned. The plan's dictionary is preferred
  // over the singer's. The range is clamped to [0, units], so from > to becomes empty.
  const CDBSinger* singer = Singer(seq, plan.voiceBank, plan.voiceProgram);
  if (singer == nullptr) return {0, 0};
  const CPhoneticDictionary* d = plan.dictionary != nullptr ? plan.dictionary : singer->GetDictionary();
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  from = std::clamp(from, 0, units);
  to = std::clamp(to, from, units);
  auto found = [&](std::int32_t i) {
    const CDBDataPhU* u = UnitOf(plan, i);
    if (u == nullptr) return false;
    for (std::int32_t c = 0; c < u->GetChildCount(); ++c) {
      if (dynamic_cast<const CDBDataPhUPart*>(u->GetChild(c)) != nullptr) return true;
    }
    return false;
  };
  // Every unit in the range is looked up again and its reversed flag cleared. The predicate passed
  // on is true for a unit that has at least one part child.
  for (std::int32_t i = from; i < to; ++i) {
    SetUnitOf(plan, i, FindUnitDirect(singer, d, plan.leftPhoneme[i], plan.rightPhoneme[i]));
    plan.reversed[i] = 0;
  }
  return DeleteTransitionsWhere(plan, from, to, found);
}

// With no regions this is half the frames. Otherwise it is the first region's length, clamped to
// the part; e.g. region 5..17 of a 40-frame part gives 12.
std::int32_t PartSegment0(const CDBDataPhUPart* part) {
  if (part == nullptr) return 0;
  if (part->regions.empty()) return part->frameCount / 2;
  const PartRegionEntry& r = part->regions[0];
  return std::clamp(static_cast<std::int32_t>(r.end) - static_cast<std::int32_t>(r.first), 0, part->frameCount);
}

std::int32_t ChooseUnitsRealtime(CSynSequencer& seq, SynNotePlan& plan, std::int32_t budget, float pitch,
                                 float dynamics, bool excludeEnds) {
  // For each unit, the parts are sorted by pitch and narrowed to a 150-wide window around the part
  // nearest the pitch. They are then sorted by dynamics and narrowed to a 0.15 window, and finally
  // put in length order. Each choice starts at the window's last part, and lo bounds how far it
  // may step down.
  SynRealtimeWork& w = EnsureRealtimeWork(seq);
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  for (std::int32_t i = 0; i < units; ++i) {
    SynPartList& row = w.parts[i];
    UnitParts(UnitOf(plan, i), row, SynRealtimeWork::kMaxParts);
    if (row.empty()) {
      w.choice[i] = kNoChoice;
      w.lo[i] = w.hi[i] = 0;
      continue;
    }
    const auto n = static_cast<std::int32_t>(row.size());
    InsertionSort(row, 0, n, [](const CDBDataPhUPart* a, const CDBDataPhUPart* b) { return a->pitchKey < b->pitchKey; });
    const auto [a, b] = PartPitchWindow(row, 0, n, pitch, 150.0f);
    InsertionSort(row, a, b,
                  [](const CDBDataPhUPart* x, const CDBDataPhUPart* y) { return x->dynamicsKey < y->dynamicsKey; });
    const auto [c, d] = PartDynamicsWindow(row, a, b, dynamics, 0.15f);
    SortByLength(row, c, d);
    w.lo[i] = c;
    w.hi[i] = d;
    w.choice[i] = d - 1;
  }
  // Each pass sums the chosen lengths. When the sum is over budget, one step down is taken on the
  // unit whose chosen part has the most frames, with the lowest index winning ties. Every pass
  // lowers one choice, so the loop ends; when no unit can step further, the over-budget total is
  // returned.
  for (;;) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < units; ++i) {
      SynUnitRecord& u = plan.units[i];
      if (w.choice[i] == kNoChoice) {
        u = SynUnitRecord::Default();
        continue;
      }
      const CDBDataPhUPart* part = w.parts[i][static_cast<std::size_t>(w.choice[i])];
      u.part = part;
      u.regionIndex = 0;
      u.regionCount = 2;
      u.leftName = plan.leftPhoneme[i];
      u.rightName = plan.rightPhoneme[i];
      u.names.Clear();
      u.spread = 0;
      std::int32_t length = part->frameCount;
      // With excludeEnds the first unit counts only its second segment and the last only its
      // first. A single unit takes the first branch.
      if (excludeEnds && i == 0) {
        length = part->frameCount - PartSegment0(part);
      } else if (excludeEnds && i == units - 1) {
        length = PartSegment0(part);
      }
      total += length;
    }
    if (total <= budget) return static_cast<std::int32_t>(total);
    std::int32_t pick = -1;
    std::int32_t longest = -1;
    for (std::int32_t i = 0; i < units; ++i) {
      if (w.choice[i] == kNoChoice || w.choice[i] <= w.lo[i]) continue;
      const std::int32_t frames = w.parts[i][static_cast<std::size_t>(w.choice[i])]->frameCount;
      if (frames > longest) {
        longest = frames;
        pick = i;
      }
    }
    if (pick < 0) return static_cast<std::int32_t>(total);
    --w.choice[pick];
  }
}

std::int32_t UnvoicedUnitFrames(const SynNotePlan& plan, const CPhoneticDictionary* d, std::int32_t from,
                                std::int32_t to, bool excludeEnds) {
  // Segment 0 counts when the left phoneme is unvoiced, and the rest of the part counts when the
  // right one is. E.g. a 30-frame part with segment 0 of 12, unvoiced left and voiced right, adds
  // 12. With excludeEnds the outer halves of the range are left out.
  std::int32_t frames = 0;
  for (std::int32_t k = from; k < to; ++k) {
    const CDBDataPhUPart* part = plan.units[k].part;
    if (part == nullptr) continue;
    const std::int32_t l0 = PartSegment0(part);
    if (!(excludeEnds && k == from) && Unvoiced(plan.leftPhoneme[k], d)) frames += l0;
    if (!(excludeEnds && k == to - 1) && Unvoiced(plan.rightPhoneme[k], d)) frames += part->frameCount - l0;
  }
  return frames;
}

void SetSegmentsFromParts(float fu, float fv, SynNotePlan& plan, const CPhoneticDictionary* d, std::int32_t from,
                          std::int32_t to, bool excludeEnds, bool carry) {
  // Each side of a unit is scaled by the factor of its own phoneme's voicing.
  auto factor = [&](const char* phoneme) { return Unvoiced(phoneme, d) ? fu : fv; };
  std::int32_t asideUnvoiced = 0, asideVoiced = 0;
  // The first and last units with a part are found before any segment is written, so carry knows
  // both ends.
  std::int32_t firstChosen = -1, lastChosen = -1;
  for (std::int32_t k = from; k < to; ++k) {
    if (plan.units[k].part == nullptr) continue;
    if (firstChosen < 0) firstChosen = k;
    lastChosen = k;
  }
  for (std::int32_t k = from; k < to; ++k) {
    const CDBDataPhUPart* part = plan.units[k].part;
    if (part == nullptr) continue;
    const std::int32_t l0 = PartSegment0(part);
    const std::int32_t l1 = part->frameCount - l0;
    if (!(excludeEnds && k == from)) plan.segmentFrames[k][0] = Nearest(static_cast<double>(l0) * factor(plan.leftPhoneme[k]));
    if (!(excludeEnds && k == to - 1)) plan.segmentFrames[k][1] = Nearest(static_cast<double>(l1) * factor(plan.rightPhoneme[k]));
    // With carry, the first chosen unit keeps 1 frame per segment. What its first segment would
    // have had, less that frame, goes to the last chosen unit's second segment; e.g. l0 10, fu 0.5
    // and fv 1 put aside 4 or 9. The last unit's left voicing picks which amount is added.
    if (!excludeEnds && carry && k == firstChosen) {
      asideUnvoiced = std::max(0, Nearest(static_cast<double>(l0) * fu) - 1);
      asideVoiced = std::max(0, Nearest(static_cast<double>(l0) * fv) - 1);
      plan.segmentFrames[k][0] = 1;
      plan.segmentFrames[k][1] = 1;
    }
    if (!excludeEnds && carry && k == lastChosen) {
      plan.segmentFrames[k][1] += Unvoiced(plan.leftPhoneme[k], d) ? asideUnvoiced : asideVoiced;
    }
  }
}

void AdjustLongestSegment(std::int32_t t1, std::int32_t t2, bool shrink, SynNotePlan& plan, std::int32_t from,
                          std::int32_t to, bool excludeEnds) {
  // Acts only when the direction agrees with the totals: shrinking when t1 > t2, stretching when
  // t1 < t2. The whole rounding difference goes to the longest segment, the first one in ties;
  // e.g. segments 5, 9, 4 (sum 18) with t2 20 turn 9 into 11.
  if (!((shrink && t1 > t2) || (!shrink && t1 < t2))) return;
  std::int64_t sum = 0;
  std::int32_t* longest = nullptr;
  for (std::int32_t k = from; k < to; ++k) {
    if (plan.units[k].part == nullptr) continue;
    for (int s = 0; s < 2; ++s) {
      if (excludeEnds && ((k == from && s == 0) || (k == to - 1 && s == 1))) continue;
      std::int32_t& v = plan.segmentFrames[k][static_cast<std::size_t>(s)];
      sum += v;
      if (longest == nullptr || v > *longest) longest = &v;
    }
  }
  if (longest != nullptr && sum != t2) {
    // A segment never goes below 0 frames.
    *longest = static_cast<std::int32_t>(std::max<std::int64_t>(0, *longest + (t2 - sum)));
  }
}

std::pair<float, float> RealtimeFitFactors(std::int32_t t1, std::int32_t t2, bool shrink, std::int32_t unvoiced) {
  const double U = unvoiced;
  // Returns {unvoiced factor, voiced factor}. When stretching, voiced frames stay at 1 and the
  // unvoiced frames take all the growth: t1 20, t2 30, U 5 gives (30 - 15) / 5 = 3. Without
  // unvoiced frames both factors are t2 / t1.
  if (!shrink && t1 < t2) {
    if (U > 0) return {static_cast<float>((t2 - (t1 - U)) / U), 1.0f};
    const float f = t1 > 0 ? static_cast<float>(static_cast<double>(t2) / t1) : 1.0f;
    return {f, f};
  }
  if (shrink && t1 > t2) {
    // The cut D is split 80% to unvoiced and 20% to voiced, each side with a floor. t1 100, t2 60,
    // U 30: u = -2 and v = 62 against floors 6 and 12. u is raised to 6 and v drops to 54, giving
    // fu 0.2 and fv 54/70, for a total of 60.
    const double V = t1 - U, D = t1 - t2;
    double u = U - 0.8 * D, v = V - 0.2 * D;
    const double uMin = std::min(0.2 * U, 0.8 * t2), vMin = std::min(0.2 * V, 0.2 * t2);
    if (u < uMin && v >= vMin) {
      v -= uMin - u;
      u = uMin;
    } else if (u >= uMin && v < vMin) {
      u -= vMin - v;
      v = vMin;
    }
    // When a floor is still missed, the combined deficit is negative and half of it is taken off
    // each side, which raises both. Final factors below 0 become 0.
    if (u < uMin || v < vMin) {
      const double shortfall = (u < uMin ? u - uMin : 0.0) + (v < vMin ? v - vMin : 0.0);
      u -= shortfall / 2.0;
      v -= shortfall / 2.0;
    }
    const double fu = U > 0 ? u / U : 1.0, fv = V > 0 ? v / V : 1.0;
    return {static_cast<float>(std::max(0.0, fu)), static_cast<float>(std::max(0.0, fv))};
  }
  return {1.0f, 1.0f};
}

void FitUnitsRealtime(std::int32_t t1, std::int32_t t2, bool shrink, SynNotePlan& plan,
                      const CPhoneticDictionary* dictionary, std::int32_t from, std::int32_t to, bool excludeEnds,
                      bool carry) {
  // Segments are set from the factors first; the longest-segment adjustment then absorbs their
  // rounding.
  const std::int32_t u = UnvoicedUnitFrames(plan, dictionary, from, to, excludeEnds);
  const auto f = RealtimeFitFactors(t1, t2, shrink, u);
  SetSegmentsFromParts(f.first, f.second, plan, dictionary, from, to, excludeEnds, carry);
  AdjustLongestSegment(t1, t2, shrink, plan, from, to, excludeEnds);
}

std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& seq, std::int32_t n, const char* phoneme, std::int32_t bank,
                                          std::int32_t program) {
  // Returns 0 only for a missing timeline or phoneme, or n <= 0. With no stationary table for the
  // phoneme, no singer or no non-empty loudness group, the timeline just advances n frames and 1
  // is still returned.
  if (seq.timeline == nullptr || phoneme == nullptr || n <= 0) return 0;
  CSynTimeline& tl = *seq.timeline;
  const std::int32_t e = tl.GetEndFrame();
  const SynLoudnessGroups* groups = nullptr;
  if (auto v = seq.stationaryUnitTables.find(MakeVoiceKey(bank, program)); v != seq.stationaryUnitTables.end()) {
    if (auto p = v->second.phonemes.find(phoneme); p != v->second.phonemes.end() && !p->second.empty()) {
      groups = &p->second;
    }
  }
  CDBSinger* singer = Singer(seq, bank, program);
  if (groups == nullptr || singer == nullptr) {
    seq.AdvanceFrames(n);
    return 1;
  }
  // The control record at the current end frame (before the note is appended) supplies the level
  // and pitch used to pick the part.
  const SynControlRecord& control = tl.GetControl(e);
  // Loudness group nearest the level, then the part nearest the pitch.
  const SynStationaryGroup* group = nullptr;
  {
    float bestKey = 0.0f;
    // Empty groups are skipped. A later group replaces the best only when strictly nearer the
    // level, so ties keep the earlier key.
    for (const auto& [key, g] : *groups) {
      if (g.empty()) continue;
      if (group == nullptr || std::fabs(key - control[SynControlRecord::kLevel]) <
                                  std::fabs(bestKey - control[SynControlRecord::kLevel])) {
        group = &g;
        bestKey = key;
      }
    }
  }
  if (group == nullptr) {
    seq.AdvanceFrames(n);
    return 1;
  }
  seq.placementScratchA.clear();
  seq.placementScratchA.push_back({n, group});
  const auto count = static_cast<std::int32_t>(group->size());
  const CDBDataPhUPart* part = (*group)[static_cast<std::size_t>(NearestAscending(
      count, control[SynControlRecord::kPitch], [&](std::int32_t i) { return (*group)[static_cast<std::size_t>(i)]->pitchKey; }))];
  seq.placementScratchB.clear();
  seq.placementScratchB.push_back({n, part});

  const CPhoneticDictionary* d = singer->GetDictionary();
  SynTimelineNote& note = *tl.AppendNote(n);
  note.firstPhoneme = d != nullptr ? d->FindPhonemeExact(phoneme) : -1;
  note.secondPhoneme = SynTimelineNote::kNoPhoneme;
  SynUnitRecord& rec = note.unitRecord;
  rec.part = part;
  // These all-ones region values differ from the 0 and 2 that ChooseUnitsRealtime writes for
  // transition units.
  rec.regionIndex = 0xFFFFFFFFu;
  rec.regionCount = 0xFFFFFFFFu;
  rec.leftName = phoneme;
  rec.rightName.clear();
  // The held note's name list stays empty: filling it would allocate inside the step, and
  // only recordings of three or more phonemes are read by their names.
  rec.names.Clear();
  rec.spread = 0;
  note.unitSource = FindStationaryPart(phoneme, GetStationaryArray(singer), d, seq.MinStationaryFrames());
  note.voiceBank = bank;
  note.voiceProgram = program;
  note.unitFrameOffset = 0;
  note.stationaryLength = n;
  note.prepare = 1;
  const std::int32_t frames = part->frameCount;
  // A note no longer than the part plays it straight. A longer one ping-pongs through the
  // recording between top and bottom, set by fluctuationA at about 80% and 20% of its frames. For
  // 50 frames with top 40 and bottom 10, positions run 0..40, then 39 down to 10, then 11 upward;
  // the turning frame is not repeated. Positions are clamped to the part.
  if (n <= frames) {
    note.hasUnitFrameOffset = 1;
  } else {
    note.hasUnitFrameOffset = 0;
    const std::int32_t top = Nearest(static_cast<double>(seq.fluctuationA.Apply(0.8f, 0.05f, 0.0)) * frames);
    const std::int32_t bottom = Nearest(static_cast<double>(seq.fluctuationA.Apply(0.2f, 0.05f, 0.0)) * frames);
    std::int32_t p = 0;
    std::int32_t direction = 1;
    for (std::int32_t f = note.startFrame; f < note.endFrame; ++f) {
      tl.GetFrame(f).unitPosition = static_cast<float>(std::clamp(p, 0, std::max(frames - 1, 0)));
      p += direction;
      if (direction > 0 && p > top) {
        direction = -1;
        p -= 2;
      } else if (direction < 0 && p < bottom) {
        direction = 1;
        p += 2;
      }
    }
  }
  tl.ResolveNoteStartMark();
  return 1;
}

void CopyLyricEntry(SynLyricEntry& destination, const SynLyricEntry& source) { destination = source; }

// A null on either side, even on both, is unequal. Names are compared up to kNameBytes, and only
// the first kMaxPhonemes of them.
bool LyricEntriesEqual(const SynLyricEntry* a, const SynLyricEntry* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  if (a->phonemeCount != b->phonemeCount) return false;
  for (int i = 0; i < std::min<int>(a->phonemeCount, SynLyricEntry::kMaxPhonemes); ++i) {
    if (std::strncmp(a->names[i], b->names[i], SynLyricEntry::kNameBytes) != 0) return false;
  }
  return true;
}

void RenderNoteRealtime(CSynSequencer& seq, std::int32_t t, SynNoteMessage& m, SynNoteMessage& p) {
  if (seq.timeline == nullptr) return;
  CSynTimeline& tl = *seq.timeline;
  SynRealtimeWork& w = EnsureRealtimeWork(seq);
  SynNotePlan& plan = seq.CurrentPlan();
  const std::int32_t closingFrame = seq.lastEndFrame;
  const auto& settings = tl.GetRealtimeSettings();
  const auto& controls = tl.GetRealtimeControls();
  // Used only when the voiced consonant is shaped at the end of a note-on.
  const std::int32_t sustainFrames = Nearest(seq.timingParams[0] / seq.engine.framePeriod);

  // 2. The voice of the curve defaults.
  plan.voiceBank = static_cast<std::int32_t>(tl.GetCurveDefault(CurveVoiceBank));
  plan.voiceProgram = static_cast<std::int32_t>(tl.GetCurveDefault(CurveVoiceProgram));
  CDBSinger* singer = Singer(seq, plan.voiceBank, plan.voiceProgram);
  // A voice that is not loaded is loaded on demand only for bank and program in 0..127. The unit
  // tables are then rebuilt so that the stationary look-up sees the new voice.
  if (singer == nullptr && seq.engine.voices != nullptr && plan.voiceBank >= 0 && plan.voiceBank <= 127 &&
      plan.voiceProgram >= 0 && plan.voiceProgram <= 127) {
    singer = seq.engine.voices->LoadUVoice(plan.voiceBank, plan.voiceProgram);
    if (singer != nullptr) seq.BuildUnitTables();
  }
  if (singer == nullptr) {
    plan.skipped = 1;
    return;
  }
  plan.dictionary = singer->GetDictionary();
  // Armed before any unit is placed; each placement resolves it, and the contour step reads it
  // back through NoteStartFrame.
  tl.ArmNoteStartMark();
  const char* sil = SilenceName(plan.dictionary);

  if (m.dynamics == 0.0f) {
    // 3. Note-off: the previous syllable's coda into silence.
    if (std::isnan(m.pitchCents) || std::isnan(p.pitchCents) || m.pitchCents != p.pitchCents) {
      plan.skipped = 1;
      return;
    }
    seq.realtimeNoteOpen = 0;
    // Unless the state flag is set, planning beyond t + 9 is taken back. The last note is then
    // released and prepared again, and the message start moves 9 frames to match.
    if (seq.realtimeState.flag == 0) {
      if (TakeBack(tl, closingFrame, t + 9, false)) {
        if (tl.notes().count() > 0) {
          tl.LastNote()->ReleaseUnitData(false);
          tl.LastNote()->prepare = 1;
        }
        m.startFrame += 9;
      }
    }
    plan.placedUnits = 0;
    std::int32_t frames = 0;
    const SynNotePlan& previousPlan = seq.OtherPlan();
    // The release is built only when the previous plan recorded a nucleus inside the previous
    // message. Its units run from the nucleus to the end and then into silence; e.g. [k, a, t]
    // with nucleus 1 gives a→t and t→Sil.
    if (settings[0] <= 1 && previousPlan.sustainIndex >= 0 && previousPlan.sustainIndex < p.phonemeCount) {
      SynNotePlan& release = w.onset;
      release.Reset();
      release.dictionary = previousPlan.dictionary != nullptr ? previousPlan.dictionary : plan.dictionary;
      release.voiceBank = previousPlan.voiceBank;
      release.voiceProgram = previousPlan.voiceProgram;
      const char* releaseSil = SilenceName(release.dictionary);
      const std::int32_t count = std::min<std::int32_t>(p.phonemeCount, SynNoteMessage::kMaxPhonemes);
      for (std::int32_t k = previousPlan.sustainIndex; k < count; ++k) {
        const char* next = k + 1 < count ? p.phonemes[k + 1] : releaseSil;
        release.InsertUnit(std::max(release.unitCount, 0), SynArticulationRange{}, p.phonemes[k], next, 0, 0, 0);
      }
      ResolveArticulationsRealtime(seq, release, 0, release.unitCount);
      // The release length comes from controls[2] in milliseconds. Units are chosen within that
      // budget and then fitted to it.
      const std::int32_t r = MsToFramesRounded(seq, controls[2]);
      const std::int32_t total = ChooseUnitsRealtime(seq, release, r, p.pitchCents, p.dynamics, false);
      FitPlan(seq, release, r, total);
      // The frames added by the release become the note-off's duration.
      const std::int32_t before = tl.GetEndFrame();
      plan.placedUnits = PlacePlan(seq, release);
      frames = tl.GetEndFrame() - before;
    }
    m.durationFrames = frames;
    const std::int32_t e = tl.GetEndFrame();
    seq.lastEndFrame = e;
    if (seq.contour) {
      // The contour gets one frame: the last one, with that frame's pitch and level.
      const SynControlRecord& c = tl.GetControl(e - 1);
      seq.contour->DrawNote(t, Segment(e - 1, e, c[SynControlRecord::kPitch], c[SynControlRecord::kLevel]),
                            seq.notePreset, true, false);
    }
    plan.skipped = 0;
    seq.realtimeState.flag = 0;
    return;
  }

  // 4. Note-on.
  const bool open = seq.realtimeNoteOpen != 0;
  seq.realtimeNoteOpen = 1;
  char s[SynNoteMessage::kSymbolBytes] = {};
  std::int32_t carriedFrom = 0, carriedCount = 0;  // in the saved message
  const SynNoteMessage& saved = w.savedMessage;
  const SynNotePlan& savedPlan = seq.realtimeState.savedPlan;
  // Only when the state flag is clear is the sounding phoneme looked up and the earlier plan taken
  // back. Otherwise s stays empty and nothing is carried.
  if (seq.realtimeState.flag == 0) {
    // b. The phoneme sounding at t and what of the saved syllable follows it.
    const SynTimelineNote* sounding = t <= closingFrame ? tl.GetFrame(t).note : nullptr;
    if (sounding != nullptr && !sounding->HasNoUnit()) {
      const CDBSinger* ns = Singer(seq, sounding->voiceBank, sounding->voiceProgram);
      const CPhoneticDictionary* nd = ns != nullptr ? ns->GetDictionary() : nullptr;
      if (nd != nullptr) {
        std::int32_t index = sounding->firstPhoneme;
        // A note that starts from silence is named by its second phoneme.
        if (index == nd->GetSilencePhonemeIndex()) index = sounding->secondPhoneme;
        const PhonemeRecord* rec = nd->GetPhonemeAtIndex(index);
        if (rec != nullptr) CopySymbol(s, sizeof s, rec->name);
      }
    }
    if (s[0] != '\0' && savedPlan.sustainIndex >= 0) {
      const std::int32_t count = std::min<std::int32_t>(saved.phonemeCount, SynNoteMessage::kMaxPhonemes);
      // Found from the nucleus on: what follows the sounding phoneme is carried. Not found
      // (it lies before the nucleus, as while the saved note's onset sounds): the new note
      // starts from the saved nucleus and carries it too, so its onset sings the vowel into
      // itself where the voice has that unit (the look-up deletes the unit where it has not).
      std::int32_t from = -1;
      // The search runs from the end back to the nucleus, so the last occurrence wins. Saved [s,
      // a, n] with nucleus 1 and s "a" carries [n].
      for (std::int32_t k = count - 1; k >= savedPlan.sustainIndex && k >= 0; --k) {
        if (std::strncmp(saved.phonemes[k], s, SynNoteMessage::kSymbolBytes) == 0) {
          from = k + 1;
          break;
        }
      }
      if (from < 0 && savedPlan.sustainIndex < count) {
        CopySymbol(s, sizeof s, saved.phonemes[savedPlan.sustainIndex]);
        from = savedPlan.sustainIndex;
      }
      if (from >= 0) {
        carriedFrom = from;
        carriedCount = std::max(0, count - from);
      }
    } else if (savedPlan.sustainIndex < 0) {
      s[0] = '\0';
    }
    // c. Take back what was planned beyond t + 1.
    if (TakeBack(tl, closingFrame, t + 1, true)) {
      if (tl.notes().count() > 0 && tl.LastNote()->secondPhoneme == SynTimelineNote::kNoPhoneme) {
        tl.LastNote()->ReleaseUnitData(false);
        tl.LastNote()->prepare = 1;
      }
      m.startFrame += 1;
    }
  }

  // d. The next syllable of the lyric block.
  plan.placedUnits = 0;
  // The current entry is set aside before the next one is taken, so the legato test can compare
  // the two.
  CopyLyricEntry(w.asideEntry, tl.CurrentLyricEntry());
  const SynLyricEntry& entry = tl.TakeLyricEntry(true);
  const std::int32_t entryCount = std::min<std::int32_t>(entry.phonemeCount, SynNoteMessage::kMaxPhonemes);
  bool namesFit = true;
  // All phoneme slots are cleared first, so slots past the new count hold no names from the last
  // message.
  for (std::int32_t k = 0; k < SynNoteMessage::kMaxPhonemes; ++k) {
    std::memset(m.phonemes[k], 0, SynNoteMessage::kSymbolBytes);
    m.phonemeValues[k] = 0;
    m.suffixMarks[k] = 0;
  }
  for (std::int32_t k = 0; k < entryCount; ++k) {
    // CopySymbol runs before the &&, so every name is tried. One name too long leaves its slot
    // empty and namesFit false.
    namesFit = CopySymbol(m.phonemes[k], SynNoteMessage::kSymbolBytes, entry.names[k]) && namesFit;
    m.phonemeValues[k] = entry.phonemeBytes[k];
  }
  m.phonemeCount = static_cast<std::uint8_t>(entryCount);
  std::int32_t nucleus = NucleusOf(seq, m, singer, plan.dictionary);

  // e. Legato: the note continues the held vowel.
  bool continued = false;
  // Legato needs controls[4] set, the previous note still open, and the sounding phoneme equal to
  // the previous message's nucleus. The new syllable must then start on that same vowel or be the
  // entry set aside. The phonemes before the nucleus are dropped, e.g. [k, a, n] with nucleus 1
  // becomes [a, n].
  if (controls[4] != 0 && open && s[0] != '\0') {
    const SynNotePlan& previousPlan = seq.OtherPlan();
    const CDBSinger* ps = Singer(seq, previousPlan.voiceBank, previousPlan.voiceProgram);
    const std::int32_t pn = NucleusOf(seq, p, ps, previousPlan.dictionary);
    if (pn < p.phonemeCount && std::strncmp(p.phonemes[pn], s, SynNoteMessage::kSymbolBytes) == 0) {
      const bool sameVowel = nucleus == 0 && std::strncmp(m.phonemes[0], s, SynNoteMessage::kSymbolBytes) == 0;
      if (sameVowel || LyricEntriesEqual(&entry, &w.asideEntry)) {
        continued = true;
        const std::int32_t drop = nucleus;
        for (std::int32_t k = drop; k < m.phonemeCount; ++k) {
          std::memcpy(m.phonemes[k - drop], m.phonemes[k], SynNoteMessage::kSymbolBytes);
          m.phonemeValues[k - drop] = m.phonemeValues[k];
        }
        for (std::int32_t k = m.phonemeCount - drop; k < m.phonemeCount; ++k) {
          std::memset(m.phonemes[k], 0, SynNoteMessage::kSymbolBytes);
        }
        m.phonemeCount = static_cast<std::uint8_t>(m.phonemeCount - drop);
        nucleus = 0;
      }
    }
  }
  if (!continued) {
    // f. The carried phonemes go in front (as many as fit the message).
    if (s[0] != '\0' && carriedCount > 0) {
      const std::int32_t room = SynNoteMessage::kMaxPhonemes - m.phonemeCount;
      const std::int32_t c = std::min(carriedCount, room);
      for (std::int32_t k = m.phonemeCount - 1; k >= 0; --k) {
        std::memcpy(m.phonemes[k + c], m.phonemes[k], SynNoteMessage::kSymbolBytes);
        m.phonemeValues[k + c] = m.phonemeValues[k];
      }
      for (std::int32_t k = 0; k < c; ++k) {
        std::memcpy(m.phonemes[k], saved.phonemes[carriedFrom + k], SynNoteMessage::kSymbolBytes);
        m.phonemeValues[k] = saved.phonemeValues[carriedFrom + k];
      }
      m.phonemeCount = static_cast<std::uint8_t>(m.phonemeCount + c);
      nucleus += c;
    }
    // g. The onset lead.
    if (settings[0] <= 1) {
      std::uint16_t lead = static_cast<std::uint16_t>(std::min<std::uint32_t>(controls[0], 0xFFFF));
      if (settings[0] == 1) {
        const std::int32_t frames = MeasureOnset(seq, w.onset, plan, m, nucleus, s);
        const double ms = frames * seq.engine.framePeriod * 1000.0;
        lead = static_cast<std::uint16_t>(std::min<double>(std::min<double>(ms, controls[1]), 0xFFFF));
      }
      // The start moves by the new lead less the lead last applied, each rounded to frames. The
      // control records from t up to the new start are then filled with this note's pitch and
      // level.
      const std::int64_t start = std::int64_t{m.startFrame} - MsToFramesRounded(seq, seq.pointDelayMs) +
                                 MsToFramesRounded(seq, lead);
      m.startFrame = static_cast<std::int32_t>(std::clamp<std::int64_t>(start, 0, INT32_MAX));
      seq.pointDelayMs = lead;
      for (std::int32_t f = std::max(t, 0); f <= m.startFrame; ++f) {
        tl.GetControl(f)[SynControlRecord::kPitch] = m.pitchCents;
        tl.GetControl(f)[SynControlRecord::kLevel] = m.dynamics;
      }
    }
  }

  // h. Phoneme check.
  if (!namesFit || !CSynSequencer::ValidatePhonemes(m, plan.dictionary) || m.phonemeCount == 0) {
    // Silence to the note's end (the decoder checked that it lies inside the window); not
    // the duration past the current end, which skipped notes would push ever further.
    seq.AdvanceFramesTo(static_cast<std::int32_t>(std::clamp<std::int64_t>(m.EndFrame(), 0, INT32_MAX)));
    plan.skipped = 1;
    return;
  }
  // The onset and the hold go after the timeline's end; a note that would write frames a
  // whole ring ahead of the step (over frames about to play) is skipped.
  {
    // The reach is the end frame plus the onset frames plus the duration. With capacity 512 and t
    // 1000, an end of 1010, onset 20 and duration 480 reach 1510, which is within 1511.
    const std::int64_t onsetFrames = continued ? 0 : std::max<std::int64_t>(std::int64_t{m.startFrame} - std::max(t, 0), 0);
    const std::int64_t reach = std::int64_t{tl.GetEndFrame()} + onsetFrames + std::max(m.durationFrames, 0);
    if (reach > std::int64_t{t} + tl.frameCapacity() - 1) {
      plan.skipped = 1;
      return;
    }
  }
  // The nucleus recorded here is what the next note-off releases from and what the next note-on
  // carries from.
  plan.sustainIndex = nucleus;
  plan.hasSustain = 1;

  // i. The onset from the sounding phoneme to the nucleus.
  if (!continued) {
    SynNotePlan& onset = w.onset;
    onset.Reset();
    onset.dictionary = plan.dictionary;
    onset.voiceBank = plan.voiceBank;
    onset.voiceProgram = plan.voiceProgram;
    // The onset runs from s (or silence) through the nucleus; with s "a", [n, k, o] and nucleus 2,
    // it gives a→n, n→k and k→o.
    for (std::int32_t k = 0; k <= nucleus && k < m.phonemeCount; ++k) {
      const char* from = k > 0 ? m.phonemes[k - 1] : (s[0] != '\0' ? s : sil);
      onset.InsertUnit(std::max(onset.unitCount, 0), SynArticulationRange{}, from, m.phonemes[k], 0, 0, 0);
    }
    ResolveArticulationsRealtime(seq, onset, 0, onset.unitCount);
    // The budget is the frames from t to the lead-adjusted start. An onset with only the nucleus
    // unit is split rather than fitted.
    const std::int32_t b = std::max(m.startFrame - std::max(t, 0), 0);
    const std::int32_t total = ChooseUnitsRealtime(seq, onset, b, m.pitchCents, m.dynamics, false);
    if (nucleus < 1 && onset.unitCount >= 1) {
      SplitSingle(onset, b);
    } else {
      FitPlan(seq, onset, b, total);
    }
    plan.placedUnits += PlacePlan(seq, onset);
  }

  // j. The hold.
  plan.unitCount = 0;
  plan.placedUnits += PlaceStationaryUnitsRealtime(seq, m.durationFrames, m.phonemes[nucleus], plan.voiceBank,
                                                   plan.voiceProgram);
  const std::int32_t e = tl.GetEndFrame();
  seq.lastEndFrame = e;
  // The contour is drawn from t to the new end. The contour message takes as many phonemes as both
  // arrays allow.
  if (seq.contour) {
    seq.contour->DrawNote(t, Segment(t, e, m.pitchCents, m.dynamics), seq.notePreset, true, true);
    SynContourMessage cm;
    cm.startFrame = static_cast<std::uint32_t>(std::max(m.startFrame, 0));
    cm.duration = static_cast<std::uint32_t>(std::max(m.durationFrames, 0));
    cm.pitch = m.pitchCents;
    for (std::int32_t k = 0; k < m.phonemeCount && k < SynContourMessage::kMaxPhonemes; ++k) {
      std::memcpy(cm.phonemes[k], m.phonemes[k], SynNoteMessage::kSymbolBytes);
    }
    const SynFrameRecord* mark = tl.NoteStartFrame();
    seq.contour->ShapeVoicedConsonant(cm, nucleus, sustainFrames, singer, mark != nullptr ? mark->note : nullptr,
                                      true);
  }

  // k. Saved for the next note-on.
  plan.skipped = 0;
  seq.realtimeState.flag = 0;
  w.savedMessage = m;
  seq.realtimeState.savedPlan = plan;
  w.savedFrame = t;
}

}  // namespace synseq
