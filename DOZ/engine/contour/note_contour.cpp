/*
 * Writes the pitch and level control curves of a synthesis timeline, one note at a time. DrawNote
 * keeps the current and previous note segments and presets in two-slot buffers swapped by index.
 * Each new note can therefore reshape the previous note's tail before drawing its own transition,
 * settle, hold, release and level. Every random value comes from one fluctuation source in a fixed
 * call order. DrawClosing, RampControls and ShapeVoicedConsonant write further changes into the
 * same frames, the last using its own message slots and a per-class envelope cache.
 */
#include "contour/note_contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sms/envelope.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The group names used by class index 0, 1 and 2 in ClassifyVoicedConsonant and
// GetVoicedConsonantShape.
constexpr const char* kVoicedClasses[3] = {"VoicedAffricates", "VoicedFricatives", "VoicedPlosives"};

double Sin2(double x) {
  const double s = std::sin(x);
  return s * s;
}
double Cos2(double x) {
  const double c = std::cos(x);
  return c * c;
}
double SignOf(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// Scales the phase lengths of a segment (and its duration) by k.
void ScalePhases(SynNoteSegment& s, double k) {
  s.D *= k;
  s.a *= k;
  s.b *= k;
  s.c *= k;
  s.r *= k;
}

// A short settle flattens the overshoot and the settle target; a short hold the hold target.
void ApplyShortPhaseRules(SynNoteSegment& s) {
  // Below 0.15 s the overshoot h and the step from o1 to o2 shrink linearly, so b = 0.075 halves
  // both.
  if (s.b > 0.0 && s.b < 0.15) {
    s.h = s.b / 0.15 * s.h;
    s.o2 = s.o1 + (s.o2 - s.o1) * s.b / 0.15;
  }
  if (s.c > 0.0 && s.c < 0.15) s.o3 = s.o2 + (s.o3 - s.o2) * s.c / 0.15;
}

// Converts to int32 without undefined behaviour: NaN gives 0 and values beyond the int32 range
// clamp to its ends. Other values truncate toward zero, so -2.7 gives -2.
std::int32_t TruncToFrame(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

}  // namespace

CSynNoteContour::CSynNoteContour(double period, CSynTimeline* timeline) : period_(period), timeline_(timeline) {
  fluctuation_.Init();
}

// Rounds half up to a frame. With a period of 0.005 s, t = 0.0124 gives floor(2.48 + 0.5) = 2, and
// t = 0.0126 gives 3.
std::int32_t CSynNoteContour::FrameOf(double t) const { return TruncToFrame(std::floor(t / period_ + 0.5)); }

// Every call counts in draws_ and advances fluctuation_, so the order and number of Draw calls
// decide every later value; even a Draw whose result is ignored moves the sequence on.
float CSynNoteContour::Draw(double mean, double depth) {
  ++draws_;
  return fluctuation_.Apply(static_cast<float>(mean), static_cast<float>(depth), 0.0);
}

float& CSynNoteContour::Pitch(std::int32_t frame) { return timeline_->GetControl(frame)[SynControlRecord::kPitch]; }
float& CSynNoteContour::Level(std::int32_t frame) { return timeline_->GetControl(frame)[SynControlRecord::kLevel]; }

// Frames from i0 up to i1: zero when i1 is not after i0, and never more than the timeline's frame
// capacity (taken as at least 1). The 64-bit difference avoids int32 overflow.
std::int32_t CSynNoteContour::Span(std::int32_t i0, std::int32_t i1) const {
  if (i1 <= i0) return 0;
  const std::int64_t n = std::int64_t{i1} - i0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::max(1, timeline_->frameCapacity())));
}

// Linear from v0 at i0 toward v1, leaving frame i1 itself unwritten, which is why callers often
// set the end frame separately. For example, i0 = 10, i1 = 14, v0 = 0 and v1 = 4 write 0, 1, 2 and
// 3.
void CSynNoteContour::Ramp(int which, std::int32_t i0, std::int32_t i1, double v0, double v1) {
  const std::int32_t n = Span(i0, i1);
  const double len = static_cast<double>(std::int64_t{i1} - i0);
  for (std::int32_t k = 0; k < n; ++k) {
    timeline_->GetControl(i0 + k)[which] = static_cast<float>(v0 + (v1 - v0) * (k / len));
  }
}

