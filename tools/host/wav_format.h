// The container of the reference host's 16-bit mono output: a WAV file, as ever, unless its
// data would pass what a WAV file's 32-bit sizes can describe; then RF64, the 64-bit form of
// WAV that audio tools write for long recordings (its header holds the sizes in a ds64
// chunk). The choice is made before the render, from an upper bound of its samples, which
// the score fixes: every file under the limit is the WAV file it always was.
// Thread safety: plain functions and constants.
#pragma once

#include <cstdint>

namespace host {

// The most data bytes a WAV file of the host holds: its RIFF size field (32 bits) counts
// the file less its first 8 bytes, and the rest of its header (the "WAVE" mark, the "fmt "
// chunk and the data chunk's head) takes 36.
inline constexpr std::uint64_t kWavDataLimitBytes = 0xFFFFFFFFull - 36;

// The most samples `steps` engine steps (256 samples at 44,100 Hz each), and the end of
// the render after them, give at `rate`: the converted count rounded up, and one second
// more for the blocks the rate converter delivers at the end.
std::uint64_t RenderSampleBound(std::int64_t steps, std::uint32_t rate);

// The libsndfile format of a 16-bit mono file of at most `samples` samples: RF64 when their
// bytes pass `limitBytes`, else WAV (SF_FORMAT_RF64 or SF_FORMAT_WAV, with SF_FORMAT_PCM_16).
int ChooseWavFormat(std::uint64_t samples, std::uint64_t limitBytes = kWavDataLimitBytes);

}  // namespace host
