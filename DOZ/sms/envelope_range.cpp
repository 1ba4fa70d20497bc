// Envelope range queries and the sorting of sampled values.
#include <algorithm>
#include <cmath>

#include "sms/envelope.h"

namespace {

// Kinds 1 and 3 keep a point list read through PointAt; kind 2 keeps a sample array, and the
// methods below branch on that split.
bool IsPointKind(std::uint8_t kind) { return kind == 1 || kind == 3; }

// The sample indices [*first, *last] that a position range covers in a sampled envelope of
// `count` samples (count >= 1): positions round to the nearest index, clamped to the samples;
// an inverted range covers its first index only.
void SampleIndexRange(std::int32_t count, double from, double to, std::int32_t* first,
                      std::int32_t* last) {
  // Maps a position to a sample index by rounding half up: with count 10, 3.5 gives 4, 3.4 gives
  // 3, and 12 gives 9.
  auto index = [count](double x) {
    const double t = std::trunc(x + 0.5);
    // Negative positions, those rounding to zero, and NaN all give index 0, since NaN fails the
    // comparison.
    if (!(t > 0.0)) return 0;
    // The clamp is tested on the double before the cast, so huge positions never reach an
    // out-of-range integer conversion.
    return t >= count - 1 ? count - 1 : static_cast<std::int32_t>(t);
  };
  *first = index(from);
  *last = std::max(index(to), *first);
}

}  // namespace

// Returns the index of the point whose position is closest to x, clamped to [0, 1] with NaN read
// as 0. It gives 0 for a non-point kind or fewer than two points. Trace with positions 0, 0.2,
// 0.6, 1 and x = 0.35: the scan finds k = 2, the midpoint 0.4 is above x, so it returns 1.
std::int32_t CEnvelope::FindNearestPoint(double x) const {
  if (!IsPointKind(kind_)) return 0;
  const std::int32_t n = pointCount_;
  if (n < 2) return 0;
  x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
  // Below halfway between 0 and the second point's position, the first point is nearest.
  if (x < PointAt(1).position / 2.0) return 0;
  // Above halfway between the second-to-last point and 1, the last point is nearest.
  if (x > (PointAt(n - 2).position + 1.0) / 2.0) return n - 1;
  std::int32_t lo = 1, hi = n;
  // Narrows [lo, hi) to at most four points; lo only moves to points at or before x, and hi = mid
  // + 1 keeps mid inside the window.
  while (hi - lo > 4) {
    std::int32_t mid = (lo + hi) / 2;
    if (x >= PointAt(mid).position) lo = mid;
    else hi = mid + 1;
  }
  std::int32_t k = -1;
  for (std::int32_t m = lo; m < hi; ++m) {
    if (PointAt(m).position >= x) {
      k = m;
      break;
    }
  }
  // No point in the window reaches x, so the last point is taken.
  if (k < 1) return n - 1;
  // Picks the closer of the two points around x; when x sits exactly on their midpoint, the later
  // point k wins.
  return (PointAt(k - 1).position + PointAt(k).position) / 2.0 > x ? k - 1 : k;
}

// Returns the index of the point that starts the segment holding x. With positions 0, 0.2, 0.6, 1,
// x = 0.6 returns 2, because a point exactly at x starts its own segment.
std::int32_t CEnvelope::FindSegmentIndex(double x) const {
  if (!IsPointKind(kind_)) return 0;
  const std::int32_t n = pointCount_;
  if (n < 2) return 0;
  x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
  if (x < PointAt(1).position) return 0;
  // x = 1 yields the last point rather than a segment start.
  if (x >= 1.0) return n - 1;
  for (std::int32_t k = 1; k < n; ++k) {
    if (PointAt(k).position > x) return k - 1;
  }
  // Reached only when no later point lies past x.
  return 0;
}

// Sampled envelopes report index 0, position 0 and the first sample; point envelopes report their
// nearest point; anything else reports zeros. It always returns 0, and each null output is
// skipped.
std::int32_t CEnvelope::GetNearestPoint(double x, std::uint32_t* index, double* pointPosition,
                                        float* value) const {
  std::uint32_t i = 0;
  double p = 0.0;
  float v = 0.0f;
  if (kind_ == 2) {
    v = sampleCount_ >= 1 ? samples_[0] : 0.0f;
  } else if (IsPointKind(kind_) && pointCount_ >= 1) {
    i = static_cast<std::uint32_t>(FindNearestPoint(x));
    p = PointAt(static_cast<std::int32_t>(i)).position;
    v = PointAt(static_cast<std::int32_t>(i)).value;
  }
  if (index) *index = i;
  if (pointPosition) *pointPosition = p;
  if (value) *value = v;
  return 0;
}

// Counts the points with from < position < to, looking from index 1 onward, so point 0 is never
// counted. With positions 0, 0.2, 0.6, 1, the range 0.1 to 0.7 gives 2 and a first index of 1.
std::int32_t CEnvelope::CountPointsInRange(double from, double to, std::uint32_t* firstIndex) const {
  if (!IsPointKind(kind_)) return 0;
  const std::int32_t n = pointCount_;
  from = std::max(from, 0.0);
  to = std::min(to, 1.0);
  // Ranges that are empty, inverted or NaN after clamping count nothing.
  if (!(from < to)) return 0;
  std::int32_t k = -1;
  for (std::int32_t m = 1; m < n; ++m) {
    if (PointAt(m).position > from) {
      k = m;
      break;
    }
  }
  // When no point lies past `from`, firstIndex is left unwritten.
  if (k < 1) return 0;
  if (firstIndex) *firstIndex = static_cast<std::uint32_t>(k);
  std::int32_t j = n;
  for (std::int32_t m = k; m < n; ++m) {
    if (PointAt(m).position >= to) {
      j = m;
      break;
    }
  }
  return j > k ? j - k : 0;
}