// With advance false the slots are not swapped, so the next call overwrites this note as the
// current one; hasPrevious_ is set either way. firstWritable only reaches RedrawPreviousHold, as
// the earliest frame where the previous hold may be redrawn.
void CSynNoteContour::DrawNote(std::int32_t firstWritable, const SynNoteSegment& segment,
                               const SynPresetRecord& preset, bool noShapes, bool advance) {
  // 1. This note into the current buffers; the previous note in the other ones.
  SynNoteSegment& G = segments_[segmentIndex_];
  G = segment;
  presets_[presetIndex_] = preset;
  const SynPresetRecord& V = presets_[presetIndex_];
  // P points into the other slot, so every change made to P below updates the stored previous note
  // that later calls see.
  SynNoteSegment* P = hasPrevious_ ? &segments_[segmentIndex_ ^ 1] : nullptr;
  const std::int32_t start = static_cast<std::int32_t>(G.startFrame);
  const std::int32_t end = static_cast<std::int32_t>(G.endFrame);
  const double T = period_;

  // 2. Flat mode follows the contour switch at the note's start.
  const std::uint32_t flat = timeline_->GetCurveValue(CurveContourSwitch, start) < 0.5f ? 1u : 0u;
  const bool flatChanged = flat != flat_;
  flat_ = flat;

  // 3. The written pitch, from the previous note's end to 40 frames past this one's.
  const std::int32_t scoreFrom = P ? static_cast<std::int32_t>(P->endFrame) : 0;
  const std::int32_t scoreTo = end + kScorePitchLead;
  Ramp(SynControlRecord::kScorePitch, scoreFrom, scoreTo, G.pitch, G.pitch);

  // Times are in seconds. For example, frames 200 to 300 at a period of 0.005 s give s0 = tA =
  // 1.0, D = 0.5 and tE = 1.5; the phases a, b, c and r are rebuilt from zero below.
  G.s0 = G.tA = start * T;
  G.D = (static_cast<double>(end) - start) * T;
  G.tE = G.s0 + G.D;
  G.a = G.b = G.c = G.r = 0.0;

  if (flat) {
    // 4. Flat: the written pitch and the level, unshaped.
    G.o1 = G.o2 = G.o3 = 0.0;
    Ramp(SynControlRecord::kPitch, scoreFrom, scoreTo, G.pitch, G.pitch);
    Ramp(SynControlRecord::kLevel, scoreFrom, scoreTo, G.level, G.level);
  } else {
    // 5. Preset values and the contour-shape curve.
    auto v = [&V](int k) { return V.Value(k); };
    // noShapes zeroes only the release bend values from presets 24, 25 and 27; every other preset
    // value still applies.
    const double v24 = noShapes ? 0.0 : v(24);
    const double v25 = noShapes ? 0.0 : v(25);
    const double v27 = noShapes ? 0.0 : v(27);
    const float q = timeline_->realtime() ? timeline_->GetCurveDefault(CurveContourShape)
                                          : timeline_->GetCurveValue(CurveContourShape, start);
    // w = g|g| with g = 2q - 1, so q = 0.75 gives g = 0.5 and w = 0.25. Positive w delays this
    // note's start into the previous note, and negative w pulls it earlier.
    const double g = 2.0 * q - 1.0;
    double w = g * std::fabs(g);

    // 6. Separated from the previous note?
    const bool separated = P == nullptr || G.s0 - (P->tA + P->D) > std::max(0.3, v(20));
    // rm and rd are the mean and depth from which release lengths are drawn; the step rules below
    // may raise rm.
    double rm = 0.8125 * v(14);
    const double rd = 0.8125 * v(15);
    const bool anyStepFlag = V.upStepFlag != 0 || V.downStepFlag != 0;
    // S is this note's pitch minus the previous note's, or 0 when there is no previous note.
    const double S = P ? static_cast<double>(G.pitch) - P->pitch : 0.0;

    // 7. Steps between notes.
    if (!separated && anyStepFlag) {
      const double D = G.D;
      const double PD = P->D;
      // A previous note of zero length counts as infinitely shorter, so the long-note branches are
      // taken.
      const double ratio = PD > 0.0 ? D / PD : std::numeric_limits<double>::infinity();
      if (S > 50.0 && V.upStepFlag) {
        if (ratio > 1.6) {
          Draw(0.8, 0.3);
          if (w > -0.1 && w < 0.1) w = Draw(0.3, 0.1);
          double t = std::min(0.25, 0.5 * D);
          // For rises over 500 the release floor shrinks by up to 0.1: S = 750 gives min(t, 0.2),
          // and rises of 1000 or more give 0.15.
          if (S > 500.0) t = std::min(t, 0.25 - 0.1 * std::min(1.0, (S - 500.0) / 500.0));
          rm = std::max(rm, t);
        } else {
          const double vv = std::min(0.08, 0.1 * PD) * Draw(0.8, 0.3);
          if (w > -0.1 && w < 0.1) w = std::min(0.65, 2.5 * vv);
        }
        // Notes shorter than 0.4 s scale w down in proportion, so D = 0.2 halves it.
        if (D < 0.4) w = w * D / 0.4;
      } else if (S < -50.0 && V.downStepFlag) {
        Draw(0.8, 0.3);
        if (ratio > 1.8) {
          if (w > -0.1 && w < 0.1) w = -Draw(0.8, 0.1);
          if (PD < 0.4) w = w * PD / 0.4;
          w = std::max(w, -1.0);
          double t = std::min(0.25, 0.2 * PD);
          if (S < -500.0) {
            // As a fall grows from 500 to 1000, the release floor drops toward 0.15 and w loses up
            // to 30 percent.
            const double e = std::min(1.0, (-S - 500.0) / 500.0);
            t = std::min(t, 0.25 - 0.1 * e);
            w = w * (1.0 - 0.3 * e);
          }
          rm = std::max(rm, t);
        }
      } else if (S >= -50.0 && S <= 50.0) {
        Draw(0.0, std::min(0.03, 0.1 * (PD + D) / 2.0));
      }
    } else if (anyStepFlag) {
      // A separated note with step rules enabled still makes one draw, keeping the sequence in
      // step with joined notes.
      Draw(0.0, std::min(0.045, 0.15 * G.D));
    }

    // 8. The previous note's tail, now that its successor is known.
    if (!separated) {
      // The previous note's release can only be drawn now that its successor is known; it is
      // capped at 70 percent of that note. Then a, b and c are shrunk to fit D, a settle shorter
      // than preset 13 is dropped, and a zero settle or hold copies the earlier target so the
      // curve has no jump.
      P->r = std::min(static_cast<double>(Draw(rm, rd)), 0.7 * P->D);
      if (P->a + P->r > P->D) P->a = P->D - P->r;
      if (P->b > 0.0) {
        P->b = std::max(0.0, std::min(static_cast<double>(Draw(v(11), v(12))), P->D - P->a - P->r));
        if (P->b < v(13)) P->b = 0.0;
      }
      if (P->b == 0.0) P->o2 = P->o1;
      P->c = std::max(0.0, P->D - P->a - P->r - P->b);
      if (P->c == 0.0) P->o3 = P->o2;
    }

    // 9. This note's phases and offsets, drawn in this order.
    const double D = G.D;
    // These draws happen in a fixed order, and reordering them changes the value each one
    // receives.
    G.h = Draw(0.25 * v(5), v(6));
    const double o1a = Draw(0.0, v(2));
    const double o1b = Draw(v(5), v(2));
    G.o1 = o1a - o1b;
    G.o2 = Draw(0.0, v(3));
    G.o3 = Draw(0.0, v(4));
    // The attack comes from presets 7 and 8 after a gap and from presets 9 and 10 after a joined
    // note, and is never negative.
    G.a = std::max(0.0, static_cast<double>(separated ? Draw(v(7), v(8)) : Draw(v(9), v(10))));
    G.r = std::min(std::max(0.0, static_cast<double>(Draw(rm, rd))), 0.7 * D);
    // a + r may not exceed the note: with D = 0.4, r = 0.3 and a = 0.2, a becomes 0.1.
    if (G.a + G.r > D) G.a = std::max(0.0, D - G.r);
    G.b = std::max(0.0, std::min(static_cast<double>(Draw(v(11), v(12))), D - G.a - G.r));
    if (G.b > 0.0 && G.b < v(13)) {
      // A settle too short to hear: its time goes to the transition and the tail.
      G.b = 0.0;
      if (G.a + G.r > 0.0) {
        // For example, a = 0.1, r = 0.1 and D = 0.4 give k = 2, so a and r become 0.2 each and
        // fill the note.
        const double k = D / (G.a + G.r);
        G.a *= k;
        G.r *= k;
      }
    }
    if (G.b == 0.0) G.o2 = G.o1;
    G.c = std::max(0.0, D - G.a - G.r - G.b);
    if (G.c == 0.0) G.o3 = G.o2;
    // A settle under 0.25 s scales h and the overshoot step by 4b, so b = 0.1 keeps 40 percent of
    // each.
    if (G.b > 0.0 && G.b < 0.25) {
      G.h = 4.0 * G.b * G.h;
      G.o2 = G.o1 + 4.0 * G.b * (G.o2 - G.o1);
    }
    if (G.c > 0.0 && G.c < 0.15) G.o3 = G.o2 + (G.o3 - G.o2) * G.c / 0.15;

    // 10. Legato: shift the start, reshape the previous note and join the two.
    if (!separated) {
      // For positive w, this note starts p later, p being at most 70 percent of its length after
      // the attack. The previous note grows by p, and its a, b and c are rescaled to fill what its
      // new release leaves.
      if (w > 1e-8) {
        const double p = std::min(0.7 * (G.D - G.a), 2.0 * w * (P->r + 0.1));
        G.tA += p;
        if (G.D > 0.0) ScalePhases(G, (G.D - p) / G.D);
        ApplyShortPhaseRules(G);
        P->D += p;
        // The previous release blends the overlap with its old value by w: it is 0.55 p at w = 1
        // and unchanged at w = 0.
        P->r = (0.9 - 0.35 * w) * p * w + (1.0 - w) * P->r;
        const double sum = P->a + P->b + P->c;
        if (sum > 0.0) {
          const double k = (P->D - P->r) / sum;
          P->a *= k;
          P->b *= k;
          P->c *= k;
        }
      } else if (w < -1e-8) {
        // For negative w, the previous note is first trimmed so that it starts no earlier than its
        // s0. Then this note starts p earlier and grows by p, while the previous note shrinks by
        // p.
        if (P->s0 > P->tA && P->D > 0.0) {
          const double k = (P->tA + P->D - P->s0) / P->D;
          P->tA = P->s0;
          ScalePhases(*P, k);
        }
        const double p = std::min(0.8 * P->D, -2.0 * w * (G.a + 0.1));
        G.tA -= p;
        if (G.D > 0.0) ScalePhases(G, (G.D + p) / G.D);
        if (P->D > 0.0) ScalePhases(*P, (P->D - p) / P->D);
        ApplyShortPhaseRules(*P);
      }
      // In every case the previous note is squeezed to end exactly where this note now starts.
      if (P->tA + P->D > G.tA && P->D > 0.0) ScalePhases(*P, (G.tA - P->tA) / P->D);
      // Its hold changed length, so it is redrawn.
      if (P->c > 0.0) RedrawPreviousHold(*P, firstWritable, noShapes);

      // The transition from the previous note's hold into this note's first target.
      double H = Draw(v(21), v(22));
      // Small steps shrink the dip in the transition: a step of 150 keeps 0.425 + 0.15 = 57.5
      // percent of H, and a level note keeps 15 percent.
      if (std::fabs(S) < 300.0) H = H * (std::fabs(S) / 300.0 * 0.85 + 0.15);
      // The transition runs from the start of the previous note's release to the end of this
      // note's attack.
      const std::int32_t i0 = FrameOf(P->tA + P->D - P->r);
      const std::int32_t i1 = FrameOf(G.tA + G.a);
      const double from = static_cast<double>(P->pitch) + P->o3;
      const double to = static_cast<double>(G.pitch) + G.o1;
      const double bumpScale = std::min(1.0, G.b / 0.1) * H;
      const std::int32_t n = Span(i0, i1);
      const double len = static_cast<double>(std::int64_t{i1} - i0);
      for (std::int32_t k = 0; k < n; ++k) {
        const double u = k / len;
        const double beta = 2.0 * u - 1.0;
        // beta runs from -1 to 1, so (s + 1)/2 glides from 0 to 1 with an exponent from preset 23.
        // The bump, scaled by H and by the settle length up to 0.1 s, is zero at both ends and
        // deepest at beta = 0.
        const double s = SignOf(beta) * std::pow(std::fabs(beta), v(23));
        const double c = std::cos(beta * kPi / 2.0);
        const double bump = bumpScale * (beta < 0.0 ? std::sqrt(std::fabs(c)) : c * c);
        Pitch(i0 + k) = static_cast<float>(from + (to - from) * (s + 1.0) / 2.0 - bump);
      }
    } else {
      // 11. Separated: a scoop up from below into the first target.
      const double pS = G.pitch - static_cast<double>(Draw(v(16), v(17)));
      const double pP = G.pitch - static_cast<double>(Draw(v(18), v(19)));
      const std::int32_t ip = std::max(0, FrameOf(G.tA - v(20)));
      Ramp(SynControlRecord::kPitch, start, ip, pS, pS);
      if (ip < start) Ramp(SynControlRecord::kPitch, ip, start, pS, pP);
      Pitch(start) = static_cast<float>(pP);
      Ramp(SynControlRecord::kPitch, start, FrameOf(G.tA + G.a), pP, G.pitch + G.o1);
      // A note after a gap keeps only half its overshoot.
      G.h = G.h / 2.0;
    }

    // 12. First target, then the settle with its overshoot.
    const double written = G.pitch;
    const double tSettle = G.tA + G.a;
    // The first target is set exactly at the start of the settle, because Ramp leaves end frames
    // unwritten.
    Pitch(FrameOf(tSettle)) = static_cast<float>(written + G.o1);
    if (G.b > 0.0) {
      const std::int32_t i0 = FrameOf(tSettle);
      const std::int32_t i1 = FrameOf(tSettle + G.b);
      const std::int32_t n = Span(i0, i1);
      const double len = static_cast<double>(std::int64_t{i1} - i0);
      for (std::int32_t k = 0; k < n; ++k) {
        const double u = k / len;
        // The settle glides linearly from o1 to o2 minus h·cos², which takes nothing at either end
        // and the full h at the middle.
        Pitch(i0 + k) =
            static_cast<float>(written + G.o1 + (G.o2 - G.o1) * u - G.h * Cos2((2.0 * u - 1.0) * kPi / 2.0));
      }
      Pitch(i1) = static_cast<float>(written + G.o2);
    }

    // 13. The hold: one line, or pieces of 0.2 s with drawn targets.
    const double tHold = tSettle + G.b;
    if (G.c > 0.0) {
      if (G.c < 0.3) {
        const std::int32_t i1 = FrameOf(tHold + G.c);
        Ramp(SynControlRecord::kPitch, FrameOf(tHold), i1, written + G.o2, written + G.o3);
        Pitch(i1) = static_cast<float>(written + G.o3);
      } else {
        // Longer holds are cut into whole 0.2 s pieces, with the last piece taking the rest: c =
        // 0.5 gives pieces of 0.2 s and 0.3 s. Each inner joint gets a freshly drawn offset from
        // the written pitch.
        const std::int32_t pieces = TruncToFrame(G.c / 0.2);
        double from = written + G.o2;
        for (std::int32_t k = 0; k < pieces; ++k) {
          const bool last = k + 1 == pieces;
          const double t0 = tHold + 0.2 * k;
          const double t1 = last ? tHold + G.c : t0 + 0.2;
          const double to = last ? written + G.o3 : written + Draw(0.0, v(4));
          Ramp(SynControlRecord::kPitch, FrameOf(t0), FrameOf(t1), from, to);
          if (last) Pitch(FrameOf(t1)) = static_cast<float>(to);
          from = to;
        }
      }
    }

    // 14. Release: the pitch falls away after the hold.
    {
      // These frames truncate rather than round. From the end of the hold, the pitch falls by a
      // drawn drop until preset 26 past the note's end.
      const std::int32_t i0 = TruncToFrame((tHold + G.c) / T);
      const std::int32_t i1 = TruncToFrame((v(26) + G.tE) / T);
      // The drop is drawn even when no frames follow, which keeps the sequence in step.
      const double drop = Draw(20.0, 15.0);
      const double p0 = Pitch(i0);
      if (i1 > i0) {
        Ramp(SynControlRecord::kPitch, i0, i1, p0, p0 - drop);
        Pitch(i1) = static_cast<float>(p0 - drop);
      }
      // Holds over 0.15 s also bend in their late part. The bend starts at m, half the hold or
      // 0.05 s before its end if that is later, runs over preset 26, and then falls by preset 27
      // until preset 28 past the note's end. For example, c = 0.2 gives m = 0.15.
      if (G.c > 0.15) {
        const double m = std::max(0.5 * G.c, G.c - 0.05);
        const std::int32_t j0 = FrameOf(tHold + m);
        const std::int32_t j1 = FrameOf(tHold + m + v(26));
        const std::int32_t j2 = TruncToFrame((v(28) + G.tE) / T);
        const double p2 = Pitch(j0);
        const double bend = p2 - Draw(v24, v25);
        Ramp(SynControlRecord::kPitch, j0, j1, p2, bend);
        Ramp(SynControlRecord::kPitch, j1, j2, bend, bend - v27);
      }
    }

    // 15. Level.
    DrawLevel(G, separated ? nullptr : P, V, separated, noShapes);
    // After a switch out of flat mode, the previous note's own frames are redrawn flat,
    // overwriting the transition drawn into them.
    if (flatChanged && P != nullptr) {
      const std::int32_t ps = static_cast<std::int32_t>(P->startFrame);
      const std::int32_t pe = static_cast<std::int32_t>(P->endFrame);
      Ramp(SynControlRecord::kPitch, ps, pe, P->pitch, P->pitch);
      Ramp(SynControlRecord::kLevel, ps, pe, P->level, P->level);
    }
  }

  // 16. This note becomes the previous one.
  if (advance) {
    // XOR with 1 swaps the two slots, so the note just drawn becomes P for the next call.
    segmentIndex_ ^= 1;
    presetIndex_ ^= 1;
  }
  hasPrevious_ = 1;
}

