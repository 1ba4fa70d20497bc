/*
 * Implements the breakpoint envelope as two parallel vectors, positions (double) and values
 * (float), kept in strictly ascending position order with the first point at 0 and the last at 1.
 * SetValue overwrites an end point or an exact match, and otherwise inserts a point. GetValue
 * finds the segment by binary search. Cursor reads ascending positions by stepping forward through
 * the segments.
 */
#include "timeline/pulse_envelope.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFirstPointLimit = 1e-8;
constexpr double kLastPointLimit = 0.99999999;

// std::clamp passes NaN through unchanged, because every comparison with it is false, so NaN is
// mapped to the minimum first.
float ClampValue(float v) {
  if (std::isnan(v)) return static_cast<float>(PulseEnvelope::kMinValue);
  return static_cast<float>(std::clamp(static_cast<double>(v), PulseEnvelope::kMinValue, PulseEnvelope::kMaxValue));
}

}  // namespace

PulseEnvelope::PulseEnvelope(std::int32_t points) {
  Reserve(points);
  Reset(0.0f);
}

void PulseEnvelope::Reserve(std::int32_t points) {
  const std::size_t n = static_cast<std::size_t>(std::max(points, 2));
  positions_.reserve(n);
  values_.reserve(n);
}

void PulseEnvelope::Reset(float value) {
  positions_.assign({0.0, 1.0});
  const float v = ClampValue(value);
  values_.assign({v, v});
}

void PulseEnvelope::SetValue(double position, float value) {
  const float v = ClampValue(value);
  if (!(position > kFirstPointLimit)) {  // also NaN
    values_.front() = v;
    return;
  }
  // Together with the check above, this means inserted points always lie strictly between 1e-8 and
  // 0.99999999. As a result, the points at 0 and 1 are never moved or duplicated.
  if (position >= kLastPointLimit) {
    values_.back() = v;
    return;
  }
  const auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
  const std::size_t i = static_cast<std::size_t>(it - positions_.begin());
  // Overwriting an exact match rather than inserting keeps the positions strictly increasing,
  // which Interpolate relies on.
  if (it != positions_.end() && *it == position) {
    values_[i] = v;
    return;
  }
  // Both vectors are inserted at the same index so they stay parallel. This allocates only when
  // the reserved capacity is exceeded.
  positions_.insert(it, position);
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(i), v);
}

double PulseEnvelope::Interpolate(double p0, double v0, double p1, double v1, double at) {
  if (p1 <= p0) return v1;
  return v0 + (v1 - v0) * (at - p0) / (p1 - p0);
}

double PulseEnvelope::GetValue(double position) const {
  if (!(position > positions_.front())) return values_.front();
  if (position >= positions_.back()) return values_.back();
  // Because position lies strictly inside (front, back), hi is at least 1 and at most the last
  // index. For example, with points 0, 0.5 and 1, position 0.5 gives hi = 2 and reads the segment
  // starting at 0.5.
  const auto it = std::upper_bound(positions_.begin(), positions_.end(), position);
  const std::size_t hi = static_cast<std::size_t>(it - positions_.begin());
  return Interpolate(positions_[hi - 1], values_[hi - 1], positions_[hi], values_[hi], position);
}

// segment_ only moves forward, so an ascending sweep costs linear time overall, and a position
// lower than an earlier one is read from the later segment.
double PulseEnvelope::Cursor::ValueAt(double position) {
  const std::vector<double>& p = e_.positions_;
  const std::vector<float>& v = e_.values_;
  if (!(position > p.front())) return v.front();
  if (position >= p.back()) return v.back();
  while (segment_ + 1 < p.size() && p[segment_ + 1] <= position) ++segment_;
  // Here p[segment_] <= position < p[segment_ + 1].
  return Interpolate(p[segment_], v[segment_], p[segment_ + 1], v[segment_ + 1], position);
}
