// The score compiler (see score_compiler.h).
#include "sequencer/score_compiler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "sequencer/articulation_index.h"
#include "sequencer/phoneme_classes.h"
#include "sequencer/syn_score_values.h"
#include "sequencer/syn_note_message.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/synthesis_dump.h"
#include "sequencer/unit_lookup.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

// Score symbols are cut to at most this many characters, so a phoneme name with no terminator
// inside the first 16 bytes is still read safely, and a longer one is truncated.
constexpr std::int32_t kSymbolLimit = 16;  // characters copied from a score symbol
// The lower clamp for both a unit's pitch key and an event's mean pitch in the cost functions, so
// a very low or -FLT_MAX mean still gives a finite distance.
constexpr float kPitchFloor = -120000.0f;

// strnlen stops at kSymbolLimit, so the terminator is not needed within the first 16 bytes.
std::string BoundedSymbol(const char* s) { return std::string(s, strnlen(s, kSymbolLimit)); }

std::int32_t Round(double x) { return CSynTimeline::RoundToInt(x); }

// Length of a region's steady (inner) range, e.g. steadyFirst 10 and steadyEnd 25 give 15; a null
// region counts 0, so a missing side adds nothing to the junction sums below.
std::int32_t Inner(const PartRegionEntry* r) {
  return r ? static_cast<std::int32_t>(r->steadyEnd) - static_cast<std::int32_t>(r->steadyFirst) : 0;
}
// Length of the whole (outer) range of a region; 0 for null, like Inner.
std::int32_t Outer(const PartRegionEntry* r) {
  return r ? static_cast<std::int32_t>(r->end) - static_cast<std::int32_t>(r->first) : 0;
}

// Null when the unit has no part, when regionIndex holds the all-ones value, or when the index is
// past the part's region table.
const PartRegionEntry* Region(const SynUnitRecord& u, std::uint32_t index) {
  if (u.part == nullptr || u.regionIndex == 0xFFFFFFFFu) return nullptr;
  if (index >= u.part->regions.size()) return nullptr;
  return &u.part->regions[index];
}
// Each region index owns two neighbouring entries, 2i and 2i+1: normally the head is the first and
// the tail the second, and a reversed event swaps them. For regionIndex 3 the head is entry 6 and
// the tail 7; reversed, the head is 7 and the tail 6.
const PartRegionEntry* HeadOf(const SynUnitRecord& u, bool reversed) {
  return Region(u, 2 * u.regionIndex + (reversed ? 1u : 0u));
}
const PartRegionEntry* TailOf(const SynUnitRecord& u, bool reversed) {
  return Region(u, 2 * u.regionIndex + (reversed ? 0u : 1u));
}

}  // namespace

SynScoreCompiler::SynScoreCompiler(CSynSequencer& sequencer) : seq_(sequencer) {}

// The score's end in seconds: the latest of the last note's end, the last point's time and the
// last voice change, each plus the offset. Only the last entry of each array is read, non-finite
// values count as 0, and the result is never below 0.
float SynScoreCompiler::ScoreDuration(const SynScoreRecord& s) {
  auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  double d = 0.0;
  const double off = finite(s.offset);
  if (s.noteCount > 0 && s.notes != nullptr) {
    const SynScoreNote& n = s.notes[s.noteCount - 1];
    d = std::max(d, off + finite(n.start) + finite(n.duration));
  }
  if (s.pointCount > 0 && s.points != nullptr) d = std::max(d, off + finite(s.points[s.pointCount - 1].time));
  if (s.voiceCount > 0 && s.voices != nullptr) d = std::max(d, off + finite(s.voices[s.voiceCount - 1].time));
  return static_cast<float>(d);
}

// Absolute frame of a score time: the offset is added first, then seconds become blocks of
// blockSize samples. With 44100 Hz and blocks of 441, 1.5 s at offset 0 gives frame 150.
std::int32_t SynScoreCompiler::FrameOf(double seconds) const {
  return Round((static_cast<double>(offset_) + seconds) * seq_.engine.sampleRate / seq_.engine.blockSize);
}

// Frame count of a length in seconds, without the score offset.
std::int32_t SynScoreCompiler::FramesOf(double seconds) const {
  return Round(seconds * seq_.engine.sampleRate / seq_.engine.blockSize);
}

// The compiled span: 30.1 s of frames, capped by the timeline's frame capacity when that capacity
// is known (above 0). At 100 frames per second this is 3010.
std::int32_t SynScoreCompiler::Limit() const {
  const std::int32_t limit = FramesOf(30.1);
  const std::int32_t capacity = seq_.timeline != nullptr ? seq_.timeline->frameCapacity() : 0;
  return capacity > 0 ? std::min(limit, capacity) : limit;
}

// --- Control values and voices ------------------------------------------------------------

namespace {

// Fills control value `index` from the points of `kind` as a step function up to `limit`.
template <typename ValueOf>
void CompileControl(CSynTimeline& tl, const SynScoreRecord& s, std::uint32_t kind, int index, float initial,
                    std::int32_t limitAll, std::int32_t limit, ValueOf valueOf,
                    const SynScoreCompiler& compiler) {
  // Builds a step function: frames before the first matching point get `initial`, and each later
  // value holds from its point's frame until the next point's frame. Points of another kind or
  // with non-finite time or value are ignored.
  if (s.pointCount <= 0 || s.points == nullptr) return;
  std::int32_t from = 0;
  float value = initial;
  // Writes the current value into [max(from, 0), to); nothing is written when `to` is not above
  // `from`.
  auto fill = [&](std::int32_t to) {
    for (std::int32_t f = std::max(from, 0); f < to; ++f) tl.GetControl(f)[index] = value;
  };
  for (std::int32_t i = 0; i < s.pointCount; ++i) {
    const SynScorePoint& p = s.points[i];
    if (p.kind != kind || !std::isfinite(p.time) || !std::isfinite(p.value)) continue;
    const std::int32_t frame = compiler.FrameOf(p.time);
    // A point beyond the whole timeline ends the compilation: the current value is held up to the
    // smaller of the two limits, and every later point is ignored.
    if (frame > limitAll) {
      fill(std::min(limitAll, limit));
      return;
    }
    fill(std::min(frame, limit));
    // `from` never moves back, so a point earlier than one already seen fills nothing itself and
    // only changes the value for the frames that follow.
    from = std::max(from, frame);
    value = valueOf(p.value);
  }
  // The last value is held to the score's own limit.
  fill(limit);
}

}  // namespace

void SynScoreCompiler::CompileScorePitch(const SynScoreRecord& s) {
  // Only up to the score's end plus 0.1 s, and never past Limit; frames after that keep what Reset
  // left in them.
  const std::int32_t limit = std::min(Limit(), FramesOf(static_cast<double>(ScoreDuration(s)) + 0.1));
  // Pitch points are stored shifted down by 6900; frames before the first pitch point get 0.
  CompileControl(*seq_.timeline, s, kScorePointPitch, SynControlRecord::kPitch, 0.0f, Limit(), limit,
                 [](float v) { return v - 6900.0f; }, *this);
}

void SynScoreCompiler::CompileScoreLevel(const SynScoreRecord& s) {
  // Level is compiled over the same span as pitch, starting from 0.6 before the first level point.
  const std::int32_t limit = std::min(Limit(), FramesOf(static_cast<double>(ScoreDuration(s)) + 0.1));
  CompileControl(*seq_.timeline, s, kScorePointLevel, SynControlRecord::kLevel, 0.6f, Limit(), limit,
                 [](float v) {
                   // The point's value is truncated and clamped to [0, 32767] before SynVal15:
                   // 40000 gives 32767 and -5 gives 0.
                   const float t = std::trunc(v);
                   return SynVal15(t <= 0.0f ? 0u : static_cast<std::uint32_t>(std::min(t, 32767.0f)));
                 },
                 *this);
}

