/*
 * Fits a·sin(wn) + b·cos(wn) + c to a window of 16-bit samples by least squares. It sums the
 * normal equations over the window, solves them with Solve3, then builds the residual against the
 * fitted model. The amplitude is the length of (a, b), and the SNR compares the fitted sine's
 * energy with the summed squared residual. MakeSine makes matching input, rounded to integers.
 */
#include "sine_fit.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Solves the 3 x 3 system m v = r by Cramer's rule.
void Solve3(const double m[3][3], const double r[3], double v[3]) {
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  for (int c = 0; c < 3; ++c) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = (j == c) ? r[i] : m[i][j];
    // Column c of m is replaced by r, so v[c] = det(a) / det(m). When count is 0 every sum stays 0
    // and d is 0.
    v[c] = det(a) / d;
  }
}
}  // namespace

SineFit FitSine(const std::vector<std::int16_t>& x, std::size_t first, std::size_t count,
                double frequency, double rate) {
  // Radians per sample; for example, 1,000 Hz at 48,000 Hz gives about 0.1309.
  const double w = 2.0 * kPi * frequency / rate;
  double m[3][3] = {}, r[3] = {};
  // The basis uses the absolute index i, not i - first, so fits over different windows of one
  // signal share a phase origin.
  for (std::size_t i = first; i < first + count; ++i) {
    const double basis[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
    for (int a = 0; a < 3; ++a) {
      r[a] += basis[a] * x[i];
      // m accumulates the sums of products of the basis columns, and r accumulates each column
      // times the signal.
      for (int b = 0; b < 3; ++b) m[a][b] += basis[a] * basis[b];
    }
  }
  double v[3];
  Solve3(m, r, v);
  SineFit fit;
  // a·sin + b·cos is one sine of amplitude sqrt(a² + b²); for example, a = 3 and b = 4 give 5.
  fit.amplitude = std::hypot(v[0], v[1]);
  double noise = 0.0;
  fit.residual.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = first + i;
    const double model = v[0] * std::sin(w * double(n)) + v[1] * std::cos(w * double(n)) + v[2];
    const double e = x[n] - model;
    fit.residual[i] = e;
    noise += e * e;
    fit.maxAbsResidual = std::max(fit.maxAbsResidual, std::fabs(e));
  }
  // A sine of amplitude A has mean square A²/2, so A = 1,000 over 100 samples gives an energy of
  // 5·10⁷ to compare with the summed noise.
  const double signal = 0.5 * fit.amplitude * fit.amplitude * double(count);
  // The floor keeps the logarithm finite when the fit is exact and the noise is 0.
  fit.snrDb = 10.0 * std::log10(signal / std::max(noise, 1e-30));
  return fit;
}

std::vector<std::int16_t> MakeSine(std::size_t count, double frequency, double rate,
                                   double amplitude) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2.0 * kPi * frequency * double(i) / rate)));
  }
  return out;
}
