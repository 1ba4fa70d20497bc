// CSynSequencer::RenderNote: one complete note of the score into database units on the
// timeline (normal mode). See syn_sequencer.h for the outline; the steps below follow the
// order in which the note is planned: voice, symbols, nucleus, join decision, onset and
// main plans, unit choice, segment lengths, placement, contour finish.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "contour/note_contour.h"
#include "sequencer/join_cost.h"
#include "sequencer/phoneme_classes.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/segment_targets.h"
#include "sequencer/syn_plan_accessors.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_choice.h"
#include "sequencer/unit_lookup.h"
#include "sequencer/unit_placement.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

using namespace synseq;

// Contour preset places read by the renderer.
constexpr int kOnsetLeadPlace = 20;   // maximum onset lead, seconds
constexpr int kClassWeightPlace = 33;  // class-weight base of the segment targets
// Gaps (seconds) below which the fit test may still join a note whose onset does not fit.
constexpr double kShortGapSeconds = 0.3;

void CopySymbol(char* to, const char* from) {
  std::strncpy(to, from != nullptr ? from : "", SynNotePlan::kNameBytes - 1);
  to[SynNotePlan::kNameBytes - 1] = '\0';
}

bool IsDash(const char* s) { return s[0] == '-' && s[1] == '\0'; }

// Sets transition k of a plan (names, marks) and clears its per-transition bytes.
void SetTransition(SynNotePlan& plan, std::int32_t k, const char* left, std::uint32_t leftMark, const char* right,
                   std::uint32_t rightMark) {
  CopySymbol(plan.leftPhoneme[k], left);
  CopySymbol(plan.rightPhoneme[k], right);
  plan.leftMark[k] = leftMark;
  plan.rightMark[k] = rightMark;
  plan.reversed[k] = 0;
  plan.unitAux[k] = 0;
  plan.articulationRange[k] = SynArticulationRange{};
}

// The join record of unit k of `plan`: recorded and allocated lengths of the halves that meet
// at its left boundary (the previous unit's right half, given by `leftUnit` and its
// allocated frames) and at its right boundary (the next unit of the plan, when it exists).
SynJoinRecord JoinOf(const SynNotePlan& plan, std::int32_t k, const SynUnitRecord* leftUnit, std::int32_t leftFrames) {
  SynJoinRecord j;
  const SynUnitRecord& u = plan.units[k];
  if (leftUnit != nullptr && leftUnit->part != nullptr && u.part != nullptr) {
    j.recordedLeft = UnitOuterLength(*leftUnit, 1) + UnitOuterLength(u, 0);
    j.allocatedLeft = leftFrames + SegmentFrames(plan, 2 * k);
  }
  if (k + 1 < plan.unitCount && u.part != nullptr && plan.units[k + 1].part != nullptr) {
    j.recordedRight = UnitOuterLength(u, 1) + UnitOuterLength(plan.units[k + 1], 0);
    j.allocatedRight = SegmentFrames(plan, 2 * k + 1) + SegmentFrames(plan, 2 * k + 2);
  }
  return j;
}

// Removes the first k transitions of a plan whose units are not chosen yet (names, marks,
// ranges and bytes move down).
void DropLeadingTransitions(SynNotePlan& plan, std::int32_t k) {
  const std::int32_t count = plan.unitCount;
  if (k <= 0 || k >= count) return;
  for (std::int32_t i = 0; i + k < count; ++i) plan.MoveTransition(i, i + k);
  for (std::int32_t i = count - k; i < count; ++i) plan.ClearTransition(i);
  plan.unitCount = count - k;
}

// Makes the timeline end no later than `begin`, the frame where a note planned on its own
// begins its onset, and never before `frame`, the frame being decoded. The onset's silence
// lead-in (segment 0) gives up frames first; then the notes that lie wholly after the cut
// are removed and the newest note is shortened to end there. Nothing changes when the
// timeline already ends at or before `begin`.
void CutOverrun(CSynTimeline& timeline, SynNotePlan& onset, std::int32_t begin, std::int32_t frame) {
  const std::int32_t overrun = timeline.GetEndFrame() - begin;
  if (overrun <= 0) return;
  const std::int32_t lead = std::clamp(SegmentFrames(onset, 0), 0, overrun);
  SegmentFrames(onset, 0) -= lead;
  const std::int32_t cut = std::max(begin + lead, frame);
  while (timeline.notes().count() > 0 && timeline.LastNote()->startFrame >= cut) timeline.PopBackNote();
  if (timeline.notes().count() > 0 && timeline.GetEndFrame() > cut) {
    timeline.SetLastNoteLength(cut - timeline.LastNote()->startFrame);
  }
}

}  // namespace