// Each voice change with a finite time sets the bank and program curves at its frame; the first
// change beyond Limit ends the loop, so changes after it in the array are never set.
void SynScoreCompiler::CompileScoreVoices(const SynScoreRecord& s) {
  if (s.voiceCount <= 0 || s.voices == nullptr) return;
  for (std::int32_t i = 0; i < s.voiceCount; ++i) {
    const SynScoreVoice& v = s.voices[i];
    if (!std::isfinite(v.time)) continue;
    const std::int32_t frame = FrameOf(v.time);
    if (frame > Limit()) break;
    seq_.timeline->SetCurvePoint(CurveVoiceBank, frame, static_cast<float>(v.bank));
    seq_.timeline->SetCurvePoint(CurveVoiceProgram, frame, static_cast<float>(v.program));
  }
}

// --- Stage 1: events from the notes -------------------------------------------------------

std::string SynScoreCompiler::Silence(const ScoreNoteEvent& e) const {
  // The dictionary's silence phoneme, or "Sil" when the event has no dictionary.
  return e.dictionary != nullptr ? std::string(e.dictionary->GetSilencePhonemeName()) : std::string("Sil");
}

// Turns the notes into junction events: each kept note becomes an event from the previous kept
// note's phoneme (silence for the first) to its own, and one more 1-frame event leads from the
// last phoneme into silence.
void SynScoreCompiler::BuildScoreEvents(const SynScoreRecord& s) {
  events_.clear();
  if (s.noteCount <= 0 || s.notes == nullptr) return;
  struct Kept {
    std::int32_t start, frames;
    std::string phoneme;
    std::int32_t bank, program;
    CDBSinger* singer;
  };
  // The notes are copied, so the score itself is not touched; non-finite notes are removed, and
  // the stable sort keeps notes with equal starts in score order.
  std::vector<SynScoreNote> notes(s.notes, s.notes + s.noteCount);
  notes.erase(std::remove_if(notes.begin(), notes.end(),
                             [](const SynScoreNote& n) { return !std::isfinite(n.start) || !std::isfinite(n.duration); }),
              notes.end());
  std::stable_sort(notes.begin(), notes.end(),
                   [](const SynScoreNote& a, const SynScoreNote& b) { return a.start < b.start; });
  // The first note that would end after 30 s ends the loop; no later note in start order is looked
  // at.
  const std::int32_t stop = FramesOf(30.0);
  std::vector<Kept> kept;
  for (const SynScoreNote& n : notes) {
    std::int32_t start = FrameOf(n.start);
    std::int32_t frames = FramesOf(n.duration);
    // Notes shorter than 2 frames are skipped.
    if (frames < 2) continue;
    if (std::int64_t{start} + frames > stop) break;
    // A note starting more than the whole timeline before frame 0 can never be sung; it is
    // dropped here so that no junction spans billions of frames.
    if (start < -Limit()) continue;
    // A note overlapping the previous kept note is moved to its end and shortened by the overlap:
    // with the previous note on 100..150, a note at 140 of 30 frames becomes 150 with 20 frames. A
    // note wholly inside the previous one is dropped.
    if (!kept.empty()) {
      const Kept& p = kept.back();
      const std::int64_t prevEnd = std::int64_t{p.start} + p.frames;
      if (start < prevEnd) {
        const std::int64_t overlap = prevEnd - start;
        if (overlap >= frames) continue;
        start = static_cast<std::int32_t>(prevEnd);
        frames -= static_cast<std::int32_t>(overlap);
      }
    }
    // Bank and program are read at the note's (possibly moved) start frame; a curve value of -1 is
    // taken as 0.
    std::int32_t bank = static_cast<std::int32_t>(seq_.timeline->GetCurveValue(CurveVoiceBank, start));
    std::int32_t program = static_cast<std::int32_t>(seq_.timeline->GetCurveValue(CurveVoiceProgram, start));
    if (bank == -1) bank = 0;
    if (program == -1) program = 0;
    CDBSinger* singer = seq_.FindVoice(bank, program);
    // A voice not yet known is loaded only when bank and program lie in 0..127 and the engine has
    // a voice set; the unit tables are rebuilt after a load.
    if (singer == nullptr && seq_.engine.voices != nullptr && bank >= 0 && bank <= 127 && program >= 0 &&
        program <= 127) {
      singer = seq_.engine.voices->LoadUVoice(bank, program);
      if (singer != nullptr) {
        seq_.BuildUnitTables();
        // A loaded singer may be shared: its index, which other plans' ranges point into, is
        // built once and never rebuilt.
        EnsureArticulationIndex(singer);
      }
    }
    // A note without a singer is dropped, so the next kept note's left phoneme is the last kept
    // note's phoneme.
    if (singer == nullptr) continue;
    kept.push_back(Kept{start, frames, BoundedSymbol(n.phoneme), bank, program, singer});
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Kept& k = kept[i];
    ScoreNoteEvent e;
    e.singer = k.singer;
    e.dictionary = k.singer->GetDictionary();
    e.bank = k.bank;
    e.program = k.program;
    // Event i joins kept note i-1's phoneme to note i's; the first starts from silence of its own
    // singer.
    e.left = i == 0 ? Silence(e) : kept[i - 1].phoneme;
    e.right = k.phoneme;
    e.start = k.start;
    e.frames = k.frames;
    events_.push_back(e);
  }
  if (!kept.empty()) {
    // The closing event copies the last event's voice and starts where the last note ends.
    ScoreNoteEvent e = events_.back();
    e.left = kept.back().phoneme;
    e.right = Silence(e);
    e.start = kept.back().start + kept.back().frames;
    e.frames = 1;
    events_.push_back(e);
  }
  CSynTimeline& tl = *seq_.timeline;
  // Means over the event's frames that lie on the compiled timeline [0, L): a note far
  // before frame 0 cannot make this loop run for billions of frames.
  for (ScoreNoteEvent& e : events_) {
    // An event wholly outside [0, Limit) gets no mean here and keeps the default values of
    // meanPitch and meanLevel.
    const std::int64_t first = std::max<std::int64_t>(e.start, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{e.start} + e.frames, Limit());
    if (end <= first) continue;
    double pitch = 0.0, level = 0.0;
    for (std::int64_t f = first; f < end; ++f) {
      pitch += tl.GetControl(static_cast<std::int32_t>(f))[SynControlRecord::kPitch];
      level += tl.GetControl(static_cast<std::int32_t>(f))[SynControlRecord::kLevel];
    }
    const double n = static_cast<double>(end - first);
    // The clamp at -FLT_MAX keeps an infinite negative sum out of meanPitch.
    e.meanPitch = static_cast<float>(std::max(pitch / n, -static_cast<double>(FLT_MAX)));
    e.meanLevel = static_cast<float>(level / n);
  }
}

// --- Stages 2 to 5 ------------------------------------------------------------------------

void SynScoreCompiler::InsertScoreSilences() {
  // Gap tolerance in frames from timing parameter 2. A gap longer than it after an event gets a
  // 1-frame event into silence at the earlier end, and the next event then starts from silence:
  // with g 5, an event ending at 100 and the next starting at 110 gets one at 100.
  const std::int32_t g = Round(seq_.timingParams[2] / seq_.engine.framePeriod);
  for (std::size_t i = 1; i < events_.size(); ++i) {
    const ScoreNoteEvent& p = events_[i - 1];
    const std::int64_t prevEnd = std::int64_t{p.start} + p.frames;
    if (events_[i].start > prevEnd + g) {
      ScoreNoteEvent s = p;
      s.left = p.right;
      s.right = Silence(p);
      s.start = static_cast<std::int32_t>(prevEnd);
      s.frames = 1;
      events_[i].left = Silence(events_[i]);
      events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(i), s);
      // Skips the inserted event, so each check is made between events that were already in the
      // list.
      ++i;
    }
  }
}

