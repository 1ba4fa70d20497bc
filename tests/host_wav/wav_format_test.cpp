// The reference host's output container: WAV up to what a WAV file's 32-bit sizes
// describe, RF64 past it, chosen from the render's length; libsndfile writes the RF64 file
// the host asks for, and --normalize rewrites one. The switch is shown at a small limit and
// at the real one by the hours it stands for, never by writing 4 GiB.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "output_level.h"
#include "support/temp_dir.h"
#include "wav_format.h"

namespace {

constexpr std::int64_t kStepsPerHour = 3600LL * 44100 / 256;  // engine steps of 256 samples at 44,100 Hz

bool IsRf64(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64; }

// A WAV file of the host's 16-bit mono samples is 44 bytes of header and its data, and its
// RIFF size field (the file less 8 bytes) has 32 bits: the most samples it holds.
constexpr std::uint64_t kWavMostSamples = (0xFFFFFFFFull - 44 + 8) / 2;

TEST(WavFormat, Rf64OnlyPastWhatAWavFileDescribes) {
  // At a small limit, by the byte.
  EXPECT_EQ(host::ChooseWavFormat(500, 1000), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(host::ChooseWavFormat(501, 1000), SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  // At the real one.
  EXPECT_EQ(host::ChooseWavFormat(kWavMostSamples), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(host::ChooseWavFormat(kWavMostSamples + 1), SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  // By the render's length: a WAV file holds about 13.5 hours at 44,100 Hz, 12.4 hours at
  // 48,000 Hz and 6.2 hours at 96,000 Hz; the render of the long score that used to be
  // written as a corrupt WAV file (a note, seven rests of an hour and a note, at 96,000 Hz)
  // is RF64.
  struct Case {
    double hours;
    std::uint32_t rate;
    bool rf64;
  };
  for (const Case& c : {Case{13.4, 44100, false}, Case{13.6, 44100, true}, Case{6.1, 96000, false},
                        Case{6.3, 96000, true}, Case{12.3, 48000, false}, Case{12.5, 48000, true},
                        Case{7.0, 96000, true}, Case{3.0 / 3600, 44100, false}}) {
    SCOPED_TRACE(std::to_string(c.hours) + " hours at " + std::to_string(c.rate) + " Hz");
    const auto steps = static_cast<std::int64_t>(c.hours * kStepsPerHour);
    const std::uint64_t bound = host::RenderSampleBound(steps, c.rate);
    EXPECT_GE(bound, static_cast<std::uint64_t>(c.hours * 3600 * c.rate)) << "an upper bound";
    EXPECT_LE(bound, static_cast<std::uint64_t>(c.hours * 3600 * c.rate) + 2 * c.rate) << "a close one";
    EXPECT_EQ(IsRf64(host::ChooseWavFormat(bound)), c.rf64);
  }
}

// Writes `samples` through libsndfile in `format`; false when it refuses.
bool WriteSamples(const std::string& path, int format, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = 96000;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const bool wrote = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                     static_cast<sf_count_t>(samples.size());
  return sf_close(file) == 0 && wrote;
}

// Reads a file back: its format and samples.
std::vector<short> ReadSamples(const std::string& path, SF_INFO* info) {
  *info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  std::vector<short> samples;
  if (file == nullptr) return samples;
  samples.resize(static_cast<std::size_t>(info->frames));
  samples.resize(static_cast<std::size_t>(sf_read_short(file, samples.data(), info->frames)));
  sf_close(file);
  return samples;
}

// The RF64 file chosen past a (small) limit is written by libsndfile, reads back with its
// frame count and samples, and is normalised in place as a WAV file is.
TEST(WavFormat, AnRf64FileIsWrittenReadAndNormalised) {
  testsupport::TempDir dir;
  std::vector<short> samples(600);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i % 50) * 100 - 2500);
  const std::string path = dir / "long.wav";
  const int format = host::ChooseWavFormat(samples.size(), 1000);
  ASSERT_TRUE(WriteSamples(path, format, samples));
  const std::string bytes = testsupport::ReadFile(path);
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "RF64");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_NE(bytes.find("ds64"), std::string::npos);
  SF_INFO info{};
  EXPECT_EQ(ReadSamples(path, &info), samples);
  EXPECT_EQ(info.frames, 600);
  EXPECT_TRUE(IsRf64(info.format));

  host::PeakMeter meter;
  std::string error;
  ASSERT_TRUE(host::NormalizeWavFile(path, 2500, host::kNormalizedPeakDbfs, &meter, &error)) << error;
  const std::vector<short> normalised = ReadSamples(path, &info);
  EXPECT_EQ(info.frames, 600);
  EXPECT_TRUE(IsRf64(info.format));
  ASSERT_EQ(normalised.size(), samples.size());
  const double factor = 32768.0 * std::pow(10.0, -1.0 / 20.0) / 2500;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_LE(std::fabs(normalised[i] - samples[i] * factor), 0.5 + 1e-9) << "sample " << i;
  }
  EXPECT_NEAR(host::PeakDbfs(meter.peak), host::kNormalizedPeakDbfs, 0.001);
}

}  // namespace
