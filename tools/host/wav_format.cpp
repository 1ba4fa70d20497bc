/*
 * Picks the output container from an upper bound on the render's samples. RenderSampleBound turns
 * engine steps into output samples, and ChooseWavFormat compares their 16-bit bytes with the WAV
 * data limit.
 */
#include "wav_format.h"

#include <sndfile.h>

namespace host {

namespace {

constexpr std::uint64_t kEngineRate = 44100;
constexpr std::uint64_t kStepSamples = 256;  // at kEngineRate
constexpr std::uint64_t kBytesPerSample = 2;

}  // namespace

std::uint64_t RenderSampleBound(std::int64_t steps, std::uint32_t rate) {
  // Negative step counts are treated as zero.
  const std::uint64_t engineSamples = static_cast<std::uint64_t>(steps < 0 ? 0 : steps) * kStepSamples;
  // Example: 1000 steps at 48,000 Hz give 256,000 engine samples, ceil(256,000 × 48,000 / 44,100)
  // = 278,640, plus 48,000 makes 326,640.
  return (engineSamples * rate + kEngineRate - 1) / kEngineRate + rate;
}

int ChooseWavFormat(std::uint64_t samples, std::uint64_t limitBytes) {
  // Dividing the limit instead of multiplying the samples cannot overflow: the default limit
  // 4,294,967,259 allows 2,147,483,629 samples.
  const bool large = samples > limitBytes / kBytesPerSample;
  return (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
}

}  // namespace host