// Redraws the previous hold from the end of its settle. A first part of length d (0 when the hold
// is 0.03 s or less, otherwise 30 percent of it but at least 0.03 s) reaches o2, and the rest
// glides to o3. With shapes, frames before firstWritable are kept, and the first part holds the
// pitch already at firstWritable.
void CSynNoteContour::RedrawPreviousHold(SynNoteSegment& P, std::int32_t firstWritable, bool noShapes) {
  const double d = P.c <= 0.03 ? 0.0 : std::max(0.03, 0.3 * P.c);
  const double x0 = P.tA + P.a + P.b;
  const double x1 = x0 + P.c;
  const std::int32_t f0 = FrameOf(x0);
  const std::int32_t fd = FrameOf(x0 + d);
  const std::int32_t f1 = FrameOf(x1);
  const double target2 = static_cast<double>(P.pitch) + P.o2;
  const double target3 = static_cast<double>(P.pitch) + P.o3;
  if (noShapes) {
    const double p0 = Pitch(f0);
    Ramp(SynControlRecord::kPitch, f0, fd, p0, target2);
    Ramp(SynControlRecord::kPitch, fd, f1, target2, target3);
  } else {
    std::int32_t a0 = f0;
    double reach = target2;
    if (f0 < firstWritable) {
      a0 = firstWritable;
      reach = Pitch(firstWritable);
    }
    const std::int32_t a1 = std::min(fd, f1);
    Ramp(SynControlRecord::kPitch, a0, a1, Pitch(a0), reach);
    const double from = a1 > a0 ? reach : Pitch(std::max(a0, a1));
    Ramp(SynControlRecord::kPitch, std::max(a0, a1), f1, from, target3);
  }
  // The hold target is set at the end frame, which Ramp leaves unwritten.
  Pitch(f1) = static_cast<float>(target3);
}

