// Envelope blending: plain interpolation, weighted sum and the blends warped along a
// correspondence envelope. Every walk is bounded by the point counts of its inputs.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sms/envelope.h"

namespace {

// Kinds 1 and 3 hold points, kind 2 holds samples and kind 0 holds nothing, so every point walk
// below is gated on this test.
bool IsPointKind(std::uint8_t kind) { return kind == 1 || kind == 3; }

// Linear value of a point envelope between its points i-1 and i at position x.
float LinearBetween(const CEnvelope& e, std::int32_t i, double x) {
  const EnvelopePoint& l = e.PointAt(i - 1);
  const EnvelopePoint& r = e.PointAt(i);
  double span = r.position - l.position;
  // A zero, negative or NaN span returns the left value instead of dividing by it. For example,
  // points (0.2, 1) and (0.6, 3) read at x = 0.4 give 1 + 2 x 0.5 = 2.
  if (!(span > 0.0)) return l.value;
  return static_cast<float>(l.value + static_cast<double>(r.value - l.value) * ((x - l.position) / span));
}

float Mix(float a, float b, float w) { return (b - a) * w + a; }

}  // namespace

// Mixes this envelope (a) towards b into out, using the weight w at every position or W's value
// there when W is given. Sampled inputs are resampled to the longer count; point inputs are merged
// in position order.
std::int32_t CEnvelope::Interpolate(CEnvelope* b, CEnvelope* out, float w, CEnvelope* W) {
  if (b == nullptr || out == nullptr) return 2;
  CEnvelope& a = *this;
  // When the kinds differ, out is left untouched.
  if (a.kind_ != b->kind_) return 0;

  if (a.kind_ == 2) {
    const std::int32_t ma = a.sampleCount_, mb = b->sampleCount_;
    // An empty a gives out the default value at positions 0 and 1.
    if (ma < 1) {
      out->SetValue(0.0, a.defaultValue_);
      out->SetValue(1.0, a.defaultValue_);
      return 0;
    }
    // An empty b counts as zero, so each output sample is a's sample scaled by 1 - weight.
    if (mb < 1) {
      for (std::int32_t i = 0; i < ma; ++i) {
        float wi = W ? W->GetPointValue(i) : w;
        out->SetPointValue(i, (1.0f - wi) * a.samples_[i]);
      }
      return 0;
    }
    if (W == nullptr) {
      // Without W, a weight of exactly 0 or 1 is a plain copy of a or b.
      if (w == 0.0f) return a.CopyTo(out);
      if (w == 1.0f) return b->CopyTo(out);
      // A two-sample a acts as a straight line over b's index range: line = a0 + (a1 - a0) x i /
      // mb. With a = {0, 10}, mb = 5 and i = 2, line = 4.
      if (ma == 2) {
        if (mb != 2) {
          b->CopyTo(out);
          for (std::int32_t i = 0; i < out->sampleCount_; ++i) {
            float line = static_cast<float>(a.samples_[0] + static_cast<double>(a.samples_[1] - a.samples_[0]) * i / mb);
            out->samples_[i] = Mix(line, out->samples_[i], w);
          }
        } else {
          out->Configure(2, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
          for (std::int32_t k = 0; k < 2; ++k) out->samples_[k] = Mix(a.samples_[k], b->samples_[k], w);
        }
        return 0;
      }
    }
    // Out gets max(ma, mb) samples. The shorter input is read at fractional index p, linearly
    // between samples j and j + 1, with j + 1 clamped to its last sample.
    const std::int32_t m = std::max(ma, mb);
    out->Configure(2, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, m, 0, 0);
    if (ma == mb) {
      for (std::int32_t i = 0; i < ma; ++i) {
        float wi = W ? W->GetValue(static_cast<double>(i) / ma) : w;
        out->samples_[i] = Mix(a.samples_[i], b->samples_[i], wi);
      }
    } else if (ma < mb) {
      for (std::int32_t i = 0; i < mb; ++i) {
        // With ma = 4, mb = 8 and i = 5, p = 2.5, j = 2, so A lies halfway between a[2] and a[3].
        double p = static_cast<double>(i) * ma / mb;
        std::int32_t j = std::min(static_cast<std::int32_t>(p), ma - 1);
        float A = static_cast<float>(a.samples_[j] +
                                     static_cast<double>(a.samples_[std::min(j + 1, ma - 1)] - a.samples_[j]) * (p - j));
        float wi = W ? W->GetValue(p) : w;
        out->samples_[i] = Mix(A, b->samples_[i], wi);
      }
    } else {
      for (std::int32_t i = 0; i < ma; ++i) {
        double p = static_cast<double>(i) * mb / ma;
        std::int32_t j = std::min(static_cast<std::int32_t>(p), mb - 1);
        float B = static_cast<float>(b->samples_[j] +
                                     static_cast<double>(b->samples_[std::min(j + 1, mb - 1)] - b->samples_[j]) * (p - j));
        float wi = W ? W->GetPointValue(i) : w;
        out->samples_[i] = Mix(a.samples_[i], B, wi);
      }
    }
    return 0;
  }

  // Kind 0 ends here with status 2.
  if (!IsPointKind(a.kind_)) return 2;
  const std::int32_t na = a.pointCount_, nb = b->pointCount_;
  if (na < 1) {
    out->SetValue(0.0, a.defaultValue_);
    out->SetValue(1.0, a.defaultValue_);
    return 0;
  }
  // An empty b counts as zero: each point of a is rewritten at its own position with its value
  // scaled by 1 - weight.
  if (nb < 1) {
    for (std::int32_t k = 0; k < na; ++k) {
      const EnvelopePoint& p = a.PointAt(k);
      float wk = W ? W->GetValue(p.position) : w;
      out->SetValue(p.position, (1.0f - wk) * p.value);
    }
    return 0;
  }
  if (W == nullptr) {
    // Inline inputs with the same count and the same uniform spacing (compared through the
    // position of point 1) are mixed index by index at a's positions, without merging.
    if (a.kind_ == 3 && na == nb && na >= 2 && a.uniform_ && b->uniform_ &&
        a.PointAt(1).position == b->PointAt(1).position) {
      out->Configure(3, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, na, 1, 0);
      for (std::int32_t k = 0; k < na; ++k) {
        out->PointAt(k) = {a.PointAt(k).position, Mix(a.PointAt(k).value, b->PointAt(k).value, w)};
      }
      return 0;
    }
    if (w == 0.0f) return a.CopyTo(out);
    if (w == 1.0f) return b->CopyTo(out);
    // A two-point a acts as the line a0 + (a1 - a0) x position. Against a longer b, b's points are
    // copied and each is mixed with that line. Against another two-point b, out is reconfigured to
    // two points and only their values are mixed.
    if (na == 2) {
      if (nb != 2) {
        b->CopyTo(out);
        float a0 = a.PointAt(0).value, a1 = a.PointAt(1).value;
        for (std::int32_t k = 0; k < out->pointCount_; ++k) {
          EnvelopePoint& p = out->PointAt(k);
          float line = static_cast<float>(a0 + static_cast<double>(a1 - a0) * p.position);
          p.value = Mix(line, p.value, w);
        }
      } else {
        out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
        for (std::int32_t k = 0; k < 2; ++k) out->PointAt(k).value = Mix(a.PointAt(k).value, b->PointAt(k).value, w);
      }
      return 0;
    }
  }
  // Merging needs at least two points in each list; otherwise the status is 5.
  if (na < 2 || nb < 2) return 5;

  // Merge the two point lists.
  out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
  {
    // The merge starts at position 0 with both envelopes' own GetValue, so their own interpolation
    // applies there.
    float w0 = W ? W->GetValue(0.0) : w;
    out->SetValue(0.0, Mix(a.GetValue(0.0), b->GetValue(0.0), w0));
  }
  // Both lists are walked from index 1. Each step writes the nearer next point with its own value
  // and the other envelope's linear value at that position. Equal positions advance both lists, so
  // the position is written once. For example, a at 0.5 and b at 0.3 write 0.3 first, then 0.5.
  std::int32_t i = 1, j = 1;
  while (i < na && j < nb) {
    double pa = a.PointAt(i).position, pb = b->PointAt(j).position;
    double written;
    if (pb < pa) {
      float A = LinearBetween(a, i, pb);
      float wk = W ? W->GetValue(pb) : w;
      out->SetValue(pb, Mix(A, b->PointAt(j).value, wk));
      written = pb;
      ++j;
    } else {
      float B = LinearBetween(*b, j, pa);
      float wk = W ? W->GetValue(pa) : w;
      out->SetValue(pa, Mix(a.PointAt(i).value, B, wk));
      written = pa;
      ++i;
      if (pa == pb) ++j;
    }
    // The walk ends after a position at or past 1. Points left in the longer list once the shorter
    // one runs out are not written.
    if (written >= 1.0) break;
  }
  return 0;
}

// On success, ownership of the fresh envelope passes to *out. Any nonzero status from Interpolate
// deletes it, sets *out to null and returns 2.
std::int32_t CEnvelope::CreateInterpolated(CEnvelope* b, CEnvelope** out, float weight, CEnvelope* W) {
  if (out == nullptr) return 2;
  auto* fresh = new CEnvelope();
  if (Interpolate(b, fresh, weight, W) != 0) {
    delete fresh;
    *out = nullptr;
    return 2;
  }
  *out = fresh;
  return 0;
}

// Like Interpolate, but computes the weighted sum wa x a + wb x b rather than a mix, and handles
// point kinds only. wa = wb = 0.5 gives the average.
std::int32_t CEnvelope::Blend(CEnvelope* b, CEnvelope* out, float wa, float wb) {
  if (b == nullptr || out == nullptr) return 2;
  CEnvelope& a = *this;
  if (a.kind_ != b->kind_) return 0;
  if (!IsPointKind(a.kind_)) return 2;
  const std::int32_t na = a.pointCount_, nb = b->pointCount_;
  // An empty a gives a flat zero, not the default value.
  if (na < 1) {
    out->SetValue(0.0, 0.0f);
    out->SetValue(1.0, 0.0f);
    return 0;
  }
  if (nb < 1) {
    for (std::int32_t k = 0; k < na; ++k) out->SetValue(a.PointAt(k).position, wa * a.PointAt(k).value);
    return 0;
  }
  if (na == 2 && nb == 2) {
    out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
    for (std::int32_t k = 0; k < 2; ++k) out->PointAt(k).value = wa * a.PointAt(k).value + wb * b->PointAt(k).value;
    return 0;
  }
  // A two-point a acts as a straight line over 0..1 against b's copied points.
  if (na == 2) {
    b->CopyTo(out);
    float a0 = a.PointAt(0).value, a1 = a.PointAt(1).value;
    for (std::int32_t k = 0; k < out->pointCount_; ++k) {
      EnvelopePoint& p = out->PointAt(k);
      float line = static_cast<float>(a0 + static_cast<double>(a1 - a0) * p.position);
      p.value = wa * line + wb * p.value;
    }
    return 0;
  }
  if (na < 2 || nb < 2) return 5;
  out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
  out->SetValue(0.0, wa * a.GetValue(0.0) + wb * b->GetValue(0.0));
  std::int32_t i = 1, j = 1;
  while (i < na && j < nb) {
    double pa = a.PointAt(i).position, pb = b->PointAt(j).position;
    double written;
    if (pb < pa) {
      out->SetValue(pb, wa * LinearBetween(a, i, pb) + wb * b->PointAt(j).value);
      written = pb;
      ++j;
    } else {
      out->SetValue(pa, wa * a.PointAt(i).value + wb * LinearBetween(*b, j, pa));
      written = pa;
      ++i;
      if (pa == pb) ++j;
    }
    if (written >= 1.0) break;
  }
  return 0;
}

// Same ownership rule as CreateInterpolated: *out is set only on success, otherwise it is null and
// the status is 2.
std::int32_t CEnvelope::CreateBlend(CEnvelope* b, CEnvelope** out, float wa, float wb) {
  if (out == nullptr) return 2;
  auto* fresh = new CEnvelope();
  if (Blend(b, fresh, wa, wb) != 0) {
    delete fresh;
    *out = nullptr;
    return 2;
  }
  *out = fresh;
  return 0;
}

// The correspondence c maps a position in a (point position) to a position in b (point value).
// Each segment of c covers a blended span from s0 to s1, where s = wb x value + wa x position.
// Every grid point of a that falls in that span gets the weighted sum of a and b, read at its
// mapped positions.
std::int32_t CEnvelope::InterpolateWarped(CEnvelope* b, CEnvelope* out, float wa, float wb, CEnvelope* c) {
  // The correspondence is checked before b and out, so a bad c returns 6 even when the other
  // arguments are null.
  if (c == nullptr || !IsPointKind(c->kind_) || c->pointCount_ < 2) return 6;
  if (b == nullptr || out == nullptr) return 2;
  CEnvelope& a = *this;
  if (!a.uniform_ || !b->uniform_) return 7;
  if (a.kind_ != b->kind_) return 2;
  if (!IsPointKind(a.kind_)) return 2;
  const std::int32_t na = a.pointCount_;
  if (na < 2 || b->pointCount_ < 2) return 5;
  const double spacing = a.PointAt(1).position;
  if (spacing != b->PointAt(1).position) return 7;
  if (!(spacing > 0.0)) return 7;
  out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, na, 1, 0);
  const double limit = static_cast<double>(na);
  for (std::int32_t k = 0; k + 1 < c->pointCount_; ++k) {
    const EnvelopePoint& c0 = c->PointAt(k);
    const EnvelopePoint& c1 = c->PointAt(k + 1);
    // With c0 = (0.2, 0.4) and wa = wb = 0.5, s0 = 0.3.
    double s0 = wb * static_cast<double>(c0.value) + wa * c0.position;
    double s1 = wb * static_cast<double>(c1.value) + wa * c1.position;
    // The inline kind starts at the first grid index at or after s0; kind 1 starts at the grid
    // index at or just below it. With spacing 0.1 and s0 = 0.35, kind 3 starts at 4 and kind 1 at
    // 3.
    double g0d = a.kind_ == 3 ? std::trunc(s0 / spacing - 1e-8) + 1 : std::trunc(s0 / spacing + 1e-8);
    double g1d = std::trunc(s1 / spacing + 1e-8);
    if (std::isnan(g0d) || std::isnan(g1d)) continue;
    // The covered indices are held within 0..na-1, so writes stay inside out's na points.
    g0d = std::max(g0d, 0.0);
    g1d = std::min(g1d, limit - 1);
    if (g0d > g1d) continue;
    for (std::int32_t g = static_cast<std::int32_t>(g0d); g <= static_cast<std::int32_t>(g1d); ++g) {
      double x = a.PointAt(g).position;
      // f is the grid point's fraction along the segment in blended space. It is mapped linearly
      // back to a position in a (xa) and a position in b (xb).
      double f = (x - s0) / (s1 - s0);
      double xa = c0.position + f * (c1.position - c0.position);
      double xb = c0.value + f * (static_cast<double>(c1.value) - c0.value);
      out->PointAt(g) = {x, static_cast<float>(wb * static_cast<double>(b->GetValue(xb)) +
                                               wa * static_cast<double>(a.GetValue(xa)))};
    }
  }
  return 0;
}

