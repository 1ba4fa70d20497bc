// PulseEnvelope: the breakpoint envelope the pulse bank draws through a frame's sinusoid
// magnitudes: linear between points over positions 0..1, values in dB clamped to
// [-20,000, 20,000]. It behaves as a linear breakpoint envelope does: it starts with two
// points at 0 and 1 carrying the default; a write at a position up to 1e-8 sets the first
// point, from 0.99999999 on the last point, otherwise it sets the point at that position or
// inserts one. Storage is reserved up front, so writes allocate only when a frame has more
// points than ever before. Owned by its bank; no lock.
#pragma once

#include <cstdint>
#include <vector>

class PulseEnvelope {
 public:
  static constexpr double kMinValue = -20000.0;
  static constexpr double kMaxValue = 20000.0;

  // Reserves room for `points` points. Throws std::bad_alloc.
  explicit PulseEnvelope(std::int32_t points = 1026);

  // Back to two points (0 and 1) carrying `value`.
  void Reset(float value);
  // Ensures room for `points` points (allocates only when growing).
  void Reserve(std::int32_t points);
  void SetValue(double position, float value);
  // Linear interpolation between the surrounding points; the end values outside 0..1.
  double GetValue(double position) const;

  // Reads ascending positions one after another in linear time. Valid until the next write.
  class Cursor {
   public:
    explicit Cursor(const PulseEnvelope& e) : e_(e) {}
    double ValueAt(double position);

   private:
    const PulseEnvelope& e_;
    std::size_t segment_ = 0;
  };

  std::int32_t pointCount() const { return static_cast<std::int32_t>(positions_.size()); }

 private:
  static double Interpolate(double p0, double v0, double p1, double v1, double at);

  std::vector<double> positions_;
  std::vector<float> values_;
};