void SynScoreCompiler::StripScoreSuffixes() {
  // The same cut as a note message's symbols get.
  auto strip = [](std::string& name, std::int32_t& mark) {
    // The same suffix cut as note messages; the mark becomes 1 only when something was cut off.
    const std::size_t cut = SynNoteMessage::PhonemeSuffixStart(name.data(), name.size());
    mark = cut < name.size() ? 1 : 0;
    name.resize(cut);
  };
  for (ScoreNoteEvent& e : events_) {
    strip(e.left, e.leftMark);
    strip(e.right, e.rightMark);
  }
}

// Unknown phonemes become silence, and an unknown right phoneme also shrinks the event to 1 frame;
// an event left as silence to silence is dropped.
void SynScoreCompiler::ValidateScorePhonemes() {
  std::vector<ScoreNoteEvent> kept;
  for (ScoreNoteEvent& e : events_) {
    const std::string sil = Silence(e);
    if (!synseq::HasPhoneme(e.left.c_str(), e.dictionary)) e.left = sil;
    if (!synseq::HasPhoneme(e.right.c_str(), e.dictionary)) {
      e.right = sil;
      e.frames = 1;
    }
    if (e.left == sil && e.right == sil) continue;
    // Whether the right phoneme has a stationary unit long enough for the sequencer's minimum; the
    // junction cost and the same-phoneme split use this to allow a stationary fill.
    e.hasNormalUnit = static_cast<std::uint8_t>(synseq::HasNormalUnit(
        e.right.c_str(), synseq::GetStationaryArray(e.singer), e.dictionary, seq_.MinStationaryFrames()));
    kept.push_back(std::move(e));
  }
  events_ = std::move(kept);
}

SynArticulationRange SynScoreCompiler::Find(const ScoreNoteEvent& e, const std::string& a,
                                            const std::string& b) const {
  // Without an articulation index for the singer every lookup yields an empty range.
  const SynArticulationIndex* index = GetArticulationIndex(e.singer);
  if (index == nullptr) return SynArticulationRange{};
  return FindArticulation(*index, a, b);
}

void SynScoreCompiler::ResolveScoreArticulations() {
  for (std::size_t i = 0; i < events_.size(); ++i) {
    ScoreNoteEvent& e = events_[i];
    // First the exact pair is tried.
    e.range = Find(e, e.left, e.right);
    if (!e.range.IsEmpty()) continue;
    const std::string sil = Silence(e);
    // An event into silence falls back to the reversed recording of silence to its left phoneme.
    if (e.right == sil) {
      const SynArticulationRange r = Find(e, sil, e.left);
      if (!r.IsEmpty()) {
        e.range = r;
        e.reversed = 1;
      }
      continue;
    }
    // Otherwise only an event after another, and not already starting from silence, can be split
    // through silence.
    if (e.left == sil || i == 0) continue;
    const SynArticulationRange fromSilLeft = Find(e, sil, e.left);
    const SynArticulationRange fromSilRight = Find(e, sil, e.right);
    ScoreNoteEvent& prev = events_[i - 1];
    // The split needs the recording into silence of the left phoneme (sung reversed), one out of
    // silence into the right phoneme, and at least 4 frames between the two starts.
    if (fromSilLeft.IsEmpty() || fromSilRight.IsEmpty() || e.start - prev.start < 4) continue;
    ScoreNoteEvent ins = e;
    ins.right = sil;
    ins.range = fromSilLeft;
    ins.reversed = 1;
    // The new silence event sits three quarters of the way from the previous start: with starts
    // 100 and 140 it starts at 130, and the previous event keeps 30 frames.
    ins.start = prev.start + static_cast<std::int32_t>(std::trunc(0.75 * (e.start - prev.start)));
    ins.frames = 1;
    ins.leftMark = prev.rightMark;
    ins.rightMark = e.leftMark;
    prev.frames = ins.start - prev.start;
    e.left = sil;
    e.range = fromSilRight;
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(i), ins);
    ++i;
  }
  // Events still without a recorded pair are removed.
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [](const ScoreNoteEvent& e) { return e.range.IsEmpty(); }),
                events_.end());
}

// --- Stages 6 and 7: candidates and the least-cost path -------------------------------------

void SynScoreCompiler::GatherCandidates() {
  // One candidate list per event, in the order of its range; firstFrames keeps the event's length
  // before allocation changes `frames`, for the position mapping in PlaceScoreRun.
  candidates_.assign(events_.size(), {});
  for (std::size_t i = 0; i < events_.size(); ++i) {
    ScoreNoteEvent& e = events_[i];
    e.firstFrames = e.frames;
    for (auto it = e.range.first; it != e.range.last; ++it) candidates_[i].push_back(it->second);
  }
}

// Pitch distance is one-sided: a mean above the unit's key costs (E - P) x timing parameter 12, a
// mean below costs P - E; with P 6000, E 6200 and parameter 12 at 0.5 that is 100. Both costs
// average the previous and this event and are weighted by parameters 13 and 14; a unit without a
// part counts key and level 0.
void SynScoreCompiler::ScoreUnitLocalCost(const SynUnitRecord& unit, const ScoreNoteEvent& p,
                                          const ScoreNoteEvent& e, float* pitchCost, float* levelCost) const {
  const float key = unit.part != nullptr ? unit.part->pitchKey : 0.0f;
  const float level = unit.part != nullptr ? unit.part->dynamicsKey : 0.0f;
  const float P = std::max(kPitchFloor, key);
  auto d = [&](float pitch) {
    const float E = std::max(kPitchFloor, pitch);
    return E >= P ? (E - P) * seq_.timingParams[12] : P - E;
  };
  *pitchCost = (seq_.timingParams[13] * d(p.meanPitch) + seq_.timingParams[13] * d(e.meanPitch)) / 2.0f;
  *levelCost = (std::fabs(p.meanLevel - level) + std::fabs(e.meanLevel - level)) * seq_.timingParams[14] / 2.0f;
}

float SynScoreCompiler::ContinuityCost(const SynUnitRecord& k, const ScoreNoteEvent& ek, const SynUnitRecord& j,
                                       const ScoreNoteEvent& ej) const {
  // No cost when k is continued by j in the same recording and neither event is reversed.
  if (k.IsContinuedBy(j) && ek.reversed == 0 && ej.reversed == 0) return 0.0f;
  const bool kLast = k.regionIndex + 1 >= k.regionCount;
  const bool jFirst = j.regionIndex == 0;
  // 60 when either unit has several regions (counts of all ones excluded) and the pair is not k's
  // last region followed by j's first; 10 for any other break.
  if (k.regionCount > 1 && k.regionCount != 0xFFFFFFFFu && (!kLast || !jFirst)) return 60.0f;
  if (j.regionCount >= 2 && j.regionCount != 0xFFFFFFFFu && (!jFirst || !kLast)) return 60.0f;
  return 10.0f;
}