// Averages the positions and values of points with from <= position <= to, summing in float.
// Status 2 means a non-point kind and 5 means no points.
std::int32_t CEnvelope::AverageInRange(float* meanPosition, float* meanValue, double from, double to) const {
  if (!IsPointKind(kind_)) return 2;
  if (pointCount_ < 1) return 5;
  float sumPosition = 0.0f, sumValue = 0.0f;
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < pointCount_; ++k) {
    const EnvelopePoint& p = PointAt(k);
    // The scan stops at the first point past `to`, so points are taken as sorted by position.
    if (p.position > to) break;
    if (p.position >= from) {
      sumPosition += static_cast<float>(p.position);
      sumValue += p.value;
      ++count;
    }
  }
  float position, value;
  if (count > 0) {
    position = sumPosition / static_cast<float>(count);
    value = sumValue / static_cast<float>(count);
  } else {
    // With no point inside the range, it uses the range midpoint and the envelope's value there.
    position = static_cast<float>((from + to) / 2.0);
    value = GetValue(position);
  }
  if (meanPosition) *meanPosition = position;
  if (meanValue) *meanValue = value;
  return 0;
}

// The search starts at minValue_, and a point wins only when strictly above the current best, so
// the first of equal maxima is kept. If nothing beats minValue_, the outputs are minValue_,
// position 0 and index 0. For sampled envelopes, positions are sample indices. Status 5 means no
// data or an unsupported kind.
std::int32_t CEnvelope::FindMaximumInRange(float* value, double* position, double from, double to,
                                           std::uint32_t* index) const {
  float best = minValue_;
  double bestPosition = 0.0;
  std::uint32_t bestIndex = 0;
  std::int32_t status = 0;
  if (IsPointKind(kind_)) {
    if (pointCount_ < 1) {
      status = 5;
    } else {
      for (std::int32_t k = 0; k < pointCount_; ++k) {
        const EnvelopePoint& p = PointAt(k);
        if (p.position > to) break;
        if (p.position >= from && p.value > best) {
          best = p.value;
          bestPosition = p.position;
          bestIndex = static_cast<std::uint32_t>(k);
        }
      }
    }
  } else if (kind_ == 2) {
    const std::int32_t m = sampleCount_;
    if (m < 1) {
      status = 5;
    } else {
      std::int32_t i0 = 0, i1 = 0;
      SampleIndexRange(m, from, to, &i0, &i1);
      // A range that collapses to one sample returns that sample even when it does not exceed
      // minValue_.
      if (i0 == i1) {
        best = samples_[i0];
        bestPosition = i0;
        bestIndex = static_cast<std::uint32_t>(i0);
      } else {
        for (std::int32_t i = i0; i <= i1; ++i) {
          if (samples_[i] > best) {
            best = samples_[i];
            bestPosition = i;
            bestIndex = static_cast<std::uint32_t>(i);
          }
        }
      }
    }
  } else {
    status = 5;
  }
  if (value) *value = best;
  if (position) *position = bestPosition;
  if (index) *index = bestIndex;
  return status;
}

// Mirrors FindMinimumInRange's counterpart for the maximum: it starts at maxValue_, keeps the
// first of equal minima, and reports no index.
std::int32_t CEnvelope::FindMinimumInRange(float* value, double* position, double from, double to) const {
  float best = maxValue_;
  double bestPosition = 0.0;
  std::int32_t status = 0;
  if (IsPointKind(kind_)) {
    if (pointCount_ < 1) {
      status = 5;
    } else {
      for (std::int32_t k = 0; k < pointCount_; ++k) {
        const EnvelopePoint& p = PointAt(k);
        if (p.position > to) break;
        if (p.position >= from && p.value < best) {
          best = p.value;
          bestPosition = p.position;
        }
      }
    }
  } else if (kind_ == 2) {
    const std::int32_t m = sampleCount_;
    if (m < 1) {
      status = 5;
    } else {
      std::int32_t i0 = 0, i1 = 0;
      SampleIndexRange(m, from, to, &i0, &i1);
      // A single-sample range returns that sample unconditionally.
      if (i0 == i1) {
        best = samples_[i0];
        bestPosition = i0;
      } else {
        for (std::int32_t i = i0; i <= i1; ++i) {
          if (samples_[i] < best) {
            best = samples_[i];
            bestPosition = i;
          }
        }
      }
    }
  } else {
    status = 5;
  }
  if (value) *value = best;
  if (position) *position = bestPosition;
  return status;
}

// Returns 1 and leaves the samples untouched unless the envelope is sampled.
std::int32_t CEnvelope::SortValues() {
  if (kind_ != 2) return 1;
  // Ascending and stable (the first of equal values stays first), in place.
  for (std::int32_t i = 1; i < sampleCount_; ++i) {
    float v = samples_[i];
    std::int32_t j = i;
    // The strict comparison stops at an equal value, which keeps the sort stable.
    while (j > 0 && v < samples_[j - 1]) {
      samples_[j] = samples_[j - 1];
      --j;
    }
    samples_[j] = v;
  }
  return 0;
}