bool CSynSequencer::PlacePlanTransition(SynNotePlan& plan, std::int32_t k, const SynUnitRecord* leftUnit,
                                        std::int32_t leftFrames) {
  if (k < 0 || k >= plan.unitCount || plan.units[k].part == nullptr) return false;
  const bool ok = PlaceUnit(plan.units[k], plan.leftPhoneme[k], plan.rightPhoneme[k], SegmentFrames(plan, 2 * k),
                            SegmentFrames(plan, 2 * k + 1), plan.voiceBank, plan.voiceProgram,
                            JoinOf(plan, k, leftUnit, leftFrames), plan.leftMark[k], plan.rightMark[k],
                            plan.reversed[k]);
  if (ok) plan.placedUnits = std::max(plan.placedUnits, 0) + 1;
  return ok;
}

void CSynSequencer::RenderNote(std::int32_t frame, SynNoteMessage& cur, SynNoteMessage& prev) {
  if (timeline == nullptr) return;
  SynNotePlan& plan = CurrentPlan();
  SynNotePlan& prevPlan = OtherPlan();
  const std::int32_t noteEnd = static_cast<std::int32_t>(std::min<std::int64_t>(cur.EndFrame(), INT32_MAX));
  SynNotePlan& onset = onsetPlan;  // the consonants sung before the note's start
  onset.Reset();

  auto skip = [&]() {
    const std::int32_t n = noteEnd - timeline->GetEndFrame();
    if (n > 0) AdvanceFrames(n);
    plan.skipped = 1;
  };
  if (cur.phonemeCount == 0 || cur.phonemeCount > SynNoteMessage::kMaxPhonemes || cur.durationFrames < 1 ||
      cur.startFrame < 0) {
    skip();
    return;
  }

  // 1. Continuation marks: "-" first sings the previous syllable's last phoneme; later "-"
  // symbols are dropped.
  bool continuation = false;
  if (IsDash(cur.phonemes[0])) {
    continuation = true;
    if (prev.phonemeCount >= 1 && prev.phonemeCount <= SynNoteMessage::kMaxPhonemes) {
      std::memcpy(cur.phonemes[0], prev.phonemes[prev.phonemeCount - 1], SynNoteMessage::kSymbolBytes);
    }
  }
  for (std::int32_t i = 1; i < cur.phonemeCount;) {
    if (!IsDash(cur.phonemes[i])) {
      ++i;
      continue;
    }
    for (std::int32_t k = i; k + 1 < cur.phonemeCount; ++k) {
      std::memcpy(cur.phonemes[k], cur.phonemes[k + 1], SynNoteMessage::kSymbolBytes);
      cur.phonemeValues[k] = cur.phonemeValues[k + 1];
    }
    std::memset(cur.phonemes[cur.phonemeCount - 1], 0, SynNoteMessage::kSymbolBytes);
    --cur.phonemeCount;
  }

  // 2. Voice from curves 21 and 22 at the frame; a voice not yet loaded is loaded late.
  auto curveInt = [&](std::int32_t id) {
    const float v = timeline->GetCurveValue(id, frame);
    const std::int32_t i = std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -1.0f, 1.0e6f)) : 0;
    return i == -1 ? 0 : i;
  };
  const std::int32_t bank = curveInt(CurveVoiceBank);
  const std::int32_t program = curveInt(CurveVoiceProgram);
  plan.voiceBank = bank;
  plan.voiceProgram = program;
  CDBSinger* singer = FindVoice(bank, program);
  if (singer == nullptr && engine.voices != nullptr && bank >= 0 && bank <= 127 && program >= 0 && program <= 127) {
    singer = engine.voices->LoadUVoice(bank, program);
    if (singer != nullptr) BuildUnitTables();
  }
  if (singer == nullptr || singer->GetDictionary() == nullptr) {
    skip();
    return;
  }
  const CPhoneticDictionary* dict = singer->GetDictionary();
  plan.dictionary = dict;
  const bool voiceChanged = bank != prevPlan.voiceBank || program != prevPlan.voiceProgram;

  // 3. Note-start mark and suffixes.
  timeline->ArmNoteStartMark();
  plan.suffixStripped = cur.StripPhonemeSuffixes() ? 1 : 0;

  // 4, 5. Normalised symbols, every one known; a lone silence phoneme is a rest.
  const char* sil = dict->GetSilencePhonemeName();
  if (sil == nullptr || !cur.CanonicalizePhonemes(dict) || !ValidatePhonemes(cur, dict) ||
      (cur.phonemeCount == 1 && std::strcmp(cur.phonemes[0], sil) == 0)) {
    skip();
    return;
  }

  // 6. Nucleus.
  const std::int32_t nmin = MinStationaryFrames();
  const std::int32_t nrel = std::max(1, SecondsToFrames(timingParams[0], engine.framePeriod));
  const CChunkArray* stationary = GetStationaryArray(singer);
  const NucleusChoice nucleus = FindNucleusPhoneme(cur, stationary, dict, nmin);
  const std::int32_t nuc = nucleus.found ? std::min<std::int32_t>(nucleus.index, cur.phonemeCount - 1) : 0;
  plan.sustainIndex = nuc;
  plan.hasSustain = nucleus.found;
  const std::int32_t count = cur.phonemeCount;

  // 7. Join test.
  const std::int32_t prevEnd = lastEndFrame;
  const bool prevUsed = prevPlan.unitCount >= 0;
  const bool prevComplete = prev.IsComplete() && prevPlan.skipped == 0 && prevUsed;
  const bool candidate = prevComplete && std::int64_t{cur.startFrame} <= prev.EndFrame() + nrel;
  // A frame at or after the previous note's end leaves nothing of it to re-plan: such a note
  // is planned on its own.
  bool joined = candidate && !voiceChanged && frame < prevEnd;
  bool abandoned = false;
  std::int32_t start = cur.startFrame;
  std::int32_t end = noteEnd;
  const char* prevLast = prevComplete ? prev.phonemes[prev.phonemeCount - 1] : sil;
  const std::uint32_t prevLastMark = prevComplete ? prev.suffixMarks[prev.phonemeCount - 1] : 0u;

  // 8a. The note's contour (drawn once; the contour then holds it as its previous note).
  if (contour) {
    SynNoteSegment seg;
    seg.startFrame = static_cast<std::uint32_t>(start);
    seg.endFrame = static_cast<std::uint32_t>(end);
    seg.pitch = cur.pitchCents;
    seg.level = cur.dynamics;
    seg.accent = static_cast<std::uint32_t>(std::lround(std::clamp(cur.dynamics, 0.0f, 1.0f) * 127.0f));
    contour->DrawNote(frame, seg, notePreset, false, true);
  }
  const SynPresetRecord& preset = contour ? contour->CurrentPreset() : notePreset;
  const SynPresetRecord& prevPreset = contour ? contour->OtherPreset() : notePreset;
  const double leadSeconds = preset.Value(kOnsetLeadPlace) > 0.0 ? preset.Value(kOnsetLeadPlace) : 0.4;
  const std::int32_t lmax = static_cast<std::int32_t>(std::floor(leadSeconds / engine.framePeriod));
  const float classBase = static_cast<float>(preset.Value(kClassWeightPlace));
  const float prevClassBase = static_cast<float>(prevPreset.Value(kClassWeightPlace));
  const double period = engine.framePeriod;

  bool sustained = false;
  std::int32_t n = 0;
  std::int32_t h = 0;
  std::int32_t earliest = frame;
  std::int32_t C = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // 8c. A join with nothing to re-plan is abandoned. That includes a frame inside the
    // previous note's last transitions, after the start of every one of them (no transition
    // to re-plan, -1): the note is then sung on its own after the previous release.
    if (joined) {
      const SynReplanPoint rp = FindReplanPoint(frame, prev, prevPlan, *timeline, nmin);
      if (rp.firstTransition < 0 || rp.firstTransition >= prevPlan.unitCount ||
          (prevPlan.planFlagB != 0 && rp.removeCount == 0)) {
        abandoned = true;
        continuation = false;
        joined = false;
      }
    }
    // 8b. Main transitions: into the nucleus, through the coda, into silence.
    n = count - nuc + 1;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t li = nuc + k - 1;
      const char* left = li >= 0 ? cur.phonemes[li] : (joined ? prevLast : sil);
      const std::uint32_t lm = li >= 0 ? cur.suffixMarks[li] : (joined ? prevLastMark : 0u);
      const std::int32_t ri = nuc + k;
      const char* right = ri < count ? cur.phonemes[ri] : sil;
      const std::uint32_t rm = ri < count ? cur.suffixMarks[ri] : 0u;
      SetTransition(plan, k, left, lm, right, rm);
    }
    plan.unitCount = n;
    plan.planFlagB = 0;
    // 8d. A continuation of the same nucleus holds it on.
    sustained = false;
    if (continuation && joined && std::strcmp(cur.phonemes[0], prevLast) == 0 &&
        FindUnit(kNormalUnits, cur.phonemes[0], stationary, dict, true, nmin) != nullptr) {
      sustained = true;
      plan.planFlagB = 1;
      MergeSustainedTransitions(plan, 0, plan.unitCount);
      n = plan.unitCount;
    }
    // 8e. Units of the note's transitions.
    const SynResolveResult rr = ResolveArticulations(plan, 0, n, true, 0);
    plan.planFlagA = rr.lastKept;
    // A missing transition into the nucleus becomes [Sil nucleus] with a release of the
    // phoneme before it inserted ahead; that release belongs to the onset (or to the
    // previous note when joined), whose own resolution inserts it too. The note's plan
    // starts with the transition that enters the nucleus.
    if (!sustained) {
      for (std::int32_t k = 1; k < plan.unitCount; ++k) {
        if (std::strcmp(plan.rightPhoneme[k], cur.phonemes[nuc]) == 0 &&
            std::strcmp(plan.rightPhoneme[0], cur.phonemes[nuc]) != 0) {
          DropLeadingTransitions(plan, k);
          break;
        }
      }
    }
    n = plan.unitCount;
    if ((rr.firstKept == 0 && !sustained) ||
        (continuation && (!nucleus.found || !joined || prevPlan.hasSustain == 0))) {
      skip();
      return;
    }
    if (joined) break;

    // 8f. The onset plan: silence into the first phoneme, on to the nucleus.
    onset.Reset();
    onset.dictionary = dict;
    onset.voiceBank = bank;
    onset.voiceProgram = program;
    for (std::int32_t k = 0; k <= nuc; ++k) {
      SetTransition(onset, k, k == 0 ? sil : cur.phonemes[k - 1], k == 0 ? 0u : cur.suffixMarks[k - 1],
                    cur.phonemes[k], cur.suffixMarks[k]);
    }
    onset.unitCount = nuc + 1;
    if (continuation) MergeSustainedTransitions(onset, 0, onset.unitCount);
    ResolveArticulations(onset, 0, onset.unitCount, true, 0);
    h = onset.unitCount;
    if (abandoned && h <= 0) {
      skip();
      return;
    }
    std::int32_t lower = prevUsed ? prevEnd : 0;
    lower = std::max(lower, start - lmax);
    earliest = std::max(frame, lower);
    if (voiceChanged) {
      start = std::max(start, earliest);
      end = std::max(end, start);
    }
    if (!ChooseUnits(earliest, start, end, onset, plan, 0, plan.planFlagA != 0, false, plan.hasSustain != 0, true,
                     false, nmin)) {
      skip();
      return;
    }
    if (nuc > 0) {
      SetSegmentTargets(onset, 1.0f, 1, cur.velocity);
    } else {
      SetSegmentTargets(onset, 1.0f, -1, 0.5f);
    }

    // 8g. Do the onset consonants fit before the start?
    C = SumAvailable(onset, 1, 2 * h - 1);
    const double gapSeconds = (static_cast<double>(start) - prevEnd) * period;
    const bool fits = C <= start - std::max(prevEnd, frame) || abandoned || gapSeconds >= leadSeconds ||
                      (gapSeconds >= kShortGapSeconds && h - 1 < 3) ||
                      frame * period >= prevEnd * period - kShortGapSeconds;
    if (fits || !prevComplete || frame >= prevEnd || pass == 1) break;
    joined = true;  // the consonants do not fit: sing them at the end of the previous note
  }

  std::int32_t R = 0;
  if (!joined) {
    // 9a. Onset start: after the previous note's release, within the lead, not before the frame.
    std::int32_t s0 = std::max(earliest, start - C);
    while (timeline->notes().count() > 0 && timeline->LastNote()->HasNoUnit()) {
      timeline->PopBackNote();
    }
    std::int32_t tail = 0;
    if (timeline->GetEndFrame() > prevEnd && timeline->notes().count() > 0) {
      const SynTimelineNote& last = *timeline->LastNote();
      tail = last.endFrame - last.leftSegmentFrames - last.startFrame;
    }
    s0 = std::max(std::min(std::max(prevEnd + tail, s0), start), frame);
    s0 = std::max(s0, start - lmax);
    if (voiceChanged) {
      start = std::max(start, s0);
      end = std::max(end, start);
    }
    // 9b. Onset lengths.
    AllocateSegments(start - s0, onset, 1, 2 * h - 1, nmin, false, true);
    CheckUnitJoins(onset);
    // 9c. The gap between the previous release and the onset.
    const std::int32_t G = start - prevEnd - SumAllocated(onset, 1, 2 * h - 1) - (abandoned ? 0 : tail);
    const std::int32_t pc = prevPlan.unitCount;
    const bool shared = prevComplete && prevPlan.planFlagA != 0 && frame < prevEnd && pc > 0 &&
                        prevPlan.units[pc - 1].part != nullptr && timeline->notes().count() > 0 &&
                        timeline->LastNote()->unitRecord.part == prevPlan.units[pc - 1].part;
    const GapShare gs = ShareGap(G, shared, shared ? UnitOuterLength(prevPlan.units[pc - 1], 1) : 0,
                                 onset.units[0].part ? UnitOuterLength(onset.units[0], 0) : 0);
    if (shared) {
      SegmentFrames(prevPlan, 2 * pc - 1) = gs.release;
      timeline->PopBackNote();
      --prevPlan.placedUnits;
      const SynUnitRecord* before = pc >= 2 ? &prevPlan.units[pc - 2] : nullptr;
      PlacePlanTransition(prevPlan, pc - 1, before, pc >= 2 ? SegmentFrames(prevPlan, 2 * pc - 3) : 0);
    }
    SegmentFrames(onset, 0) = gs.onset;
    // 9d. Main lengths; the spare frames hold the nucleus.
    SetSegmentTargets(plan, classBase, -1, 0.5f);
    R = AllocateSegments(end - start, plan, 1, plan.planFlagA ? 2 * n - 1 : 2 * n, nmin, plan.hasSustain != 0, false)
            .spare;
    CheckUnitJoins(plan);
    if (plan.planFlagA && plan.units[n - 1].part != nullptr) {
      SegmentFrames(plan, 2 * n - 1) = std::min(nrel, UnitOuterLength(plan.units[n - 1], 1));
    }
    // The timeline may end past the frame where this onset begins: the last release placed
    // was sized for the silence after its own note, and when it could not be re-sized above
    // (its note was followed by a skipped note, or is already playing) this note starts
    // before that release has ended. Units are appended at the timeline's end, so the
    // overrun would delay this note and, carried on, every later note. It is taken first
    // from the onset's silence lead-in, then cut off the timeline's end.
    CutOverrun(*timeline, onset, start - SumAllocated(onset, 0, 2 * h - 1), frame);
    // 9e. Silence up to the onset.
    const std::int32_t F = start - SumAllocated(onset, 0, 2 * h - 1) - timeline->GetEndFrame();
    if (F > 0) AdvanceFrames(F);
    // 9f, 9g. Onset units, then the transition into the nucleus.
    onset.placedUnits = 0;
    for (std::int32_t k = 0; k + 1 < h; ++k) {
      PlacePlanTransition(onset, k, k > 0 ? &onset.units[k - 1] : nullptr, k > 0 ? SegmentFrames(onset, 2 * k - 1) : 0);
    }
    SegmentFrames(plan, 0) = SegmentFrames(onset, 2 * h - 2);
    plan.placedUnits = 0;
    PlacePlanTransition(plan, 0, h >= 2 ? &onset.units[h - 2] : nullptr, h >= 2 ? SegmentFrames(onset, 2 * h - 3) : 0);
  } else {
    // 10a. What of the previous note is taken back.
    const SynReplanPoint rp = FindReplanPoint(frame, prev, prevPlan, *timeline, nmin);
    const std::int32_t pc0 = prevPlan.unitCount;
    const std::int32_t t0 = rp.firstTransition;
    const std::int32_t s0 = rp.firstSegment;
    if (t0 >= pc0 && !(pc0 == 1 && prevPlan.planFlagA == 0)) {
      skip();
      return;
    }
    // 10b. The previous plan extended towards the new nucleus.
    const std::int32_t i = pc0 - 1;
    const bool lastIsSilence = std::strcmp(prevPlan.rightPhoneme[i], sil) == 0;
    const bool lastIsNucleus = std::strcmp(prevPlan.rightPhoneme[i], cur.phonemes[nuc]) == 0;
    std::int32_t pc = pc0;
    std::int32_t firstNew = pc0;
    if (prevPlan.planFlagA) {
      CopySymbol(prevPlan.rightPhoneme[i], cur.phonemes[0]);
      prevPlan.rightMark[i] = cur.suffixMarks[0];
      firstNew = i;
    } else if (pc < SynNotePlan::kMaxUnits) {
      SetTransition(prevPlan, pc, prevPlan.rightPhoneme[i], prevPlan.rightMark[i], cur.phonemes[0], cur.suffixMarks[0]);
      ++pc;
    }
    for (std::int32_t k = 1; k <= nuc && pc < SynNotePlan::kMaxUnits; ++k, ++pc) {
      SetTransition(prevPlan, pc, cur.phonemes[k - 1], cur.suffixMarks[k - 1], cur.phonemes[k], cur.suffixMarks[k]);
    }
    const bool appended = pc > pc0;
    prevPlan.unitCount = pc;
    std::int32_t replan = pc - firstNew;
    if (continuation && sustained) {
      replan -= MergeSustainedTransitions(prevPlan, firstNew, pc);
      pc = prevPlan.unitCount;
    }
    if (replan > 0) {
      ResolveArticulations(prevPlan, firstNew, pc, true, 0);
      pc = prevPlan.unitCount;
    }
    // 10c. Units of the previous plan's tail and of this note together.
    const std::int32_t restart = prev.startFrame + rp.restartOffset;
    std::int32_t j = restart;
    if (s0 == 2 * t0 - 1 && s0 >= 0) j += std::min(SegmentFrames(prevPlan, s0), SegmentUsed(prevPlan, s0));
    j = std::min(j, start);
    if (!ChooseUnits(j, start, end, prevPlan, plan, std::min(t0, pc), plan.planFlagA != 0,
                     rp.ok != 0 && prevPlan.hasSustain != 0, plan.hasSustain != 0, false, false, nmin)) {
      skip();
      return;
    }
    std::int32_t side = -1;
    if (!lastIsSilence) {
      side = lastIsNucleus ? -1 : 2 * i + 1;
    } else if (appended) {
      if (i + 1 < pc && std::strcmp(prevPlan.leftPhoneme[i + 1], sil) != 0) {
        side = 2 * i + 2;
      } else if (i + 1 < pc && std::strcmp(prevPlan.rightPhoneme[i + 1], cur.phonemes[nuc]) != 0) {
        side = 2 * i + 3;
      }
    }
    const std::int32_t prevSegEnd = sustained ? 2 * pc : 2 * pc - 1;
    if (side == prevSegEnd - 1) side = -1;
    SetSegmentTargets(prevPlan, prevClassBase, side, cur.velocity);
    std::int32_t Rp = 0;
    if (continuation && s0 == 0 && prevSegEnd == 0) {
      Rp = start - restart;
    } else {
      Rp = AllocateSegments(start - restart, prevPlan, s0, prevSegEnd, nmin,
                            rp.ok != 0 && prevPlan.hasSustain != 0, false)
               .spare;
    }
    // 10d. This note's lengths.
    SetSegmentTargets(plan, classBase, -1, 0.5f);
    R = AllocateSegments(end - start, plan, sustained ? 0 : 1, plan.planFlagA ? 2 * n - 1 : 2 * n, nmin,
                         plan.hasSustain != 0, false)
            .spare;
    // A continued note holds its nucleus on: the nucleus half of the unit after it (segment 2)
    // is cut back to where that unit's second half begins in its recording, and the frames
    // cut off go to the held nucleus.
    if (continuation && n > 1 && cur.durationFrames > nmin && R > 0) R += CutSegmentToSecondHalf(plan, 2);
    if (plan.planFlagA && plan.units[n - 1].part != nullptr) {
      SegmentFrames(plan, 2 * n - 1) = std::min(nrel, UnitOuterLength(plan.units[n - 1], 1));
    }
    // 10e. Take back the previous note's tail.
    for (std::uint32_t r = 0; r < rp.removeCount && timeline->notes().count() > 0; ++r) {
      timeline->PopBackNote();
      --prevPlan.placedUnits;
    }
    if (rp.cutLength != -1) timeline->SetLastNoteLength(rp.cutLength);
    // 10f. The previous plan again from its first re-sized transition.
    const std::int32_t from = s0 / 2;
    if (from == 0 && prevPlan.planFlagB == 0) PlacePlanTransition(prevPlan, 0, nullptr, 0);
    if (Rp > 0 && prevPlan.sustainIndex >= 0 && prevPlan.sustainIndex < prev.phonemeCount) {
      prevPlan.placedUnits += PlaceStationaryUnits(Rp, prev.phonemes[prevPlan.sustainIndex], nmin, rp.inside != 0,
                                                   frame, prevPlan.voiceBank, prevPlan.voiceProgram,
                                                   prev.suffixMarks[prevPlan.sustainIndex]);
    }
    const std::int32_t last = sustained ? pc - 1 : pc - 2;
    for (std::int32_t k = prevPlan.planFlagB ? from : std::max(from, 1); k <= last; ++k) {
      if (k == pc - 2) timeline->ArmNoteStartMark();
      PlacePlanTransition(prevPlan, k, &prevPlan.units[k - 1 >= 0 ? k - 1 : 0], k >= 1 ? SegmentFrames(prevPlan, 2 * k - 1) : 0);
    }
    // 10g. The consonant-to-nucleus transition, shared with the previous plan.
    plan.placedUnits = 0;
    if (!sustained && pc >= 1) {
      SegmentFrames(plan, 0) = SegmentFrames(prevPlan, 2 * (pc - 1));
      SegmentScale(plan, 0) = SegmentScale(prevPlan, 2 * (pc - 1));
      if (PlacePlanTransition(plan, 0, pc >= 2 ? &prevPlan.units[pc - 2] : nullptr,
                              pc >= 2 ? SegmentFrames(prevPlan, 2 * pc - 3) : 0)) {
        ++prevPlan.placedUnits;
      }
    }
  }

  // 9h, 9i (and the same for a joined note): the held nucleus, then the coda and release.
  if (R > 0) {
    plan.placedUnits += PlaceStationaryUnits(R, cur.phonemes[nuc], nmin, false, frame, bank, program,
                                             cur.suffixMarks[nuc]);
  }
  for (std::int32_t k = sustained ? 0 : 1; k < n; ++k) {
    PlacePlanTransition(plan, k, k >= 1 ? &plan.units[k - 1] : nullptr, k >= 1 ? SegmentFrames(plan, 2 * k - 1) : 0);
  }

  // 11. Finish: voiced consonant bends, unit fades and links from the frame.
  if (contour) {
    SynContourMessage m;
    m.startFrame = static_cast<std::uint32_t>(cur.startFrame);
    m.duration = static_cast<std::uint32_t>(cur.durationFrames);
    m.pitch = cur.pitchCents;
    for (std::int32_t k = 0; k < count && k < SynContourMessage::kMaxPhonemes; ++k) {
      std::memcpy(m.phonemes[k], cur.phonemes[k], 16);
    }
    const SynFrameRecord* mark = timeline->NoteStartFrame();
    const SynTimelineNote* note = mark != nullptr ? mark->note : nullptr;
    contour->ShapeVoicedConsonant(m, count, nrel, singer, note, true);
  }
  WriteUnitFades(frame);
  LinkUnitNotes(frame);
  plan.skipped = 0;
  lastEndFrame = noteEnd;
}