// T is the previous event's frames, m the inner and M the outer sum of the two regions. Under m it
// costs 2(1 - T/m) + 0.25 (T 5, m 10 gives 1.25); between m and M it falls linearly from 0.5 to 0;
// over M it costs 2(1 - M/T) (T 40, M 20 gives 1.0), plus 0.25 unless a stationary fill could
// cover the excess.
float SynScoreCompiler::ScoreJunctionCost(const SynUnitRecord& k, const SynUnitRecord& j,
                                          const ScoreNoteEvent& previous, const ScoreNoteEvent& event) const {
  const PartRegionEntry* kt = TailOf(k, previous.reversed != 0);
  const PartRegionEntry* jh = HeadOf(j, event.reversed != 0);
  const double T = previous.frames;
  const double m = Inner(kt) + Inner(jh);
  const double M = Outer(kt) + Outer(jh);
  if (T < m) return static_cast<float>(2.0 * (1.0 - T / m) + 0.25);
  if (T <= M) return M == m ? 0.0f : static_cast<float>((1.0 - (T - m) / (M - m)) / 2.0);
  double c = 2.0 * (1.0 - M / T);
  const bool free = !k.IsContinuedBy(j) && previous.hasNormalUnit != 0 && T - M >= SameJunctionMinimum();
  if (!free) c += 0.25;
  return static_cast<float>(c);
}

std::int32_t SynScoreCompiler::SameJunctionMinimum() const {
  // Timing parameter 3 in frames: the least excess a stationary fill may cover.
  return Round(seq_.timingParams[3] / seq_.engine.framePeriod);
}

// Least-cost path over the candidate lists: acc holds the cheapest total reaching each candidate
// and `from` its predecessor. Local costs are weighted by timing parameters 19 and 20, continuity
// and junction costs by 21 and 22; on ties the earliest candidate wins.
void SynScoreCompiler::CostScoreCandidates() {
  const std::size_t n = events_.size();
  if (n == 0) return;
  const SynTimingParams& tp = seq_.timingParams;
  std::vector<std::vector<double>> acc(n);
  std::vector<std::vector<std::int32_t>> from(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ScoreNoteEvent& e = events_[i];
    const ScoreNoteEvent& p = i == 0 ? e : events_[i - 1];
    acc[i].assign(candidates_[i].size(), 0.0);
    from[i].assign(candidates_[i].size(), -1);
    for (std::size_t j = 0; j < candidates_[i].size(); ++j) {
      float pc = 0.0f, lc = 0.0f;
      ScoreUnitLocalCost(candidates_[i][j], p, e, &pc, &lc);
      const double local = static_cast<double>(tp[19]) * pc + static_cast<double>(tp[20]) * lc;
      // The first event, or one after an empty list, starts a new path with its local cost only.
      if (i == 0 || candidates_[i - 1].empty()) {
        acc[i][j] = local;
        continue;
      }
      double best = 0.0;
      std::int32_t bestK = -1;
      for (std::size_t k = 0; k < candidates_[i - 1].size(); ++k) {
        const SynUnitRecord& uk = candidates_[i - 1][k];
        const double c = local + static_cast<double>(tp[21]) * ContinuityCost(uk, p, candidates_[i][j], e) +
                         static_cast<double>(tp[22]) * ScoreJunctionCost(uk, candidates_[i][j], p, e) + acc[i - 1][k];
        if (bestK < 0 || c < best) {
          best = c;
          bestK = static_cast<std::int32_t>(k);
        }
      }
      acc[i][j] = best;
      from[i][j] = bestK;
    }
  }
  // The cheapest of the last row, then back along the predecessors.
  std::int32_t j = -1;
  // The cheapest candidate of the last event, the earliest on ties, then back along the
  // predecessors; a -1 predecessor ends the walk, leaving the earlier events' units as they were.
  for (std::size_t c = 0; c < acc[n - 1].size(); ++c) {
    if (j < 0 || acc[n - 1][c] < acc[n - 1][static_cast<std::size_t>(j)]) j = static_cast<std::int32_t>(c);
  }
  for (std::size_t i = n; i-- > 0;) {
    if (j < 0) break;
    events_[i].unit = candidates_[i][static_cast<std::size_t>(j)];
    j = from[i][static_cast<std::size_t>(j)];
  }
}

// The same total as the search for one fixed choice per event; every pointer in `choice` must be
// non-null, and only the shorter of the two lengths is summed.
double SynScoreCompiler::PathCost(const std::vector<const SynUnitRecord*>& choice) const {
  const SynTimingParams& tp = seq_.timingParams;
  double total = 0.0;
  for (std::size_t i = 0; i < choice.size() && i < events_.size(); ++i) {
    const ScoreNoteEvent& e = events_[i];
    const ScoreNoteEvent& p = i == 0 ? e : events_[i - 1];
    float pc = 0.0f, lc = 0.0f;
    ScoreUnitLocalCost(*choice[i], p, e, &pc, &lc);
    total += static_cast<double>(tp[19]) * pc + static_cast<double>(tp[20]) * lc;
    if (i > 0) {
      total += static_cast<double>(tp[21]) * ContinuityCost(*choice[i - 1], p, *choice[i], e) +
               static_cast<double>(tp[22]) * ScoreJunctionCost(*choice[i - 1], *choice[i], p, e);
    }
  }
  return total;
}

// --- Stage 8: junction allocation -----------------------------------------------------------

const PartRegionEntry* SynScoreCompiler::HeadRegion(const ScoreNoteEvent& e) const {
  return HeadOf(e.unit, e.reversed != 0);
}
const PartRegionEntry* SynScoreCompiler::TailRegion(const ScoreNoteEvent& e) const {
  return TailOf(e.unit, e.reversed != 0);
}

// Makes aTail + bHead equal n by adding frames alternately, A first, or by taking them alternately
// without going below 1. With n 3 and 4 + 4 the steps give 1 + 2; when both reach 1 and the sum is
// still over n, it stays over.
void SynScoreCompiler::BalanceJunction(std::int32_t n, std::int32_t& aTail, std::int32_t& bHead) {
  std::int64_t d = std::int64_t{n} - aTail - bHead;
  bool toA = true;
  while (d > 0) {
    (toA ? aTail : bHead) += 1;
    toA = !toA;
    --d;
  }
  toA = true;
  while (d < 0 && (aTail > 1 || bHead > 1)) {
    std::int32_t& c = toA ? aTail : bHead;
    if (c > 1) {
      c -= 1;
      ++d;
    }
    toA = !toA;
  }
}

// Gives up to x extra frames, each side no more than its outer room: first in proportion to the
// rooms, truncated, then one at a time alternately. With x 5 and rooms 6 and 3, A gets 3 and B 1,
// then A one more; frames beyond both rooms are not given.
void SynScoreCompiler::DistributeJunctionMargin(std::int32_t x, std::int32_t aOuter, std::int32_t bOuter,
                                                std::int32_t& aTail, std::int32_t& bHead) {
  if (x < 1) return;
  std::int32_t mA = std::max(0, aOuter - aTail);
  std::int32_t mB = std::max(0, bOuter - bHead);
  std::int32_t added = 0;
  if (mA + mB > 0) {
    const std::int32_t addA = static_cast<std::int32_t>(std::trunc(static_cast<double>(x) * mA / (mA + mB)));
    const std::int32_t addB = static_cast<std::int32_t>(std::trunc(static_cast<double>(x) * mB / (mA + mB)));
    aTail += addA;
    bHead += addB;
    mA -= addA;
    mB -= addB;
    added = addA + addB;
  }
  bool toA = true;
  while (added < x && (mA > 0 || mB > 0)) {
    if (toA && mA > 0) {
      ++aTail;
      --mA;
      ++added;
    } else if (!toA && mB > 0) {
      ++bHead;
      --mB;
      ++added;
    }
    toA = !toA;
  }
}