void CSynNoteContour::DrawLevel(const SynNoteSegment& G, const SynNoteSegment* P, const SynPresetRecord& V,
                                bool separated, bool noShapes) {
  const double L = G.level;
  const double t5 = G.tA;
  const double t6 = G.tE;
  double end = 0.0;
  if (separated || P == nullptr) {
    // A rise from silence into the note.
    const std::int32_t i0 = FrameOf(std::max(0.0, t5 - 0.3));
    // The rise spans from 0.3 s before the start until 0.1 s after it, or until mid-note if that
    // comes sooner. The level climbs from L minus twice preset 30 up to L as sin² falls toward 0.
    end = std::min(t5 + 0.1, (t5 + t6) / 2.0);
    const std::int32_t i1 = FrameOf(end);
    const std::int32_t n = Span(i0, i1);
    for (std::int32_t j = 0; j < n; ++j) {
      const double k = static_cast<double>(n - j);
      Level(i0 + j) = static_cast<float>(std::max(0.0, L - 2.0 * V.Value(30) * Sin2(k / n * kPi / 2.0)));
    }
  } else {
    // A dip between two joined notes.
    const double start = std::max(t5 - 0.3, 0.2 * t5 + 0.8 * P->tA);
    const double mid = std::max(t5 - 0.1, (t5 + P->tA) / 2.0);
    end = std::min(t5 + 0.05, (t5 + t6) / 2.0);
    const double depth = std::min(0.3, (end - start) * V.Value(30) / 0.4);
    const std::int32_t is = FrameOf(start);
    const std::int32_t im = FrameOf(mid);
    const std::int32_t ie = FrameOf(end);
    const double base0 = Level(is);
    const std::int32_t n = Span(is, ie);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t i = is + k;
      const double base = base0 + (L - base0) * (static_cast<double>(k) / (std::int64_t{ie} - is));
      double phi = 0.0;
      if (i < im) {
        phi = im > is ? static_cast<double>(i - is) / (im - is) : 0.0;
      } else {
        phi = ie > im ? static_cast<double>(ie - i) / (ie - im) : 0.0;
      }
      Level(i) = static_cast<float>(std::max(0.0, base - depth * Sin2(phi * kPi / 2.0)));
    }
  }

  // Swell: the level sags a little through the body of the note.
  const double sE = std::min(end + 1.2, 0.8 * t6 + 0.2 * t5);
  double depth2 = V.Value(31);
  if (sE - end < 1.2) depth2 *= (sE - end) / 1.2;
  const double s33 = Sin2(0.33 * kPi);
  {
    const std::int32_t i0 = FrameOf(end);
    const std::int32_t i1 = FrameOf(sE);
    const std::int32_t n = Span(i0, i1);
    for (std::int32_t k = 0; k < n; ++k) {
      const double u = static_cast<double>(k) / (std::int64_t{i1} - i0);
      // Dividing by sin²(0.33π) makes the sag reach exactly depth2 at the swell's end.
      Level(i0 + k) = static_cast<float>(std::max(0.0, L - depth2 * Sin2(u * 0.33 * kPi) / s33));
    }
  }
  // Tail, to 0.3 s past the note or its release.
  {
    const std::int32_t i0 = FrameOf(sE);
    const std::int32_t last = std::max(static_cast<std::int32_t>(G.endFrame), static_cast<std::int32_t>(G.releaseEndFrame));
    const std::int32_t i1 = last + TruncToFrame(std::floor(0.3 / period_ + 0.5));
    // Z makes the tail start at L - depth2, where the swell ended. It then continues the sin²
    // curve from 0.33π to 0.5π, ending q = preset 31 / 4 lower.
    const double q = V.Value(31) / 4.0;
    const double A = 1.0 / (1.0 - s33);
    const double Z = (A * q - depth2 / s33) * s33;
    const std::int32_t n = Span(i0, i1);
    for (std::int32_t k = 0; k < n; ++k) {
      double value = 0.0;
      if (noShapes) {
        value = L - depth2;
      } else {
        const double u = static_cast<double>(k) / (std::int64_t{i1} - i0);
        value = L - q * A * Sin2((0.33 + 0.17 * u) * kPi) + Z;
      }
      Level(i0 + k) = static_cast<float>(std::max(0.0, value));
    }
  }
  // Accent: a bump (or dent) at the start of the note.
  {
    // An accent above 64 raises the start and one below 64 lowers it. The offset counts 0.2 per 64
    // above and 0.6 per 64 below, plus preset 32, clamped to -1..1, so accent 96 gives 0.1 plus
    // preset 32.
    const double scale = G.accent > 64 ? 0.2 : 0.6;
    const double e =
        std::clamp((static_cast<double>(G.accent) - 64.0) / 64.0 * scale + V.Value(32), -1.0, 1.0);
    // The other slot still holds the previous note here, because DrawNote swaps slots only after
    // this call.
    const SynNoteSegment* prev = hasPrevious_ ? &segments_[segmentIndex_ ^ 1] : nullptr;
    // A dent may start up to 0.05 s early, but no more than half the previous note's length.
    const double start = t5 - ((e < 0.0 && prev != nullptr) ? std::min(0.05, prev->D / 2.0) : 0.0);
    const double t6p = std::min(t6, t5 + 0.11);
    const double mid = 0.35 * t6p + 0.65 * start;
    const std::int32_t is = FrameOf(start);
    const std::int32_t im = FrameOf(mid);
    const std::int32_t ie = FrameOf(t6p);
    const std::int32_t n = Span(is, ie);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t i = is + k;
      double phi = 0.0;
      if (i < im) {
        phi = static_cast<double>(i - is) / (im - is) * kPi / 2.0;
      } else {
        phi = kPi / 2.0 + (ie > im ? static_cast<double>(i - im) / (ie - im) : 0.0) * kPi / 2.0;
      }
      float& level = Level(i);
      // The change follows sin over half a period and peaks at 0.3·e at mid; the result stays
      // within 0..1.
      level = static_cast<float>(std::clamp(level + 0.3 * e * std::sin(phi), 0.0, 1.0));
    }
  }
}

