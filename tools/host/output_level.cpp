/*
 * Applies a dB gain to 16-bit samples while counting what it clips, turns peaks into dBFS,
 * rescales a finished WAV file in place so that its peak lands at a target, and writes the peak
 * report. A PeakMeter gathers the largest magnitude as samples pass through ApplyGain.
 * NormalizeWavFile clears the meter and refills it from the rescaled samples, so afterwards it
 * describes the file as rewritten.
 */
#include "output_level.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace host {

namespace {

// Full scale is 32768: a peak of 32768 is 0 dBFS, and 16384 is about -6.02 dBFS.
constexpr double kFullScale = 32768.0;
constexpr sf_count_t kChunk = 4096;

}  // namespace

void PeakMeter::Add(std::span<const std::int16_t> samples) {
  // The magnitude is taken in 32 bits so that -32768 counts as 32768 instead of overflowing int16.
  for (const std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<std::int32_t>(s)));
}

double DbToFactor(double db) { return std::pow(10.0, db / 20.0); }

double PeakDbfs(std::int32_t peak) {
  return peak > 0 ? 20.0 * std::log10(peak / kFullScale) : -std::numeric_limits<double>::infinity();
}

void ApplyGain(std::span<std::int16_t> samples, double factor, PeakMeter* meter) {
  if (factor != 1.0) {
    for (std::int16_t& s : samples) {
      const double v = std::nearbyint(s * factor);
      if (v > 32767.0 || v < -32768.0) ++meter->clipped;
      s = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
  meter->Add(samples);
}

bool NormalizeWavFile(const std::string& path, std::int32_t peak, double peakDbfs, PeakMeter* meter,
                      std::string* error) {
  *meter = PeakMeter{};
  // A peak of 0 would divide by zero below; the file and the cleared meter stay as they are.
  if (peak <= 0) return true;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_RDWR, &info);
  if (file == nullptr) {
    *error = "cannot reopen " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // For a peak of 16384 and -1 dBFS: 0.8913 * 32768 / 16384 = 1.78, so the new peak is about
  // 29204.
  const double factor = DbToFactor(peakDbfs) * kFullScale / peak;
  std::vector<std::int16_t> chunk(static_cast<std::size_t>(kChunk));
  bool ok = true;
  // The read and write positions move separately: each chunk is read, scaled and written
  // back where it came from.
  for (sf_count_t at = 0; ok;) {
    const sf_count_t n = sf_read_short(file, chunk.data(), kChunk);
    if (n <= 0) break;
    ApplyGain(std::span<std::int16_t>(chunk.data(), static_cast<std::size_t>(n)), factor, meter);
    ok = sf_seek(file, at, SEEK_SET | SFM_WRITE) == at && sf_write_short(file, chunk.data(), n) == n;
    at += n;
  }
  if (!ok) *error = "rewriting " + path + " failed: " + sf_strerror(file);
  // A failed close is reported only when nothing failed before, which keeps the first error's
  // message.
  if (sf_close(file) != 0 && ok) {
    *error = "closing " + path + " failed";
    ok = false;
  }
  return ok;
}

std::int64_t CountAtLimit(std::span<const std::int16_t> samples) {
  return std::count_if(samples.begin(), samples.end(),
                       [](std::int16_t s) { return std::abs(static_cast<std::int32_t>(s)) >= kEngineSampleLimit; });
}

std::string DescribePeak(const PeakMeter& meter, std::int64_t engineAtLimit) {
  char text[96];
  if (meter.peak == 0) {
    std::snprintf(text, sizeof text, "Peak: -inf dBFS (silence)");
  } else {
    std::snprintf(text, sizeof text, "Peak: %.2f dBFS", PeakDbfs(meter.peak));
  }
  std::string out = text;
  if (engineAtLimit > 0) {
    out += ", " + std::to_string(engineAtLimit) + " samples clipped by the engine (at its output limit)";
  }
  if (meter.clipped > 0) out += ", " + std::to_string(meter.clipped) + " samples clipped";
  return out;
}

}  // namespace host