// BalanceJunction for any number of counters: frames are added or taken round-robin from the
// first, never taking a counter below 1, and taking stops once all are at 1.
void SynScoreCompiler::SpreadFrames(std::int32_t n, std::vector<std::int32_t*> counters) {
  if (counters.empty()) return;
  std::int64_t d = n;
  for (std::int32_t* c : counters) d -= *c;
  for (std::size_t i = 0; d > 0; i = (i + 1) % counters.size()) {
    *counters[i] += 1;
    --d;
  }
  for (std::size_t i = 0; d < 0; i = (i + 1) % counters.size()) {
    bool any = false;
    for (std::int32_t* c : counters) any = any || *c > 1;
    if (!any) break;
    if (*counters[i] > 1) {
      *counters[i] -= 1;
      ++d;
    }
  }
}

// Picks the entry of the range with the least local cost, using only this event's means and no
// continuity term; entries without a part are skipped, and when none has one the unit is left
// unchanged.
void SynScoreCompiler::ChooseNearestEntry(ScoreNoteEvent& e) const {
  const SynTimingParams& tp = seq_.timingParams;
  double best = 0.0;
  bool have = false;
  for (auto it = e.range.first; !e.range.IsEmpty() && it != e.range.last; ++it) {
    const CDBDataPhUPart* part = it->second.part;
    if (part == nullptr) continue;
    const float P = std::max(kPitchFloor, part->pitchKey);
    const float E = std::max(kPitchFloor, e.meanPitch);
    const double d = E >= P ? static_cast<double>(E - P) * tp[12] : static_cast<double>(P - E);
    const double c = static_cast<double>(tp[19]) * tp[13] * d + static_cast<double>(tp[20]) * tp[14] * std::fabs(e.meanLevel - part->dynamicsKey);
    if (!have || c < best) {
      best = c;
      have = true;
      e.unit = it->second;
    }
  }
}

// An event is settled only with at least one frame on each side; an event into silence then lasts
// only its tail.
void SynScoreCompiler::MarkAllocated(ScoreNoteEvent& a) {
  if (a.head >= 1 && a.tail >= 1) {
    a.allocated = 1;
    if (a.right == Silence(a)) a.frames = a.tail;
  }
}

// Splits n frames between a differently phonemed or voiced pair. When n fits the inner ranges,
// voiced frames are scaled by fv and unvoiced by fu = fv / parameter 5, chosen so that fu x U + fv
// x V = n; if fv would reach 1, voiced frames keep full length and unvoiced ones take what is
// left.
void SynScoreCompiler::AllocateMixedJunction(ScoreNoteEvent& a, ScoreNoteEvent& b, std::int32_t n) {
  const PartRegionEntry* ra = TailRegion(a);
  const PartRegionEntry* rb = HeadRegion(b);
  const std::int32_t ia = Inner(ra), ib = Inner(rb), oa = Outer(ra), ob = Outer(rb);
  if (n <= ia + ib) {
    const bool ua = synseq::IsUnvoicedPhoneme(a.right.c_str(), a.dictionary);
    const bool ub = synseq::IsUnvoicedPhoneme(b.left.c_str(), b.dictionary);
    const double U = (ua ? ia : 0) + (ub ? ib : 0);
    const double V = ia + ib - U;
    double fv = 1.0, fu = 1.0;
    if (ia + ib > 0) {
      fv = n / (U / seq_.timingParams[5] + V);
      fu = fv / seq_.timingParams[5];
      if (fv >= 1.0 && U >= 1.0) {
        fv = 1.0;
        fu = (n - V) / U;
      }
    }
    // With inner 10 voiced and 6 unvoiced, parameter 5 at 2 and n 12: fv is 12/13, A gets 9 frames
    // and B 3, summing to 12.
    a.tail = std::max(1, Round(ia * (ua ? fu : fv)));
    b.head = std::max(1, Round(ib * (ub ? fu : fv)));
    BalanceJunction(n, a.tail, b.head);
  } else if (n > oa + ob) {
    a.tail = oa;
    b.head = ob;
  } else {
    a.tail = ia;
    b.head = ib;
    DistributeJunctionMargin(n - ia - ib, oa, ob, a.tail, b.head);
  }
}

// Splits a same-phoneme junction: inside the inner ranges in proportion to them (inner 8 and 12, n
// 10 gives 4 and 6); inside the outer ranges as inner plus the spread margin; longer still, inner
// ranges plus a stationary fill of the rest when that rest reaches the minimum and the left event
// has a normal unit. False when none applies.
bool SynScoreCompiler::SplitSameJunction(std::int32_t n, std::int32_t innerLeft, std::int32_t innerRight,
                                         std::int32_t outerLeft, std::int32_t outerRight,
                                         ScoreNoteEvent& left, ScoreNoteEvent& right) const {
  if (n <= innerLeft + innerRight) {
    const double s = innerLeft + innerRight;
    left.tail = std::max(1, Round(s > 0 ? innerLeft * n / s : 0));
    right.head = std::max(1, Round(s > 0 ? innerRight * n / s : 0));
    BalanceJunction(n, left.tail, right.head);
  } else if (n <= outerLeft + outerRight) {
    left.tail = innerLeft;
    right.head = innerRight;
    DistributeJunctionMargin(n - innerLeft - innerRight, outerLeft, outerRight, left.tail, right.head);
  } else if (n - (innerLeft + innerRight) >= SameJunctionMinimum() && left.hasNormalUnit != 0) {
    left.tail = innerLeft;
    right.head = innerRight;
    left.stationaryFrames = n - (innerLeft + innerRight);
    left.needsStationaryFill = 1;
  } else {
    return false;
  }
  return true;
}

void SynScoreCompiler::AllocateSameJunction(std::size_t i, std::int32_t n, bool* inserted) {
  ScoreNoteEvent& a = events_[i];
  ScoreNoteEvent& b = events_[i + 1];
  const PartRegionEntry* ra = TailRegion(a);
  const PartRegionEntry* rb = HeadRegion(b);
  const std::int32_t ia = Inner(ra), ib = Inner(rb), oa = Outer(ra), ob = Outer(rb);
  const std::string& p = a.right;
  if (SplitSameJunction(n, ia, ib, oa, ob, a, b)) {
    // the frames fit the halves, or a stationary fill covers the rest
  } else if (p == Silence(a)) {
    a.tail = oa;
    b.head = ob;
  } else if (synseq::GetPhonemeSustainClass(p.c_str(), a.dictionary).sustainable != 0) {
    // A phoneme sustainable on B's part, not reversed, lets A take its outer tail and B's head
    // take all the rest, which may exceed B's outer range; otherwise the split follows the outer
    // ranges.
    if (synseq::IsSustainablePhoneme(p.c_str(), a.dictionary, b.unit.part) && b.reversed == 0) {
      a.tail = oa;
      b.head = n - oa;
    } else {
      const double s = oa + ob;
      a.tail = Round(s > 0 ? oa * n / s : 0);
      b.head = Round(s > 0 ? ob * n / s : 0);
      BalanceJunction(n, a.tail, b.head);
    }
  } else {
    *inserted = InsertJunctionEvent(i, n);
  }
}

