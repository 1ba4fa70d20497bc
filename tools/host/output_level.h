// The level of the reference host's rendered audio: a gain in dB applied to 16-bit
// samples, the peak of what was written (in dB relative to full scale, 32768), and
// normalisation of a written WAV file's peak.
// Thread safety: plain functions and values; a meter belongs to its caller.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// Where --normalize puts the peak.
inline constexpr double kNormalizedPeakDbfs = -1.0;
// The largest gain --gain takes either way, in dB (the span of 16-bit samples).
inline constexpr double kMaxGainDb = 96.0;

struct LevelOptions {
  double gainDb = 0.0;     // applied to every sample while rendering
  bool normalize = false;  // afterwards the file's peak is moved to kNormalizedPeakDbfs
};

// The largest magnitude of the samples seen (0..32768) and how many a gain clipped.
struct PeakMeter {
  std::int32_t peak = 0;
  std::int64_t clipped = 0;
  void Add(std::span<const std::int16_t> samples);
};

// 10^(dB / 20).
double DbToFactor(double db);
// 20 log10(peak / 32768); minus infinity for a peak of 0.
double PeakDbfs(std::int32_t peak);

// Multiplies each sample by `factor`, rounded to the nearest value and held to
// -32768..32767; every sample held there counts as clipped in `meter` (which also sees the
// new samples). A factor of exactly 1 leaves the samples untouched.
void ApplyGain(std::span<std::int16_t> samples, double factor, PeakMeter* meter);

// Rescales the 16-bit WAV file at `path`, whose samples peak at `peak`, in place so that
// its peak lands at `peakDbfs`; *meter gets the rescaled samples. A silent file is left as
// it is. False with *error when the file cannot be read or rewritten.
bool NormalizeWavFile(const std::string& path, std::int32_t peak, double peakDbfs, PeakMeter* meter,
                      std::string* error);

// The largest magnitude of the engine's samples: it renders every frame within +-32,765
// (a louder value is held there), and its rate converter keeps to -32,768..32,767.
inline constexpr std::int32_t kEngineSampleLimit = 32765;

// How many of the engine's output samples sit at its limit (a magnitude of
// kEngineSampleLimit or more): the samples the engine clipped.
std::int64_t CountAtLimit(std::span<const std::int16_t> samples);

// "Peak: -1.00 dBFS", "Peak: -inf dBFS (silence)", with ", 12 samples clipped" when a gain
// clipped some and ", 4032 samples clipped by the engine (at its output limit)" when
// `engineAtLimit` of the engine's output samples sat at its limit.
std::string DescribePeak(const PeakMeter& meter, std::int64_t engineAtLimit = 0);

}  // namespace host