// Fills G's frames with its pitch, and with either its level or a linear ramp from the level at
// its start toward that level times factor. When a previous note exists, its slot is overwritten
// with a made-up segment running from 40 frames before frame n to G's end, with 5-frame attack,
// settle and hold and the rest as release.
void CSynNoteContour::DrawClosing(std::int32_t n, const SynNoteSegment& G, bool ramp, float factor) {
  if (hasPrevious_) {
    SynNoteSegment& C = segments_[segmentIndex_ ^ 1];
    const double T = period_;
    C = SynNoteSegment{};
    C.firstField = static_cast<std::uint32_t>(n);
    C.startFrame = static_cast<std::uint32_t>(n);
    C.endFrame = G.endFrame;
    C.releaseEndFrame = G.endFrame;
    C.pitch = G.pitch;
    C.level = G.level;
    C.accent = G.accent;
    C.s0 = C.tA = (static_cast<double>(n) - 40.0) * T;
    C.D = G.endFrame * T - C.s0;
    C.tE = C.s0 + C.D;
    C.a = C.b = C.c = 5.0 * T;
    C.r = C.D - 15.0 * T;
  }
  const std::int32_t gs = static_cast<std::int32_t>(G.startFrame);
  const std::int32_t ge = static_cast<std::int32_t>(G.endFrame);
  const double L0 = Level(gs);
  const std::int32_t count = Span(gs, ge);
  for (std::int32_t k = 0; k < count; ++k) {
    Pitch(gs + k) = G.pitch;
    // For example, L0 = 0.8 and factor 0.5 fade from 0.8 toward 0.4, with the end frame itself
    // left unwritten.
    Level(gs + k) = ramp ? static_cast<float>(L0 + static_cast<double>(k) / (std::int64_t{ge} - gs) * (L0 * factor - L0))
                         : G.level;
  }
}