// Replaces the junction on phoneme p by p into silence for A and a new event from silence into p
// before B. A's recording is A's left phoneme into silence or, reversed, silence into it; the new
// one is silence into p or, reversed, p into silence. `lambda` scales the outer ranges.
bool SynScoreCompiler::InsertJunctionEvent(std::size_t i, std::int32_t n) {
  ScoreNoteEvent& a = events_[i];
  ScoreNoteEvent& b = events_[i + 1];
  const std::string sil = Silence(a);
  const std::string p = a.right;
  const float lambda = synseq::GetPhonemeSustainClass(p.c_str(), a.dictionary).limit;
  const std::int32_t bOuter = Outer(HeadRegion(b));
  // The proportional split over the outer ranges; returns false, meaning nothing was inserted.
  auto fallback = [&]() {
    const std::int32_t oa = Outer(TailRegion(a)), ob = Outer(HeadRegion(b));
    const double s = oa + ob;
    a.tail = Round(s > 0 ? static_cast<double>(oa) * n / s : 0);
    b.head = Round(s > 0 ? static_cast<double>(ob) * n / s : 0);
    BalanceJunction(n, a.tail, b.head);
    return false;
  };
  std::uint8_t raReversed = 0;
  SynArticulationRange ra = Find(a, a.left, sil);
  if (ra.IsEmpty()) {
    ra = Find(a, sil, a.left);
    raReversed = 1;
  }
  std::uint8_t reReversed = 0;
  SynArticulationRange re = Find(b, sil, p);
  if (re.IsEmpty()) {
    re = Find(b, p, sil);
    reReversed = 1;
  }
  if (!ra.IsEmpty() && !re.IsEmpty()) {
    a.right = sil;
    a.range = ra;
    a.reversed = raReversed;
    ChooseNearestEntry(a);
  } else if (a.left == sil && !re.IsEmpty()) {
    a.right = sil;
    a.range = SynArticulationRange{};
    a.unit = SynUnitRecord{};
    a.allocated = 0;
  } else {
    return fallback();
  }
  ScoreNoteEvent e = b;
  e.left = sil;
  e.right = p;
  e.range = re;
  e.reversed = reReversed;
  // A provisional start for the new event; it is set again below once the frames are known.
  e.start = b.start - bOuter - 1;
  e.frames = 1;
  e.leftMark = a.rightMark;
  e.rightMark = b.leftMark;
  e.unit = SynUnitRecord{};
  ChooseNearestEntry(e);
  // Fewer than 4 frames go to the proportional split.
  if (n < 4) return fallback();
  // Each part takes its outer length times lambda, truncated: an outer range of 20 with lambda 0.5
  // gives 10.
  b.head = static_cast<std::int32_t>(std::trunc(bOuter * lambda));
  e.head = static_cast<std::int32_t>(std::trunc(Outer(HeadRegion(e)) * lambda));
  e.tail = static_cast<std::int32_t>(std::trunc(Outer(TailRegion(e)) * lambda));
  const bool aUnit = a.HasUnit();
  if (aUnit) a.tail = static_cast<std::int32_t>(std::trunc(Outer(TailRegion(a)) * lambda));
  std::vector<std::int32_t*> counters;
  if (aUnit) counters.push_back(&a.tail);
  counters.push_back(&b.head);
  counters.push_back(&e.head);
  counters.push_back(&e.tail);
  std::int64_t sum = 0;
  for (std::int32_t* c : counters) sum += *c;
  // Only when the parts exceed n are they scaled down in proportion, each at least 1, and
  // SpreadFrames makes the sum exact; a shorter total is kept.
  if (sum > n) {
    for (std::int32_t* c : counters) *c = std::max(1, Round(static_cast<double>(*c) * n / static_cast<double>(sum)));
    SpreadFrames(n, counters);
  }
  if (aUnit) {
    a.frames = a.tail;
    a.allocated = 1;
  }
  // The new event's tail and B's head share B's junction: its head-tail point lies e.tail + b.head
  // frames before B's start, so its tail ends where B's head begins.
  e.start = b.start - e.tail - b.head;
  e.frames = e.tail + b.head;
  e.allocated = 1;
  events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(i + 1), e);
  // A's phonemes and unit have changed, so the junction before A is split again.
  if (i > 0) ReallocateScoreJunction(i - 1);
  return true;
}

// Splits the junction between events ip and ip + 1 again after the second one changed; pairs with
// a silence-to-silence event are left as they are.
void SynScoreCompiler::ReallocateScoreJunction(std::size_t ip) {
  ScoreNoteEvent& p = events_[ip];
  ScoreNoteEvent& a = events_[ip + 1];
  const std::string silP = Silence(p), silA = Silence(a);
  if ((p.left == silP && p.right == silP) || (a.left == silA && a.right == silA)) return;
  const PartRegionEntry* rp = TailRegion(p);
  const PartRegionEntry* ra = HeadRegion(a);
  const std::int32_t ip_ = Inner(rp), op = Outer(rp);
  std::int32_t ia = Inner(ra), oa = Outer(ra);
  // An event into silence offers at most 4 frames of head, inner or outer.
  if (a.right == silA) {
    ia = std::min(ia, 4);
    oa = std::min(oa, 4);
  }
  const std::int32_t n = a.start - p.start;
  if (SplitSameJunction(n, ip_, ia, op, oa, p, a)) {
    // the frames fit the halves, or a stationary fill covers the rest
  } else if (p.right == silP) {
    p.tail = op;
    a.head = oa;
  } else if (synseq::IsSustainablePhoneme(p.right.c_str(), p.dictionary, a.unit.part) && a.reversed == 0) {
    p.tail = oa;
    a.head = n - oa;
  } else {
    const double s = op + oa;
    p.tail = Round(s > 0 ? op * n / s : 0);
    a.head = Round(s > 0 ? oa * n / s : 0);
    BalanceJunction(n, p.tail, a.head);
  }
  // Only the earlier event is marked here; the later one is settled at its own junction.
  MarkAllocated(p);
}

void SynScoreCompiler::AllocateScoreJunctions() {
  if (events_.empty()) return;
  {
    ScoreNoteEvent& first = events_.front();
    // The first head gets the inner range; the last tail, at the end, likewise.
    first.head = Inner(HeadRegion(first));
  }
  for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
    ScoreNoteEvent& a = events_[i];
    ScoreNoteEvent& b = events_[i + 1];
    if (a.allocated != 0 && b.allocated != 0) continue;
    // A junction's frames are the distance between the two events' head-tail points.
    const std::int32_t n = b.start - a.start;
    bool inserted = false;
    if (a.right == b.left && a.singer == b.singer) {
      AllocateSameJunction(i, n, &inserted);
    } else {
      AllocateMixedJunction(a, b, n);
    }
    if (inserted) {
      // A (events_[i]) and the inserted event (events_[i + 1]) are settled; go on with B.
      ++i;
      continue;
    }
    MarkAllocated(events_[i]);
  }
  ScoreNoteEvent& last = events_.back();
  last.tail = Inner(TailRegion(last));
  MarkAllocated(last);
}

// --- Stages 9 to 12 -------------------------------------------------------------------------

void SynScoreCompiler::DropUnusableEvents() {
  // Removes events that cannot be placed: no unit, an unassigned unit, unsettled frames, a head
  // reaching before frame 0 or a tail past Limit.
  const std::int32_t limit = Limit();
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [limit](const ScoreNoteEvent& e) {
                                 return !e.HasUnit() || e.unit.IsUnassigned() || e.allocated == 0 ||
                                        std::int64_t{e.start} - e.head < 0 ||
                                        std::int64_t{e.start} + e.tail > limit;
                               }),
                events_.end());
}

// Half-open ranges of neighbouring events whose units continue each other in one recording, none
// reversed; continuity between events 0 and 1 only gives (0, 2) and (2, 3).
std::vector<std::pair<std::size_t, std::size_t>> SynScoreCompiler::FindRuns() const {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t first = 0;
  for (std::size_t i = 1; i <= events_.size(); ++i) {
    const bool continues = i < events_.size() && events_[i - 1].unit.IsContinuedBy(events_[i].unit) &&
                           events_[i - 1].reversed == 0 && events_[i].reversed == 0;
    if (!continues) {
      if (i > first) runs.emplace_back(first, i);
      first = i;
    }
  }
  return runs;
}

