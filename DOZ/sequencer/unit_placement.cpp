#include "sequencer/unit_placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sequencer/phoneme_classes.h"
#include "sequencer/segment_ops.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_choice.h"
#include "sequencer/unit_lookup.h"
#include "sequencer/unit_power_probe.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

double MirroredWarp(double x, double recorded, double allocated) {
  const double c = (recorded - 1.0) / 2.0;
  const double bigC = (allocated - 1.0) / 2.0;
  const double k = (bigC - c) / (bigC - c / 4.0);
  bool reflected = false;
  double xr = x;
  if (xr > bigC) {
    xr = 2.0 * bigC - xr;
    reflected = true;
  }
  if (xr < 0.0) xr = 0.0;
  double w;
  if (xr <= c / 4.0) {
    w = xr;
  } else if (xr <= c) {
    const double d = xr - c / 4.0;
    w = xr - (k / (1.5 * c)) * d * d;
  } else {
    const double d = xr - c;
    w = c - 0.375 * k * c + (1.0 - k) * d - ((1.0 - k) / (2.0 * (bigC - c))) * d * d;
  }
  if (reflected) w = 2.0 * c - w;
  return w;
}

}  // namespace synseq

namespace {

using namespace synseq;

// One half of the unit in play coordinates: the half is read forwards from `first`; for a
// reversed unit the coordinates are mirrored (Source maps them back).
struct Half {
  std::int32_t first = 0;    // outer first frame
  std::int32_t length = 0;   // L, outer length
  std::int32_t u0 = 0;       // usable first frame
  std::int32_t u = 0;        // usable (natural) length
  std::int32_t mirror = -1;  // reversed: source = mirror - position; -1 = forwards
  std::int32_t quietOffset = 0;  // quietest frame from the record, relative to `first`

  std::int32_t last() const { return first + std::max(length, 1) - 1; }
  std::int32_t usableLast() const { return u0 + std::max(u, 1) - 1; }
  float Source(double position) const {
    return static_cast<float>(mirror >= 0 ? mirror - position : position);
  }
  double ClampOuter(double p) const { return std::clamp(p, static_cast<double>(first), static_cast<double>(last())); }
  double ClampUsable(double p) const { return std::clamp(p, static_cast<double>(u0), static_cast<double>(usableLast())); }
};

// Frame indices are bounded by the recording's frame count: a region table read from a voice
// library may claim frames the recording does not have.
Half MakeHalf(const PartRegionEntry& e, std::int32_t frameCount, bool reversed, bool left, float scale) {
  const std::int64_t limit = std::max(frameCount, 0);
  auto bound = [&](std::uint32_t v) { return std::min<std::int64_t>(v, limit); };
  std::int64_t o0 = bound(e.first), o1 = bound(e.end), i0 = bound(e.steadyFirst), i1 = bound(e.steadyEnd);
  Half h;
  if (o1 < o0) o1 = o0;
  if (reversed) {
    // Mirror so that the half is read forwards: x -> o0 + o1 - 1 - x.
    h.mirror = static_cast<std::int32_t>(o0 + o1 - 1);
    const std::int64_t m0 = o0 + o1 - i1, m1 = o0 + o1 - i0;
    i0 = m0;
    i1 = m1;
  }
  h.first = static_cast<std::int32_t>(o0);
  h.length = static_cast<std::int32_t>(o1 - o0);
  const std::int64_t a = std::max(o0, i0), b = std::min(o1, i1);
  h.u0 = static_cast<std::int32_t>(a);
  h.u = static_cast<std::int32_t>(std::max<std::int64_t>(b - a, 0));
  if (h.u > h.length || h.u == 0) {
    // The outer range is used instead (also when the two ranges do not meet).
    h.u0 = h.first;
    h.u = h.length;
  }
  if (scale < 1.0f && h.u > 0) {
    const std::int32_t shorter = std::max(1, RoundHalfAway(h.u * static_cast<double>(scale)));
    if (shorter < h.u) {
      // Keep the usable frames next to the boundary: the end of a left half, the start of a
      // right half.
      if (left) h.u0 = h.u0 + h.u - shorter;
      h.u = shorter;
      h.first = h.u0;
      h.length = shorter;
    }
  }
  return h;
}

bool Stretched(std::int32_t recorded, std::int32_t allocated) { return recorded > 0 && recorded < allocated; }

// Pitch-drop flags of a warped segment: a stretch of frames ends where the rounded position
// rises, or at the segment's last frame; a stretch in which a frame repeats the previous
// frame's position at least twice drops its pitch (its closing frame excluded).
void FlagHeldStretches(const double* positions, std::int32_t n, std::uint8_t* flags) {
  if (n <= 0) return;
  std::int32_t start = 0, repeats = 0;
  for (std::int32_t i = 1; i < n; ++i) {
    const double a = std::round(positions[i - 1]), b = std::round(positions[i]);
    if (b == a) ++repeats;
    if (b > a || i == n - 1) {
      if (repeats >= 2) {
        for (std::int32_t k = start; k < i; ++k) flags[k] = 1;
      }
      start = i;
      repeats = 0;
    }
  }
}

}  // namespace