// Joins frame a to G's start with straight lines for pitch and level, then sets G's own values at
// its start frame; a must lie in [0, G's start frame).
void CSynNoteContour::RampControls(std::int32_t a, const SynNoteSegment& G) {
  const std::int32_t gs = static_cast<std::int32_t>(G.startFrame);
  if (a < 0 || a >= gs) return;
  // A frame without pitch has nothing to move from: start at the note's own values.
  const double p0 = Pitch(a) == kSynNoValue ? G.pitch : Pitch(a);
  const double l0 = Level(a);
  Ramp(SynControlRecord::kPitch, a, gs, p0, G.pitch);
  Ramp(SynControlRecord::kLevel, a, gs, l0, G.level);
  Pitch(gs) = G.pitch;
  Level(gs) = G.level;
}

const CEnvelope* CSynNoteContour::GetVoicedConsonantShape(std::int32_t cls, const CDBSinger* singer) {
  if (cls < 0 || cls > 2 || singer == nullptr) return nullptr;
  ShapeSlot& slot = shapes_[cls];
  // Each class caches the envelope for the last singer asked about. A successful lookup for
  // another singer replaces the entry, and a failed one leaves it alone and returns null.
  if (slot.singer == singer && slot.envelope != nullptr) return slot.envelope;
  const CPhoneticDictionary* dictionary = singer->GetDictionary();
  const CPhoneticUnitGroup* groups = dictionary ? dictionary->GetUnitGroup() : nullptr;
  if (groups == nullptr) return nullptr;
  const std::int32_t index = dictionary->FindGroup(kVoicedClasses[cls]);
  if (index < 0) return nullptr;
  const CEnvelope* envelope = groups->GetClassEnvelope(index);
  if (envelope == nullptr) return nullptr;
  slot.singer = singer;
  slot.envelope = envelope;
  return envelope;
}