namespace {

// Positions of a head of n frames over region r (not reversed); `flags` gets the residual-
// gain flag of each frame. Returns the left-cut mark.
struct PositionWriter {
  CSynTimeline& tl;
  // Sets one frame's position in the recording and its residual-gain flag.
  void Put(std::int32_t frame, float p, std::uint8_t flag) {
    SynFrameRecord& rec = tl.GetFrame(frame);
    rec.unitPosition = p;
    rec.residualGain = flag;
  }
};

// True for phonemes in the unvoiced fricative, plosive or affricate groups or the whisper group.
bool IsClosedConsonant(const char* phoneme, const CPhoneticDictionary* d) {
  using namespace synseq;
  return InGroup(d, phoneme, kUnvoicedFricatives) || InGroup(d, phoneme, kUnvoicedPlosives) ||
         InGroup(d, phoneme, kUnvoicedAffricates) || InGroup(d, phoneme, kWhisper);
}

}  // namespace

// Whether k more notes fit the timeline's note ring; an unsized ring always has room.
bool SynScoreCompiler::Room(std::int32_t k) const {
  const CSynTimeline::NoteRing& notes = seq_.timeline->notes();
  if (!notes.sized()) return true;
  return std::int64_t{notes.count()} + k <= notes.capacity();
}

// Appends one timeline note of head + tail frames for the event and writes a recording position
// for each of its frames. A full ring sets full_, which stays set and stops every later placement.
bool SynScoreCompiler::PlaceScoreEvent(const ScoreNoteEvent& e, bool firstOfRun) {
  if (!e.HasUnit() || e.head < 0 || e.tail < 0 || e.head + e.tail == 0) return false;
  if (full_ || !Room(1)) {
    full_ = true;
    return false;
  }
  CSynTimeline& tl = *seq_.timeline;
  SynTimelineNote& note = *tl.AppendNote(e.head + e.tail);
  // Phoneme indices are -1 without a dictionary.
  note.firstPhoneme = e.dictionary != nullptr ? e.dictionary->FindPhonemeExact(e.left.c_str()) : -1;
  note.secondPhoneme = e.dictionary != nullptr ? e.dictionary->FindPhonemeExact(e.right.c_str()) : -1;
  note.unitRecord = e.unit;
  note.unitSource = synseq::FindLowestPart(e.unit.part);
  note.hasUnitFrameOffset = 0;
  note.unitFrameOffset = -1;
  note.prepare = firstOfRun ? 1 : 0;
  note.leftSegmentFrames = e.head;
  note.voiceBank = e.bank;
  note.voiceProgram = e.program;
  note.leftFadeKind = e.leftMark;
  note.rightFadeKind = e.rightMark;
  note.reversed = e.reversed;
  // Segment numbers and join flags are defaults; PlaceScoreRun sets them for the run.
  note.firstSegment = 0;
  note.secondSegment = 1;
  note.joinedAtStart = 0;
  note.joinedAtEnd = 0;

  PositionWriter out{tl};
  const bool rev = e.reversed != 0;
  const SynTimingParams& tp = seq_.timingParams;
  // Mirror of a position inside region r for a reversed event.
  auto mirror = [rev](const PartRegionEntry& r, float p) {
    return rev ? static_cast<float>(r.first + r.end - 1) - p : p;
  };

  // Head.
  const PartRegionEntry* hr = HeadRegion(e);
  const std::int32_t n = e.head;
  if (hr != nullptr) {
    const float o0 = static_cast<float>(hr->first), o1 = static_cast<float>(hr->end);
    const float i0 = static_cast<float>(hr->steadyFirst), i1 = static_cast<float>(hr->steadyEnd);
    const std::int32_t inner = Inner(hr), outer = Outer(hr);
    const std::int32_t s = note.startFrame;
    auto clampO = [&](float p) { return std::clamp(p, o0, std::max(o0, o1 - 1.0f)); };
    if (n == 0) {
      note.leftCut = 1;
    } else if (n < inner) {
      note.leftCut = 1;
      const float cut = static_cast<float>(inner - n) *
                        (synseq::IsUnvoicedPhoneme(e.left.c_str(), e.dictionary) ? tp[4] : 1.0f);
      float start = i0, end = i1, lower = i0;
      if (IsClosedConsonant(e.left.c_str(), e.dictionary)) {
        end = std::trunc(i1 - cut);
      } else {
        start = i0 + cut;
        lower = std::trunc(i0 + cut);
      }
      for (std::int32_t f = 0; f < n; ++f) {
        float p = start + static_cast<float>(f) * (static_cast<float>(inner) - cut) / static_cast<float>(n);
        p = std::clamp(p, lower, std::max(lower, end - 1.0f));
        out.Put(s + f, mirror(*hr, p), 0);
      }
    } else if (n <= outer) {
      note.leftCut = 0;
      for (std::int32_t f = 0; f < n; ++f) out.Put(s + f, mirror(*hr, clampO(i1 - static_cast<float>(n - f))), 0);
    } else {
      // A longer head is stretched linearly over the whole outer range, unless it is over four
      // times the outer length, not reversed, on an articulation-target part and sustainable, in
      // which case it loops.
      note.leftCut = 0;
      const auto* art = dynamic_cast<const CDBVArticulationTargetPhUPart*>(e.unit.part);
      const bool loop = n > static_cast<std::int32_t>(4.0f * outer) && !rev && art != nullptr &&
                        synseq::IsSustainablePhoneme(e.left.c_str(), e.dictionary, e.unit.part);
      if (!loop) {
        for (std::int32_t f = 0; f < n; ++f) {
          const float p = o0 + static_cast<float>(f) * static_cast<float>(outer - 1) / static_cast<float>(n - 1);
          out.Put(s + f, mirror(*hr, clampO(p)), 0);
        }
      } else {
        const float ls = static_cast<float>(art->GetLoopFirst());
        const float le = static_cast<float>(art->GetLoopLast());
        // Positions move a quarter per frame: k frames are spent in the loop window starting at
        // frame 4 x loop first, the rest walk straight through the recording.
        const std::int32_t k =
            n - static_cast<std::int32_t>(std::trunc(4.0f * (static_cast<float>(outer) - (le - ls + 1.0f))));
        const std::int32_t loopFrom = static_cast<std::int32_t>(4.0f * ls);
        float p = o0;
        float d = 1.0f;
        float target = 4.0f * le;
        for (std::int32_t f = 0; f < n; ++f) {
          if (f >= loopFrom && f < loopFrom + k) {
            out.Put(s + f, p, 1);
            const float w = p;  // the position just written decides the turn
            p += 0.25f * d;
            // Within 1 quarter of the target the direction turns and a new target is drawn from
            // fluctuationB, at least 1 quarter away, toward the far loop end and clamped to the
            // outer range.
            if (std::fabs(4.0f * w - target) < 1.0f) {
              d = -d;
              const float r = seq_.fluctuationB.Next(0.0);
              float dist = d > 0.0f ? r * (4.0f * le - 4.0f * w) : r * (4.0f * w - 4.0f * ls);
              if (dist < 1.0f) dist += 1.0f;
              target = std::clamp(4.0f * w + d * dist, 4.0f * o0, 4.0f * (o1 - 1.0f));
            }
          } else {
            // After the loop window the position jumps to the loop's last frame and walks on.
            if (f == loopFrom + k) p = le;
            out.Put(s + f, p, 0);
            p += 0.25f;
          }
          p = clampO(p);
        }
      }
    }
  }
  // Tail.
  const PartRegionEntry* tr = TailRegion(e);
  const std::int32_t m = e.tail;
  if (tr != nullptr) {
    const float o0 = static_cast<float>(tr->first), o1 = static_cast<float>(tr->end);
    const float i0 = static_cast<float>(tr->steadyFirst), i1 = static_cast<float>(tr->steadyEnd);
    const std::int32_t inner = Inner(tr), outer = Outer(tr);
    const std::int32_t s = note.startFrame + n;
    auto clampO = [&](float p) { return std::clamp(p, o0, std::max(o0, o1 - 1.0f)); };
    if (m == 0) {
      note.rightCut = 1;
    } else if (m < inner) {
      note.rightCut = 1;
      const float cut = static_cast<float>(inner - m) *
                        (synseq::IsUnvoicedPhoneme(e.right.c_str(), e.dictionary) ? tp[4] : 1.0f);
      for (std::int32_t f = 0; f < m; ++f) {
        float p = m == 1 ? i0
                         : i0 + static_cast<float>(f) * ((static_cast<float>(inner) - 1.0f) - cut) /
                                    static_cast<float>(m - 1);
        p = std::clamp(p, i0, std::max(i0, i1 - cut - 1.0f));
        out.Put(s + f, mirror(*tr, p), 0);
      }
    } else if (m <= outer) {
      // A tail within the outer range steps one position per frame from the steady start, clamped
      // to the outer end.
      note.rightCut = 0;
      for (std::int32_t f = 0; f < m; ++f) out.Put(s + f, mirror(*tr, clampO(i0 + static_cast<float>(f))), 0);
    } else {
      // A longer tail is stretched linearly over the outer range.
      note.rightCut = 0;
      for (std::int32_t f = 0; f < m; ++f) {
        const float p = o0 + static_cast<float>(f) * static_cast<float>(outer - 1) / static_cast<float>(m - 1);
        out.Put(s + f, mirror(*tr, clampO(p)), 0);
      }
    }
  }
  lastEnd_ = note.endFrame;
  return true;
}

