// Analysis routines of spectral regions: peak fitting, the level envelope, formant peaks
// and the sustain marks.
#include <algorithm>
#include <cmath>

#include "sms/sms_region.h"
#include "sms/square_matrix.h"

// Fits y = a x^2 + b x + c through points i-1, i and i+1 of e, so both neighbours of i must exist.
// It then sets the vertex into peaks: position -b / 2a, value c - b^2 / 4a plus gain. Nothing is
// set when the system determinant or a is zero or not finite, as happens with coincident positions
// or collinear points.
void FitPeakVertex(const CEnvelope& e, std::int32_t i, float gain, CEnvelope& peaks) {
  // y = a x^2 + b x + c through three points, solved by Cramer's rule.
  float x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = static_cast<float>(e.PointAt(i - 1 + k).position);
    y[k] = e.PointAt(i - 1 + k).value;
  }
  CSquareMatrix m(3);
  // Every call rewrites all nine elements, so the one matrix serves all four determinants; column
  // `replaced` takes y, and -1 replaces none.
  auto fill = [&](int replaced) {
    for (int r = 0; r < 3; ++r) {
      const float row[3] = {x[r] * x[r], x[r], 1.0f};
      for (int c = 0; c < 3; ++c) m.Set(r, c, c == replaced ? y[r] : row[c]);
    }
    return m.Determinant();
  };
  const float d = fill(-1);
  if (d == 0.0f || !std::isfinite(d)) return;
  const float a = fill(0) / d, b = fill(1) / d, c = fill(2) / d;
  if (a == 0.0f || !std::isfinite(a)) return;
  const double position = -b / (2.0 * a);
  // Example: a = -1, b = 4, c = 0 gives position 2 and value (0 - 16) / -4 = 4, plus gain.
  const double value = (4.0 * a * c - static_cast<double>(b) * b) / (4.0 * a) + gain;
  if (std::isfinite(position) && std::isfinite(value)) peaks.SetValue(position, static_cast<float>(value));
}

// Runs only with analysisFlags bit 0. It rebuilds envelopes[0] from averages of unionEnvelope over
// windows 60 scale units wide, stepped by 30 from -15. With scale 100 the windows are -0.15..0.45,
// 0.15..0.75 and 0.45..1.05; k = 75 stops the loop because 105 is not below 100.
void CSMSRegion::BuildLevelEnvelope(float scale) {
  if (!(analysisFlags & 1)) return;
  CEnvelope& level = envelopes[0];
  level.ResetToDefault();
  level.SetValue(0.0, -50.0f);
  level.SetValue(1.0, -50.0f);
  if (scale > 15.0f && std::isfinite(scale)) {
    for (double k = -15.0; k + 30.0 < scale; k += 30.0) {
      float meanPosition = 0.0f, meanValue = 0.0f;
      if (unionEnvelope.AverageInRange(&meanPosition, &meanValue, k / scale, (k + 60.0) / scale) == 0) {
        level.SetValue(meanPosition, meanValue);
      }
    }
  }
  // The ends are written again after the averages, so -50 is the last value set at positions 0 and
  // 1.
  level.SetValue(0.0, -50.0f);
  level.SetValue(1.0, -50.0f);
  envelopeBits |= 1;
}

void CSMSRegion::FindFormantPeaks(float scale) {
  if (!(analysisFlags & 2) || !(scale > 0.0f) || !std::isfinite(scale)) return;
  densityEnvelope.ResetToDefault();
  peakCount = 0;
  // A region without frames divides by 1, not by 0.
  const double frames = count_ > 0 ? count_ : 1;
  auto density = [&](double f) {
    std::uint32_t first = 0;
    std::int32_t n = peakEnvelope.CountPointsInRange((f - 50.0) / scale, (f + 50.0) / scale, &first);
    return std::max(n, 0) / frames;
  };
  double before = density(50.0), previous = density(100.0);
  densityEnvelope.SetValue(100.0 / scale, static_cast<float>(previous));
  for (double f = 150.0; f <= 5950.0; f += 50.0) {
    const double current = density(f);
    densityEnvelope.SetValue(f / scale, static_cast<float>(current));
    // The tested value is previous, the density 50 below f. A candidate therefore lies at 300 or
    // above, is no lower than both neighbours (so plateaus count) and exceeds 0.25; at most 10 are
    // kept.
    if (f >= 350.0 && previous > 0.25 && previous >= before && previous >= current && peakCount < 10) {
      float meanPosition = 0.0f, meanValue = 0.0f;
      peakEnvelope.AverageInRange(&meanPosition, &meanValue, (f - 100.0) / scale, f / scale);
      peaks[peakCount][0] = meanPosition * scale;
      peaks[peakCount][1] = meanValue;
      peaks[peakCount][2] = static_cast<float>(current);
      ++peakCount;
    }
    before = previous;
    previous = current;
  }
  if (peakCount < 2) return;
  // Each neighbouring pair is judged on the unpruned list. The lower peak is flagged when the
  // other is more than 10 higher and close in position. Example: p = (1000, -30), q = (1100, -15)
  // flags p, since -15 > -20 and 1000 > 880.
  bool drop[10] = {};
  for (std::int32_t i = 0; i + 1 < peakCount; ++i) {
    const float* p = peaks[i];
    const float* q = peaks[i + 1];
    if (q[1] > p[1] + 10.0f && p[0] > 0.8f * q[0]) drop[i] = true;
    else if (q[1] < p[1] - 10.0f && q[0] < 1.1f * p[0]) drop[i + 1] = true;
  }
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < peakCount; ++i) {
    if (drop[i]) continue;
    for (int k = 0; k < 3; ++k) peaks[kept][k] = peaks[i][k];
    ++kept;
  }
  peakCount = kept;
}

// For regions shorter than 0.02 s, markB is the last frame's time. Otherwise it is the latest
// frame whose value 6 exceeds the last frame's by more than 10, or T - 0.05 if none. The backward
// scan stops at the first frame over 0.1 s before T. markA is 0.2 (T > 0.5) or 0.08 earlier, never
// below 0. Example: T = 0.3 with no match gives 0.25 and 0.17.
void CSMSRegion::ComputeSustainMarks() {
  const double T = endTime_;
  if (count_ < 1) return;
  if (T < 0.02) {
    markA = 0.0;
    markB = frames_[count_ - 1]->time;
    return;
  }
  markB = T;
  const float lastLevel = frames_[count_ - 1]->AnalysisValue(6);
  bool found = false;
  for (std::int32_t i = count_ - 2; i >= 0 && T - frames_[i]->time <= 0.09999999; --i) {
    if (frames_[i]->AnalysisValue(6) > lastLevel + 10.0f) {
      markB = frames_[i]->time;
      found = true;
      break;
    }
  }
  if (!found) markB = T - 0.05;
  markA = std::max(markB - (T > 0.5 ? 0.2 : 0.08), 0.0);
  if (markB - markA < 0.04) {
    markA = 0.0;
    markB = frames_[std::max(count_ - 4, 0)]->time;
  }
}