// Walks a's points, b's points and c's segments together, writing each input point at its blended
// position. Each point gets its own value plus the other envelope's linear value at the
// corresponding position. A step above 0 snaps the output onto a grid of that step.
std::int32_t CEnvelope::InterpolateWarpedSampled(CEnvelope* b, CEnvelope* out, float wa, float wb, CEnvelope* c,
                                                 double step) {
  if (c == nullptr || !IsPointKind(c->kind_) || c->pointCount_ < 2) return 6;
  if (b == nullptr || out == nullptr) return 2;
  CEnvelope& a = *this;
  // When the kinds differ, out is left untouched.
  if (a.kind_ != b->kind_) return 0;
  if (!IsPointKind(a.kind_)) return 2;
  const std::int32_t na = a.pointCount_, nb = b->pointCount_, nc = c->pointCount_;
  if (na < 2) {
    out->SetValue(0.0, 0.0f);
    out->SetValue(1.0, 0.0f);
    return 0;
  }
  // When b has fewer than two points, a's points are scaled by wa and, with a step, rounded to the
  // nearest grid position. Step 0.25 moves position 0.3 to trunc(1.2 + 0.5) x 0.25 = 0.25.
  if (nb < 2) {
    for (std::int32_t k = 0; k < na; ++k) {
      double position = a.PointAt(k).position;
      if (step > 0.0) position = std::trunc(position / step + 0.5) * step;
      out->SetValue(position, wa * a.PointAt(k).value);
    }
    return 0;
  }

  out->Configure(a.kind_, a.valueMode_, a.interpolation_, a.minValue_, a.maxValue_, a.defaultValue_, 2, 0, 0);
  out->SetValue(0.0, wb * b->GetValue(0.0) + wa * a.GetValue(0.0));
  float savedLastA = a.PointAt(na - 1).value;
  float savedLastB = b->PointAt(nb - 1).value;
  const bool replaceLast = a.kind_ == 3;
  // For the inline kind, each input's last value is temporarily set to the one before it, so the
  // final segment reads flat during the walk (including at position 1 below). Both inputs are
  // modified until the restore at the end of the method.
  if (replaceLast) {
    a.PointAt(na - 1).value = a.PointAt(na - 2).value;
    b->PointAt(nb - 1).value = b->PointAt(nb - 2).value;
  } else if (step > 0.0) {
    double gridCount = std::min(std::trunc(1.0 / step), 1048576.0);
    for (std::int32_t k = 1; k <= static_cast<std::int32_t>(gridCount); ++k) out->SetValue(k * step, 0.0f);
    out->uniform_ = 1;
  }
  out->SetValue(1.0, wb * b->GetValue(1.0) + wa * a.GetValue(1.0));

  // The largest grid index emit may write, trunc(1/step) + 1, capped like the pre-fill.
  const double gridLimit = step > 0.0 ? std::min(std::trunc(1.0 / step) + 1.0, 1048576.0) : 0.0;
  std::int64_t lastGrid = 0;
  // Rounds s to the nearest grid index and fills any skipped indices linearly from the value at
  // lastGrid. With lastGrid = 2 holding 1 and a new value of 4 at g = 5, indices 3 and 4 get 2 and
  // 3.
  auto emit = [&](double s, float value) {
    if (!(step > 0.0)) {
      out->SetValue(s, value);
      return;
    }
    double gd = std::trunc(s / step + 0.5);
    if (std::isnan(gd)) return;
    std::int64_t g = static_cast<std::int64_t>(std::clamp(gd, 0.0, gridLimit));
    if (g > lastGrid + 1) {
      float L = out->GetPointValue(static_cast<std::int32_t>(lastGrid));
      for (std::int64_t m = 1; m < g - lastGrid; ++m) {
        float v = static_cast<float>(L + (static_cast<double>(m) / static_cast<double>(g - lastGrid)) * (value - L));
        out->SetValue(static_cast<double>(lastGrid + m) * step, v);
      }
    }
    out->SetValue(static_cast<double>(g) * step, value);
    lastGrid = g;
  };

  // i and j are the next points of a and b, and k is the current segment of c. An end-of-segment
  // test only counts after a step that moved. guard caps the loop at 4 x (na + nb + nc) + 16
  // rounds.
  std::int32_t i = 1, j = 1, k = 0;
  bool movedBefore = true;
  std::int64_t guard = 4LL * (na + nb + nc) + 16;
  while (k + 1 < nc && i < na && j < nb && guard-- > 0) {
    const EnvelopePoint& c0 = c->PointAt(k);
    const EnvelopePoint& c1 = c->PointAt(k + 1);
    const double cp0 = c0.position, cp1 = c1.position, cv0 = c0.value, cv1 = c1.value;
    // r is the segment's slope, in b-position per a-position. A vertical or flat segment gives a
    // non-finite or zero r and is skipped.
    const double r = (cv1 - cv0) / (cp1 - cp0);
    if (!std::isfinite(r) || r == 0.0) {
      ++k;  // a segment without extent in either space maps nothing
      continue;
    }
    const double ai = a.PointAt(i).position, bj = b->PointAt(j).position;
    // aEnd and bEnd mean the next point of a or b lies at or past the segment's end in its own
    // space. When both hold, the walk moves to the next segment.
    bool aEnd = movedBefore && ai >= cp1 - 1e-8;
    bool bEnd = movedBefore && bj >= cv1 - 1e-8;
    if (aEnd && bEnd) {
      ++k;
      movedBefore = false;
      continue;
    }
    const double base = cp0 * wa + cv0 * wb;
    // When wa + wb = 1, (r - 1) x wb + 1 equals wa + wb x r. So sA = wa x ai + wb x (ai's image in
    // b), and sB is the mirror image for bj.
    const double sA = base + ((r - 1.0) * wb + 1.0) * (ai - cp0);
    const double sB = base + ((1.0 / r - 1.0) * wa + 1.0) * (bj - cv0);
    bool moved = false;
    // Whichever point comes first in blended order is written. A tie within 1e-8 advances both
    // lists, except a list already at the segment end.
    if (sB + 1e-8 >= sA) {
      double inB = cv0 + (ai - cp0) * r;
      float B = LinearBetween(*b, j, inB);
      emit(sA, wa * a.PointAt(i).value + wb * B);
      if (sA >= sB - 1e-8 && !bEnd) {
        ++j;
        moved = true;
      }
      if (!aEnd) {
        ++i;
        moved = true;
      }
    } else {
      double inA = cp0 + (bj - cv0) / r;
      float A = LinearBetween(a, i, inA);
      emit(sB, wb * b->PointAt(j).value + wa * A);
      if (!bEnd) {
        ++j;
        moved = true;
      }
    }
    movedBefore = moved;
    if (i < na && j < nb) {
      double aInB = cv0 + (a.PointAt(i).position - cp0) * r;
      double bInA = cp0 + (b->PointAt(j).position - cv0) / r;
      // The walk stops once the next point of either list maps to 1 or beyond in the other's
      // space.
      if (aInB >= 0.99999999 || bInA >= 0.99999999) break;
    }
  }

  // Restores the last values changed at the start, so a and b end as they began.
  if (replaceLast) {
    a.PointAt(na - 1).value = savedLastA;
    b->PointAt(nb - 1).value = savedLastB;
  }
  if (step > 0.0) out->uniform_ = 1;
  return 0;
}