// Places a run's events in order, the first one marked to prepare. Segments are numbered 2k and 2k
// + 1 along the run (swapped when reversed). A failed placement breaks the chain, so the next
// event is not joined to an earlier one; false when any event failed.
bool SynScoreCompiler::PlaceScoreRun(std::size_t first, std::size_t end) {
  CSynTimeline& tl = *seq_.timeline;
  bool all = true;
  SynTimelineNote* previousNote = nullptr;
  const ScoreNoteEvent* previousEvent = nullptr;
  for (std::size_t i = first; i < end && !full_; ++i) {
    const ScoreNoteEvent& e = events_[i];
    if (!PlaceScoreEvent(e, i == first)) {
      all = false;
      previousNote = nullptr;
      previousEvent = nullptr;
      continue;
    }
    SynTimelineNote& note = *tl.LastNote();
    const std::int32_t k = static_cast<std::int32_t>(i - first);
    note.firstSegment = e.reversed ? 2 * k + 1 : 2 * k;
    note.secondSegment = e.reversed ? 2 * k : 2 * k + 1;
    if (previousNote != nullptr && previousEvent != nullptr) {
      // The junction between the previous event and this one, mapped along one line
      // through the recording: from the previous tail's outer start to this head's outer end.
      const PartRegionEntry* pt = TailRegion(*previousEvent);
      const PartRegionEntry* h = HeadRegion(e);
      if (pt != nullptr && h != nullptr && previousEvent->firstFrames > 0) {
        // The positions run on one line over the previous event's firstFrames frames: from 100 to
        // 140 over 20 frames, 2 positions per frame.
        const double o0t = pt->first;
        const double o1h = h->end;
        const double F = previousEvent->firstFrames;
        const std::int32_t junction = previousNote->startFrame + previousNote->leftSegmentFrames;
        for (std::int32_t f = junction; f < previousNote->endFrame; ++f) {
          tl.GetFrame(f).unitPosition = static_cast<float>(o0t + (f - junction) * (o1h - o0t) / F);
        }
        previousNote->joinedAtEnd = 1;
        for (std::int32_t f = note.startFrame; f < note.startFrame + note.leftSegmentFrames; ++f) {
          tl.GetFrame(f).unitPosition = static_cast<float>(o0t + (f - junction) * (o1h - o0t) / F);
        }
        note.joinedAtStart = 1;
      }
    }
    previousNote = &note;
    previousEvent = &e;
  }
  return all;
}

// Advances the timeline to the first event's head, then places the runs in order. Between runs,
// either the previous run's stationary fill is placed after its last tail, or silence is added up
// to the next head when the timeline ends before it.
void SynScoreCompiler::PlaceEvents() {
  if (events_.empty()) return;
  const auto runs = FindRuns();
  const ScoreNoteEvent& first = events_.front();
  seq_.AdvanceFrames(first.start - first.head);
  lastEnd_ = seq_.timeline->GetEndFrame();
  const std::int32_t g = SameJunctionMinimum();
  for (std::size_t r = 0; r < runs.size() && !full_; ++r) {
    if (r > 0) {
      const ScoreNoteEvent& prev = events_[runs[r - 1].second - 1];
      const ScoreNoteEvent& next = events_[runs[r].first];
      if (prev.needsStationaryFill != 0 && prev.stationaryFrames > 0) {
        // At most one stationary piece per minimum length, and one more for the rest.
        if (!Room(prev.stationaryFrames / std::max(1, seq_.MinStationaryFrames()) + 2) || !Room(1)) {
          full_ = true;
          break;
        }
        seq_.PlaceStationaryUnits(prev.stationaryFrames, prev.right.c_str(), g, false, prev.start + prev.tail,
                                  prev.bank, prev.program, static_cast<std::uint32_t>(prev.rightMark));
      } else {
        const std::int32_t headStart = next.start - next.head;
        const std::int32_t end = seq_.timeline->GetEndFrame();
        if (end < headStart) {
          // Room for the silence and at least one note after it.
          if (!Room(2)) {  // the gap and at least one note after it
            full_ = true;
            break;
          }
          seq_.AdvanceFrames(headStart - end);
        }
      }
    }
    PlaceScoreRun(runs[r].first, runs[r].second);
  }
  lastEnd_ = seq_.timeline->GetEndFrame();
}

// Adds up to 0.1 s of silence, never past Limit and only with room for a note, then writes the
// unit fades and dumps the notes.
void SynScoreCompiler::PadEnd() {
  const std::int32_t end = seq_.timeline->GetEndFrame();
  const std::int32_t target = std::min(Limit(), end + FramesOf(0.1));
  if (target > end && Room(1)) seq_.AdvanceFramesTo(target);
  seq_.WriteUnitFades(0);
  synseq::DumpAllNotes(seq_);
}

void SynScoreCompiler::Compile(const SynScoreRecord* score) {
  // A non-finite offset is rejected before Reset, so the timeline is left untouched.
  if (score == nullptr || seq_.timeline == nullptr || !std::isfinite(score->offset)) return;
  offset_ = score->offset;
  full_ = false;
  seq_.timeline->Reset();
  // Controls and voice curves come first: building the events reads the bank and program curves
  // and the compiled pitch and level.
  CompileScorePitch(*score);
  CompileScoreLevel(*score);
  CompileScoreVoices(*score);
  BuildScoreEvents(*score);
  // Each stage may leave no events; compilation then stops with the controls and voices already
  // written.
  if (events_.empty()) return;
  InsertScoreSilences();
  StripScoreSuffixes();
  ValidateScorePhonemes();
  if (events_.empty()) return;
  ResolveScoreArticulations();
  if (events_.empty()) return;
  GatherCandidates();
  CostScoreCandidates();
  AllocateScoreJunctions();
  DropUnusableEvents();
  if (events_.empty()) return;
  PlaceEvents();
  PadEnd();
}

namespace synseq {

// A new compiler for each call, so no event state carries over from one score to the next.
void CompileScore(CSynSequencer& sequencer, const SynScoreRecord* score) {
  if (score == nullptr) return;
  SynScoreCompiler compiler(sequencer);
  compiler.Compile(score);
}

}  // namespace synseq