// Returns the first of the three classes whose group contains the phoneme, or -1 when none does or
// the singer has no dictionary or unit group.
std::int32_t CSynNoteContour::ClassifyVoicedConsonant(const char* phoneme, const CDBSinger* singer) {
  if (phoneme == nullptr || singer == nullptr || singer->GetDictionary() == nullptr) return -1;
  const CPhoneticUnitGroup* groups = singer->GetDictionary()->GetUnitGroup();
  if (groups == nullptr) return -1;
  for (std::int32_t c = 0; c < 3; ++c) {
    if (groups->IsPhonemeInGroup(phoneme, kVoicedClasses[c]) != 0) return c;
  }
  return -1;
}

void CSynNoteContour::ShapeVoicedConsonant(const SynContourMessage& message, std::int32_t phonemeCount,
                                           std::int32_t minimumGap, const CDBSinger* singer,
                                           const SynTimelineNote* currentNote, bool toggle) {
  // 1. This message into the current buffer; Q is the previous one.
  if (toggle) messageIndex_ ^= 1;
  messages_[messageIndex_] = message;
  const SynContourMessage& M = messages_[messageIndex_];
  const SynContourMessage& Q = messages_[messageIndex_ ^ 1];
  if (singer == nullptr || currentNote == nullptr) return;

  // 2. Separated from the previous message, and by a long gap?
  const std::int64_t gap = std::int64_t{M.startFrame} - Q.startFrame - Q.duration;
  // A Q start frame of 0 means there is no previous message. longGap also requires the gap to be
  // at least 87 frames.
  const bool separated = Q.startFrame == 0 || gap > minimumGap;
  const bool longGap = Q.startFrame != 0 && gap > minimumGap && gap >= 87;

  // 3. The run of voiced consonants at the end of the phonemes.
  const std::int32_t count = std::clamp(phonemeCount, 0, SynContourMessage::kMaxPhonemes);
  std::int32_t index = -1;
  std::int32_t cls = -1;
  // Scans back for the last voiced consonant, then walks back through any voiced consonants
  // directly before it. For phonemes [vowel, voiced, voiced], index and cls end at the first
  // voiced one.
  for (std::int32_t i = count - 1; i >= 0; --i) {
    cls = ClassifyVoicedConsonant(M.phonemes[i], singer);
    if (cls >= 0) {
      index = i;
      break;
    }
  }
  if (index < 0) return;
  while (index > 0) {
    const std::int32_t before = ClassifyVoicedConsonant(M.phonemes[index - 1], singer);
    if (before < 0) break;
    --index;
    cls = before;
  }

  // 4. Its phoneme and the class's shape.
  char name[17] = {};
  std::memcpy(name, M.phonemes[index], 16);
  const std::int32_t id = singer->GetDictionary()->FindPhonemeExact(name);
  const CEnvelope* shape = GetVoicedConsonantShape(cls, singer);
  if (id < 0 || shape == nullptr) return;

  // 5. The timeline note of the consonant, from the current note on.
  const std::int32_t referenceStart = currentNote->startFrame;
  const SynTimelineNote* found = nullptr;
  // Searches forward from the current note for the first note whose first phoneme is this id; a
  // missing or empty note ends the call.
  for (auto it = timeline_->NoteIteratorOf(currentNote); it.get() != nullptr && !(it == timeline_->NotesEnd());
       ++it) {
    if (it->firstPhoneme == id) {
      found = it.get();
      break;
    }
  }
  if (found == nullptr || found->endFrame <= found->startFrame) return;
  const std::int32_t ns = found->startFrame;
  const std::int32_t ne = found->endFrame;
  // The window reaches one note length before and after the consonant note, so ns = 100 and ne =
  // 120 give 80 to 140. Its end is capped at 75 percent of the message length past referenceStart.
  // When joined, from is also kept at or after referenceStart minus the gap and a quarter of Q's
  // duration.
  double from = std::max(0, 2 * ns - ne);
  if (!separated) from = std::max(from, (referenceStart - static_cast<double>(gap)) - 0.25 * Q.duration);
  const std::int32_t to =
      TruncToFrame(std::min(2.0 * ne - ns, referenceStart + 0.75 * static_cast<double>(M.duration)));

  // 6. Short notes after a rise or a fall keep their pitch.
  const bool up = Q.startFrame > 0 && M.pitch >= Q.pitch + 50.0f;
  const bool downOrLevel = Q.startFrame > 0 && !up && Q.pitch >= M.pitch;
  // When joined, a rise of at least 50 needs 40 frames and a fall or level step needs 70, or
  // nothing is added. Windows under 15 frames are skipped too.
  if (!separated) {
    if (up && M.duration < 40) return;
    if (downOrLevel && M.duration < 70) return;
  }
  const std::int32_t f0 = TruncToFrame(from);
  if (to - f0 < 15) return;

  // 7. Add the shape.
  double scale = separated ? 1.0 : 0.25;
  if (up) {
    scale *= 1.5;
  } else if (downOrLevel && !longGap) {
    scale *= 0.5;
  }
  const std::int32_t n = Span(f0, to);
  for (std::int32_t k = 0; k < n; ++k) {
    const double x = static_cast<double>(k) / (to - f0);
    float& pitch = Pitch(f0 + k);
    // Frames holding kSynNoValue have no pitch and are left alone. The envelope is sampled at x
    // from 0 toward 1 across the window.
    if (pitch != kSynNoValue) pitch += static_cast<float>(shape->GetValue(x) * scale);
  }
}
