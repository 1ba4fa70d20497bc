// Least-squares fit of a sine of known frequency (plus an offset) to a signal, giving the
// fitted amplitude and the residual; used to measure signal-to-noise ratio and phase
// continuity of converted audio.
#pragma once

#include <cstdint>
#include <vector>

struct SineFit {
  double amplitude = 0.0;
  std::vector<double> residual;  // signal minus the fitted sine, sample by sample
  double snrDb = 0.0;            // fitted sine power over residual power
  double maxAbsResidual = 0.0;
};

// Fits a sin(w n) + b cos(w n) + c to x[first .. first + count), w = 2 pi frequency / rate.
SineFit FitSine(const std::vector<std::int16_t>& x, std::size_t first, std::size_t count,
                double frequency, double rate);

// A sine of `count` samples, amplitude `amplitude`, at frequency / rate, rounded to 16 bits.
std::vector<std::int16_t> MakeSine(std::size_t count, double frequency, double rate,
                                   double amplitude);