bool CSynSequencer::PlaceUnit(const SynUnitRecord& unit, const char* left, const char* right, std::int32_t nl,
                              std::int32_t nr, std::int32_t bank, std::int32_t program, const SynJoinRecord& join,
                              std::uint32_t leftMark, std::uint32_t rightMark, std::uint8_t reversedFlag) {
  const CDBDataPhUPart* part = unit.part;
  if (timeline == nullptr || part == nullptr || left == nullptr || right == nullptr) return false;
  if (unit.regionIndex >= unit.regionCount || nl < 0 || nr < 0 || std::int64_t{nl} + nr == 0) return false;
  // A unit longer than the timeline's frames would overwrite frames about to be played.
  if (std::int64_t{nl} + nr > timeline->frameCapacity()) return false;
  const std::uint64_t r = unit.regionIndex;
  if (2 * r + 1 >= part->regions.size()) return false;
  const CDBSinger* singer = engine.voices ? engine.voices->FindSinger(bank, program) : nullptr;
  if (singer == nullptr) return false;
  const CPhoneticDictionary* d = singer->GetDictionary();
  const bool reversed = reversedFlag != 0;

  // Per-frame scratch, made before anything changes.
  SynUnitChoiceWork& work = EnsureChoiceWork(*this);
  const std::int32_t total = nl + nr;
  if (static_cast<std::size_t>(total) > work.positions.size()) {
    work.positions.resize(static_cast<std::size_t>(total));
    work.drops.resize(static_cast<std::size_t>(total));
  }

  // 1. The note.
  auto it = timeline->AppendNote(nl + nr);
  SynTimelineNote& note = *it;
  const std::int32_t start = note.startFrame;
  note.leftSegmentFrames = nl;
  note.firstPhoneme = d ? d->FindPhonemeExact(left) : -1;
  note.secondPhoneme = d ? d->FindPhonemeExact(right) : -1;
  note.unitRecord = unit;
  note.unitSource = FindLowestPart(part);
  note.hasUnitFrameOffset = 0;
  note.unitFrameOffset = -1;
  note.voiceBank = bank;
  note.voiceProgram = program;
  note.leftFadeKind = static_cast<std::int32_t>(leftMark);
  note.rightFadeKind = static_cast<std::int32_t>(rightMark);
  note.reversed = reversedFlag;
  note.firstSegment = 0;
  note.secondSegment = 1;
  note.joinedAtStart = note.joinedAtEnd = 0;

  // Halves in play order: forwards entry 2r then 2r + 1; reversed 2r + 1 then 2r.
  const PartRegionEntry& leftEntry = part->regions[static_cast<std::size_t>(reversed ? 2 * r + 1 : 2 * r)];
  const PartRegionEntry& rightEntry = part->regions[static_cast<std::size_t>(reversed ? 2 * r : 2 * r + 1)];
  Half lh = MakeHalf(leftEntry, part->frameCount, reversed, true, join.leftScale);
  Half rh = MakeHalf(rightEntry, part->frameCount, reversed, false, join.rightScale);

  // Positions per frame (play coordinates) and flags; a position below -1e30 is no frame.
  constexpr double kNone = -1e38;
  double* pos = work.positions.data();
  std::uint8_t* drop = work.drops.data();
  std::fill(drop, drop + total, std::uint8_t{0});

  auto quietOffset = [&](int recordHalf, const Half& h, const PartRegionEntry& e) {
    // Offset from the half's (play) first frame of the record half's quietest frame.
    SynQuietestFrame q = FindQuietestFrame(unit, singer, recordHalf);
    std::int64_t source = static_cast<std::int64_t>(e.first) + q.offset;
    std::int64_t play = h.mirror >= 0 ? h.mirror - source : source;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(play - h.first, 0, std::max(h.length - 1, 0)));
  };
  const int leftRecordHalf = reversed ? 1 : 0;
  const int rightRecordHalf = reversed ? 0 : 1;

  // 3. Left segment.
  note.leftCut = 0;
  if (nl == 0) {
    note.leftCut = 1;
  } else if (Stretched(join.recordedLeft, join.allocatedLeft) && InGroup(d, left, kUnvoicedFricatives)) {
    const double jr = join.recordedLeft, ja = join.allocatedLeft;
    for (std::int32_t i = 0; i < nl; ++i) {
      const double x = (ja - nl) + i;
      pos[i] = lh.ClampOuter(MirroredWarp(x, jr, ja) - (jr - lh.length) + lh.first);
    }
    FlagHeldStretches(pos, nl, drop);
  } else if (Stretched(join.recordedLeft, join.allocatedLeft) &&
             (InGroup(d, left, kSemivowels) || InGroup(d, left, kVoicedFricatives))) {
    const std::int32_t q = quietOffset(leftRecordHalf, lh, leftEntry);
    const std::int32_t L = lh.length;
    for (std::int32_t i = 0; i < nl; ++i) {
      double p;
      if (nl <= L || i < q) {
        p = lh.first + i;
      } else if (i < nl - (L - q - 1)) {
        p = lh.first + q;
      } else {
        p = lh.first + L - (nl - i);
      }
      pos[i] = lh.ClampOuter(p);
    }
  } else if (Stretched(join.recordedLeft, join.allocatedLeft) &&
             (InGroup(d, left, kNasals) || InGroup(d, left, kLiquids))) {
    const std::int32_t L = lh.length;
    for (std::int32_t i = 0; i < nl; ++i) {
      const double p = nl > L ? (i < nl - L ? lh.first : lh.first + (i - (nl - L))) : lh.first + L - nl + i;
      pos[i] = lh.ClampOuter(p);
    }
  } else {
    const std::int32_t L = lh.length, u = lh.u;
    const std::int32_t usableEnd = lh.u0 + u;
    if (nl >= u) {
      if (nl > L) {
        const double step = nl > 1 ? static_cast<double>(L - 1) / (nl - 1) : 0.0;
        for (std::int32_t i = 0; i < nl; ++i) pos[i] = lh.ClampOuter(lh.first + i * step);
      } else {
        for (std::int32_t i = 0; i < nl; ++i) pos[i] = lh.ClampOuter(usableEnd - nl + i);
      }
    } else {
      note.leftCut = 1;
      const std::int32_t dropped = u - nl;
      const bool nearBoundary = InGroup(d, left, kUnvoicedPlosives) || InGroup(d, left, kUnvoicedAffricates) ||
                                InGroup(d, left, kWhisper);
      const std::int32_t from = nearBoundary ? lh.u0 : lh.u0 + dropped;
      for (std::int32_t i = 0; i < nl; ++i) pos[i] = lh.ClampUsable(from + i);
    }
  }

  // 4. Right segment.
  double* rpos = pos + nl;
  std::uint8_t* rdrop = drop + nl;
  note.rightCut = 0;
  const bool rightStretched = Stretched(join.recordedRight, join.allocatedRight);
  bool defaultRight = true;
  if (nr == 0) {
    note.rightCut = 1;
    defaultRight = false;
  } else if (rightStretched && nr > rh.length && InGroup(d, right, kUnvoicedFricatives)) {
    const double jr = join.recordedRight, ja = join.allocatedRight;
    for (std::int32_t i = 0; i < nr; ++i) rpos[i] = rh.ClampUsable(MirroredWarp(i, jr, ja) + rh.first);
    FlagHeldStretches(rpos, nr, rdrop);
    defaultRight = false;
  } else if (rightStretched && IsPlosiveOrAffricate(d, right)) {
    // Closure silence at the quietest frame, searched back from the half's last frame to
    // min(left length, right length) frames before its first frame.
    const std::int32_t reach = std::min(lh.length, rh.length);
    float best = 1.0f;
    bool found = false;
    std::int32_t q = 0;
    for (std::int32_t p = rh.last(); p >= rh.first - reach; --p) {
      const float power = engine.power ? engine.power->GetUnitPower(part, singer, rh.Source(p)) : 1.0f;
      if (power < best) {
        best = power;
        q = p - rh.first;
        found = true;
      }
    }
    if (found) {
      q = std::max(q, -nl);  // closure silence never leaves its own note
      const std::int32_t L = rh.length;
      const std::int32_t silentEnd = std::max(q, nr - L + std::max(q, 0));
      for (std::int32_t i = q; i < silentEnd && i < nr; ++i) rpos[i] = kNone;
      for (std::int32_t i = 0; i < q && i < nr; ++i) rpos[i] = rh.ClampOuter(rh.u0 + i);
      for (std::int32_t i = std::max(silentEnd, 0); i < nr; ++i) rpos[i] = rh.ClampOuter(rh.first + L - (nr - i));
      defaultRight = false;
    }
  } else if (rightStretched && (InGroup(d, right, kSemivowels) || InGroup(d, right, kVoicedFricatives))) {
    if (nr <= rh.length) {
      for (std::int32_t i = 0; i < nr; ++i) rpos[i] = rh.ClampOuter(rh.u0 + i);
    } else {
      const std::int32_t q = std::clamp(quietOffset(rightRecordHalf, rh, rightEntry) - (rh.u0 - rh.first), 0,
                                        std::max(rh.last() - rh.u0, 0));
      const std::int32_t tail = rh.last() - (rh.u0 + q);
      for (std::int32_t i = 0; i < nr; ++i) {
        double p;
        if (i < q) {
          p = rh.u0 + i;
        } else if (i < nr - tail) {
          p = rh.u0 + q;
        } else {
          p = rh.last() - (nr - 1 - i);
        }
        rpos[i] = rh.ClampOuter(p);
      }
    }
    defaultRight = false;
  } else if (rightStretched && (InGroup(d, right, kNasals) || InGroup(d, right, kLiquids))) {
    const std::int32_t n1 = std::min(nr, rh.length);
    for (std::int32_t i = 0; i < nr; ++i) rpos[i] = i < n1 ? rh.ClampOuter(rh.u0 + i) : rh.last();
    defaultRight = false;
  }
  if (defaultRight) {
    const std::int32_t L = rh.length, u = rh.u;
    if (nr > u) {
      if (nr > L) {
        const double step = nr > 1 ? static_cast<double>(L - 1) / (nr - 1) : 0.0;
        for (std::int32_t i = 0; i < nr; ++i) rpos[i] = rh.ClampOuter(rh.first + i * step);
      } else {
        for (std::int32_t i = 0; i < nr; ++i) rpos[i] = rh.ClampOuter(rh.u0 + i);
      }
    } else {
      if (nr < u) note.rightCut = 1;
      for (std::int32_t i = 0; i < nr; ++i) rpos[i] = rh.ClampUsable(rh.u0 + i);
    }
  }

  // Frame records: positions in source frames (mirrored back for a reversed unit).
  for (std::int32_t i = 0; i < total; ++i) {
    SynFrameRecord& frame = timeline->GetFrame(start + i);
    const Half& h = i < nl ? lh : rh;
    frame.unitPosition = pos[i] <= kNone / 2 ? kSynNoValue : h.Source(pos[i]);
    frame.pitchDrop = drop[i];
  }
  timeline->ResolveNoteStartMark();
  return true;
}
