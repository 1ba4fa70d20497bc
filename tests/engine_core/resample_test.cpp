// The output rate converter: configuration, tap tables, block pattern, draining, phase
// continuity and signal-to-noise ratio against libsoxr.
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "fir_filter.h"
#include "reference_converter.h"
#include "platform/registry.h"
#include "re_sample.h"
#include "resample_config.h"
#include "resample_kernels.h"
#include "sine_fit.h"
#include "support/allocation_counter.h"
#include "support/temp_dir.h"

namespace {

// The tests store the ROOT_PATH value under this key in the local-machine hive. Each test wraps it
// in a TempRegistry, so no value survives from one test to the next.
constexpr const char16_t* kEngineKey = u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\COMMON";

// Stores `folder` as the ROOT_PATH string the configuration reader looks up. Because ASSERT_EQ
// sits in a void helper, a failed write returns only from this helper, and the calling test
// carries on.
void SetRootPath(const std::string& folder) {
  // Each char becomes one char16_t code unit, with no multibyte decoding.
  const std::u16string wide(folder.begin(), folder.end());
  ASSERT_EQ(platform::reg::WriteString(platform::reg::kLocalMachine, kEngineKey,
                                       platform::reg::View::kDefault, u"ROOT_PATH", wide),
            platform::reg::kSuccess);
}

// ---- configuration ---------------------------------------------------------------

struct ConfigCase {
  const char* name;
  const char* ini;  // null: no file
  // The revision and quality that ReadResampleConfig must report for this file.
  std::uint32_t revision, quality;
};

TEST(ResampleConfig, FileValuesAreClampedAndDefaulted) {
  // Expected results. With no readable setting the defaults are revision 2 and quality 0.
  // Revisions 0 and 1 report quality 0 even when the file asks for 2. Section and key names match
  // without regard to case. Values out of range are clamped to 0..2. Text that is not a number
  // reads as 0, and leading digits are enough ("1x" gives 1).
  const ConfigCase cases[] = {
      {"no file", nullptr, 2, 0},
      {"empty file", "", 2, 0},
      {"other section", "[Other]\nrevision=0\n", 2, 0},
      {"revision 0", "[Resampling]\nrevision=0\nquality=2\n", 0, 0},
      {"revision 1 ignores quality", "[Resampling]\nrevision=1\nquality=2\n", 1, 0},
      {"revision 5 clamps to 2", "[Resampling]\nrevision=5\n", 2, 0},
      {"revision -1 clamps to 0", "[Resampling]\nrevision=-1\n", 0, 0},
      {"non-numeric revision is 0", "[Resampling]\nrevision=abc\n", 0, 0},
      {"quality 7 clamps to 2", "[resampling]\nQUALITY=7\n", 2, 2},
      {"quality 1", "[Resampling]\nrevision=2\nquality=1\n", 2, 1},
      {"non-numeric quality is 0", "[Resampling]\nquality=high\n", 2, 0},
      {"leading digits count", "[Resampling]\nrevision=1x\n", 1, 0},
  };
  // Each case gets a fresh registry and folder, so a file or value from the case before cannot
  // change this one's result.
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempRegistry registry;
    testsupport::TempDir root;
    SetRootPath(root.path());
    // A null `ini` writes no file at all. That is a different case from "empty file", which writes
    // a file with no content.
    if (c.ini) testsupport::WriteFile(root / "resampling_conf.ini", c.ini);
    // The file is read at the moment of this call, so the values follow whatever the case has just
    // written.
    const ResampleConfig config = ReadResampleConfig();
    EXPECT_EQ(config.revision, c.revision);
    EXPECT_EQ(config.quality, c.quality);
  }
}

TEST(ResampleConfig, RegistryValueLocatesTheFile) {
  testsupport::TempRegistry registry;
  testsupport::TempDir root;
  // The file exists from here on, but ROOT_PATH is not set yet. The first read therefore cannot
  // find the file and must give the defaults.
  testsupport::WriteFile(root / "resampling_conf.ini", "[Resampling]\nrevision=1\n");
  // No value: defaults.
  EXPECT_EQ(ReadResampleConfig().revision, 2u);
  // With and without a trailing separator.
  SetRootPath(root.path() + "/");
  // The reader must build the file path correctly whether or not the folder ends in a separator.
  EXPECT_EQ(ReadResampleConfig().revision, 1u);
  SetRootPath(root.path());
  EXPECT_EQ(ReadResampleConfig().revision, 1u);
  // A folder name that does not fit the 260-byte value: defaults.
  SetRootPath(root.path() + "/" + std::string(300, 'x'));
  EXPECT_EQ(ReadResampleConfig().revision, 2u);
  // An empty ROOT_PATH gives the defaults even though the value exists.
  SetRootPath("");
  EXPECT_EQ(ReadResampleConfig().revision, 2u);
}

TEST(ResampleConfig, ConverterReadsItAtConstruction) {
  testsupport::TempRegistry registry;
  testsupport::TempDir root;
  SetRootPath(root.path());
  testsupport::WriteFile(root / "resampling_conf.ini", "[Resampling]\nquality=2\n");
  // The default constructor reads the configuration itself. The file sets only quality, so the
  // revision stays at its default of 2 and quality 2 is kept.
  CReSample converter;
  EXPECT_EQ(converter.revision(), 2u);
  EXPECT_EQ(converter.quality(), 2u);
}

// ---- filter tables -----------------------------------------------------------------

TEST(FirTables, SumsAndSymmetry) {
  struct Row {
    FirTable table;
    // The table's length, which also fixes which index is the centre tap.
    std::size_t taps;
    // The expected sum of the taps, checked to within 1e-5. Tables with a sum other than 1.0 are
    // compared against that value as it stands.
    double sum;
  };
  const Row rows[] = {
      {FirTable::kMainRev0At96k, 25, 1.00233}, {FirTable::kMainRev0At48k, 25, 1.00271},
      {FirTable::kMain49, 49, 0.99620},        {FirTable::kMain448, 448, 1.0},
      {FirTable::kPostRev0At96k, 11, 1.0},     {FirTable::kPostRev0At48k, 11, 1.0},
      {FirTable::kPostRev1At96k, 21, 0.82530}, {FirTable::kPostRev1At48k, 21, 1.08911},
      {FirTable::kPost21At96k, 21, 1.0},       {FirTable::kPost21At48k, 21, 1.0},
      {FirTable::kPost99At96k, 99, 1.0},       {FirTable::kPost50At48k, 50, 1.0},
  };
  // SCOPED_TRACE labels each failure with the table's enum value as an integer.
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.table));
    const auto taps = FirTableTaps(row.table);
    ASSERT_EQ(taps.size(), row.taps);
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), row.sum, 1e-5);
    // Each table must equal its own mirror image exactly. EXPECT_EQ on floats demands equal
    // values, not near ones, and a symmetric FIR has linear phase.
    for (std::size_t n = 0; n < taps.size(); ++n) EXPECT_EQ(taps[n], taps[taps.size() - 1 - n]);
  }
  // The centre tap of an odd unnormalised Kaiser table is the cut-off itself.
  EXPECT_FLOAT_EQ(FirTableTaps(FirTable::kMain49)[24], 0.95f / 6.0f);
  // The centre of the 21-tap table is index 10, pinned to an exact float value.
  EXPECT_FLOAT_EQ(FirTableTaps(FirTable::kPostRev1At48k)[10], 0.86929375f);
}

TEST(FirTables, KaiserDesignFunctions) {
  // I0(0) is exactly 1. The next three lines check the series against reference values to 1e-12.
  EXPECT_DOUBLE_EQ(CFIRFilter::BesselI0(0.0), 1.0);
  EXPECT_NEAR(CFIRFilter::BesselI0(1.0), 1.2660658777520082, 1e-12);
  EXPECT_NEAR(CFIRFilter::BesselI0(2.0), 2.2795853023360673, 1e-12);
  EXPECT_NEAR(CFIRFilter::BesselI0(3.0), 4.880792585865024, 1e-12);
  EXPECT_FLOAT_EQ(CFIRFilter::Factorial(5), 120.0f);
  EXPECT_DOUBLE_EQ(CFIRFilter::IntPow(2.0, 10), 1024.0);
  // A negative exponent gives the reciprocal power: 2^-2 = 0.25.
  EXPECT_DOUBLE_EQ(CFIRFilter::IntPow(2.0, -2), 0.25);
  EXPECT_DOUBLE_EQ(CFIRFilter::IntPow(3.0, 0), 1.0);
  EXPECT_EQ(CFIRFilter::KaiserOrder(40.0, 0.1), 142);  // 141.04 -> 141 -> even 142
  EXPECT_EQ(CFIRFilter::KaiserOrder(40.0, 0.2), 72);   // 71.02 -> 71 -> even 72
  // The window is 1 at the centre. At the edge (n equal to the half length 10) the argument of I0
  // falls to 0, so the value is I0(0)/I0(beta) = 1/I0(3).
  EXPECT_DOUBLE_EQ(CFIRFilter::KaiserWindow(0.0, 10.0, 3.0), 1.0);
  EXPECT_NEAR(CFIRFilter::KaiserWindow(10.0, 10.0, 3.0), 1.0 / CFIRFilter::BesselI0(3.0), 1e-15);
}

// ---- set-up by configuration --------------------------------------------------------

TEST(ReSample, SetupChoosesFactorAndTables) {
  struct Row {
    std::uint32_t revision, quality;
    float rate;
    std::int32_t factor, mainTaps, postTaps;
  };
  // Expected set-ups. Revision 2 with quality 0 or 1, and revision 1, use factor 6 with 49 main
  // and 21 post taps at either rate. Quality 2 uses factor 10 with 448 main taps, and its post
  // table depends on the rate: 50 taps at 48 kHz, 99 at 96 kHz. Revision 0 runs at factor 1 with
  // 25 and 11 taps.
  const Row rows[] = {
      {2, 0, 48000, 6, 49, 21},  {2, 1, 96000, 6, 49, 21},  {2, 2, 48000, 10, 448, 50},
      {2, 2, 96000, 10, 448, 99}, {1, 0, 48000, 6, 49, 21}, {0, 0, 96000, 1, 25, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.revision << "/" << row.quality << "@" << row.rate);
    // Passing the configuration explicitly means no file or registry value takes part.
    CReSample converter(ResampleConfig{row.revision, row.quality});
    ASSERT_TRUE(converter.Setup(44100.0f, row.rate));
    EXPECT_EQ(converter.factor(), row.factor);
    EXPECT_EQ(converter.mainTapCount(), row.mainTaps);
    EXPECT_EQ(converter.postTapCount(), row.postTaps);
    // The output block is one hundredth of the rate: 480 samples at 48 kHz and 960 at 96 kHz,
    // against 441 input samples at 44.1 kHz.
    EXPECT_EQ(converter.outputBlockSize(), static_cast<std::int32_t>(row.rate / 100));
  }
}

TEST(ReSample, NoConversionRefusesWork) {
  CReSample converter(ResampleConfig{});
  std::int16_t samples[256] = {};
  DOZOutputBuffer out{256, samples};
  // Before any Setup, both Push and Pull must fail.
  EXPECT_FALSE(converter.Push(samples, 256));  // never set up
  EXPECT_FALSE(converter.Pull(samples, &out));
  // Equal rates are accepted by Setup but mean no conversion. Push, Pull and Flush then all
  // refuse.
  EXPECT_TRUE(converter.Setup(44100.0f, 44100.0f));
  EXPECT_FALSE(converter.Push(samples, 256));
  EXPECT_FALSE(converter.Pull(samples, &out));
  EXPECT_FALSE(converter.Flush(samples, &out));
  // A rate with no filter table makes Setup return false, and the converter still takes no input
  // afterwards.
  EXPECT_FALSE(converter.Setup(44100.0f, 22050.0f));  // no table for this rate
  EXPECT_FALSE(converter.Push(samples, 256));
}

// ---- block pattern and totals --------------------------------------------------------

// Runs `steps` pushes of 256 samples of `input`, pulling after each with `capacity`.
std::vector<std::int16_t> Convert(CReSample& converter, const std::vector<std::int16_t>& input,
                                  std::int32_t capacity, std::vector<std::int32_t>* counts) {
  // Collects what every Pull delivers, in order.
  std::vector<std::int16_t> output;
  std::vector<std::int16_t> buffer(capacity);
  // Only whole 256-sample steps are pushed. A shorter tail at the end of `input` is never pushed.
  for (std::size_t at = 0; at + 256 <= input.size(); at += 256) {
    EXPECT_TRUE(converter.Push(input.data() + at, 256));
    // Each step gets a fresh buffer descriptor whose count starts at the capacity. Pull overwrites
    // that count with the number of samples it delivered.
    DOZOutputBuffer out{capacity, buffer.data()};
    EXPECT_TRUE(converter.Pull(buffer.data(), &out));
    if (counts) counts->push_back(out.count);
    output.insert(output.end(), buffer.begin(), buffer.begin() + out.count);
  }
  return output;
}

TEST(ReSample, BlockPatternAndTotals) {
  struct Row {
    std::uint32_t quality;
    float rate;
  };
  // Quality 0 is checked at both rates and qualities 1 and 2 at 48 kHz, all with revision 2.
  for (const Row row : {Row{0, 48000}, Row{0, 96000}, Row{1, 48000}, Row{2, 48000}}) {
    SCOPED_TRACE(::testing::Message() << "q" << row.quality << "@" << row.rate);
    CReSample converter(ResampleConfig{2, row.quality});
    ASSERT_TRUE(converter.Setup(44100.0f, row.rate));
    const std::int32_t block = converter.outputBlockSize();
    // 441 steps of 256 samples give 112896 samples, which is exactly 256 blocks of 441.
    const std::size_t steps = 441;  // exactly 256 input blocks
    const auto input = MakeSine(256 * steps, 440.0, 44100.0, 8000.0);
    std::vector<std::int32_t> counts;
    const auto output = Convert(converter, input, 4000, &counts);
    std::int64_t blocksBefore = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // The number of whole 441-sample blocks pushed after step k. For k = 0 it is 256/441 = 0,
      // for k = 1 it is 512/441 = 1, for k = 2 it is 768/441 = 1 again (so no new output), and for
      // k = 3 it is 1024/441 = 2.
      const std::int64_t blocks = std::int64_t(256) * std::int64_t(k + 1) / 441;
      // A step that completes no new block must deliver nothing.
      if (blocks == blocksBefore) {
        EXPECT_EQ(counts[k], 0) << "step " << k;
      } else {
        // One block per step; only the first may give one sample more.
        EXPECT_GE(counts[k], block) << "step " << k;
        // Only step 1, which converts the first block, may deliver block + 1 samples.
        EXPECT_LE(counts[k], k == 1 ? block + 1 : block) << "step " << k;
      }
      blocksBefore = blocks;
    }
    EXPECT_EQ(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    // 256 blocks of `block` samples each, with at most one extra sample over the whole run.
    const std::int64_t expected = std::int64_t(256) * block;
    EXPECT_GE(std::int64_t(output.size()), expected);
    EXPECT_LE(std::int64_t(output.size()), expected + 1);
  }
}

TEST(ReSample, SmallCapacityKeepsTheRestForLater) {
  CReSample converter(ResampleConfig{});
  ASSERT_TRUE(converter.Setup(44100.0f, 48000.0f));
  // 512 samples are one block of 441 plus 71 samples, which is not enough for a second block.
  const auto input = MakeSine(512, 1000.0, 44100.0, 8000.0);
  std::int16_t buffer[600];
  ASSERT_TRUE(converter.Push(input.data(), 512));
  DOZOutputBuffer out{100, buffer};
  ASSERT_TRUE(converter.Pull(buffer, &out));
  EXPECT_EQ(out.count, 100);
  // The 100 delivered samples leave at least 380 of the 480-sample block waiting.
  const std::int64_t rest = converter.availableOutput();
  EXPECT_GE(rest, 380);
  // Pull overwrote the count with 100, so it is reset to the buffer's capacity before the buffer
  // is reused.
  out.count = 600;
  ASSERT_TRUE(converter.Pull(buffer, &out));
  // The second Pull hands over exactly the remainder. The 71 leftover samples do not form a block,
  // so nothing more is converted.
  EXPECT_EQ(out.count, rest);
  EXPECT_EQ(converter.availableOutput(), 0);
}

// ---- draining ----------------------------------------------------------------------

TEST(ReSample, FlushDeliversTheTailThenEnds) {
  CReSample converter(ResampleConfig{});
  ASSERT_TRUE(converter.Setup(44100.0f, 48000.0f));
  // 641 = 441 + 200: one full block and a partial one.
  const auto input = MakeSine(641, 1000.0, 44100.0, 8000.0);
  std::vector<std::int16_t> buffer(2000);
  ASSERT_TRUE(converter.Push(input.data(), 641));  // one block and 200 samples
  DOZOutputBuffer out{2000, buffer.data()};
  ASSERT_TRUE(converter.Pull(buffer.data(), &out));
  // The 200 samples of the partial block are still waiting to be converted.
  EXPECT_EQ(converter.availableInput(), 200);

  // Flush also reads `out.count` as the capacity, so it is reset after the Pull.
  out.count = 2000;
  ASSERT_TRUE(converter.Flush(buffer.data(), &out));
  EXPECT_EQ(out.count, 200 * 480 / 441);  // 217: only the outputs of real input
  out.count = 2000;
  // Once the tail has been delivered, the next Flush delivers nothing and marks the converter as
  // ended.
  ASSERT_TRUE(converter.Flush(buffer.data(), &out));
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(converter.ended());
  // Ended: every Pull and Flush fails until the next set-up.
  EXPECT_FALSE(converter.Pull(buffer.data(), &out));
  EXPECT_FALSE(converter.Flush(buffer.data(), &out));
  // A new Setup clears the ended state, so Push and Pull work again.
  ASSERT_TRUE(converter.Setup(44100.0f, 48000.0f));
  ASSERT_TRUE(converter.Push(input.data(), 256));
  out.count = 2000;
  EXPECT_TRUE(converter.Pull(buffer.data(), &out));
}

TEST(ReSample, FlushWithNothingWaitingEndsAtOnce) {
  CReSample converter(ResampleConfig{});
  ASSERT_TRUE(converter.Setup(44100.0f, 96000.0f));
  std::int16_t buffer[16];
  DOZOutputBuffer out{16, buffer};
  // With no input waiting, the very first Flush delivers nothing and ends the converter.
  ASSERT_TRUE(converter.Flush(buffer, &out));
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(converter.ended());
}

TEST(ReSample, FlushHandsOverUndeliveredOutputBeforeEnding) {
  CReSample converter(ResampleConfig{});
  ASSERT_TRUE(converter.Setup(44100.0f, 96000.0f));
  // Two full blocks are pushed with no Pull, so Flush itself must convert them and hand them out.
  const auto input = MakeSine(882, 1000.0, 44100.0, 8000.0);  // exactly two blocks
  ASSERT_TRUE(converter.Push(input.data(), 882));
  // The capacity of 558 is less than one 960-sample block, so Flush has to deliver the output over
  // several calls.
  std::vector<std::int16_t> buffer(558);
  std::int64_t delivered = 0;
  // About 1920 samples at 558 per call take four calls that deliver something and a fifth that
  // delivers nothing, well inside the limit of 10.
  for (int call = 0; call < 10; ++call) {
    DOZOutputBuffer out{558, buffer.data()};
    ASSERT_TRUE(converter.Flush(buffer.data(), &out));
    delivered += out.count;
    if (out.count == 0) break;
  }
  EXPECT_TRUE(converter.ended());
  // Two 960-sample blocks, with at most one extra sample.
  EXPECT_GE(delivered, 2 * 960);
  EXPECT_LE(delivered, 2 * 960 + 1);
}

TEST(ReSample, PushRefusesToOverwriteUnconvertedInput) {
  CReSample converter(ResampleConfig{});
  ASSERT_TRUE(converter.Setup(44100.0f, 48000.0f));
  // One push of kInputRingSize samples fills the input ring completely.
  std::vector<std::int16_t> block(CReSample::kInputRingSize);
  EXPECT_TRUE(converter.Push(block.data(), CReSample::kInputRingSize));
  // Once the ring is full, even one more sample is refused. A negative count is refused as well.
  EXPECT_FALSE(converter.Push(block.data(), 1));
  EXPECT_FALSE(converter.Push(block.data(), -1));
}

// ---- signal quality -----------------------------------------------------------------

struct Quality {
  std::uint32_t revision, quality;
  // The output rate in Hz.
  double rate;
  double minSnrDb;        // floor for this converter
  double maxJoinResidual;  // largest residual allowed anywhere (16-bit units)
};

// Converts the whole input in one libsoxr call: one channel, int16 in and out, at very high
// quality. The result serves as the yardstick for the measurement.
std::vector<std::int16_t> ConvertWithSoxr(const std::vector<std::int16_t>& input, double rate) {
  // Sized for input length × rate / 44100 samples, plus 16 samples of slack.
  std::vector<std::int16_t> output(std::size_t(double(input.size()) * rate / 44100.0) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  size_t done = 0;
  // The count of input consumed is not needed, so that pointer is null. `done` receives the number
  // of samples written.
  const soxr_error_t error = soxr_oneshot(44100.0, rate, 1, input.data(), input.size(), nullptr,
                                          output.data(), output.size(), &done, &io, &quality,
                                          nullptr);
  EXPECT_EQ(error, nullptr);
  // Shrinks the vector to the samples that soxr actually produced.
  output.resize(done);
  return output;
}

class ReSampleQuality : public ::testing::TestWithParam<Quality> {};

// A 1 kHz sine converted in 256-sample steps is one continuous sine: its signal-to-noise
// ratio stays above the converter's floor, and no sample (block joins included) strays.
TEST_P(ReSampleQuality, SineStaysContinuousAndClean) {
  const Quality q = GetParam();
  CReSample converter(ResampleConfig{q.revision, q.quality});
  ASSERT_TRUE(converter.Setup(44100.0f, static_cast<float>(q.rate)));
  // 120 steps of 256 samples: a 1 kHz sine of amplitude 16000 at 44.1 kHz.
  const auto input = MakeSine(256 * 120, 1000.0, 44100.0, 16000.0);
  const auto output = Convert(converter, input, 4000, nullptr);
  // One output block (rate / 100 samples). It is left out at both ends of the fit, as the fit
  // length subtracts it twice.
  const std::size_t skip = static_cast<std::size_t>(q.rate / 100);  // filter start-up
  // Fits a 1 kHz sine at the output rate. The SNR and the largest residual come from what the fit
  // leaves over.
  const SineFit ours = FitSine(output, skip, output.size() - 2 * skip, 1000.0, q.rate);

  const auto reference = ConvertWithSoxr(input, q.rate);
  const SineFit soxr = FitSine(reference, skip, reference.size() - 2 * skip, 1000.0, q.rate);
  RecordProperty("snr_db", std::to_string(ours.snrDb));
  RecordProperty("soxr_snr_db", std::to_string(soxr.snrDb));
  std::printf("rev %u q %u @ %.0f Hz: SNR %.1f dB (soxr %.1f dB), max residual %.1f\n",
              q.revision, q.quality, q.rate, ours.snrDb, soxr.snrDb, ours.maxAbsResidual);
  EXPECT_GT(soxr.snrDb, 85.0);  // the measurement itself is sound
  EXPECT_GE(ours.snrDb, q.minSnrDb);
  // The converter's SNR may not exceed the soxr reference by more than 1 dB.
  EXPECT_LE(ours.snrDb, soxr.snrDb + 1.0);
  // A discontinuity at a block join would show as one large residual, even if the overall SNR
  // stayed above the floor.
  EXPECT_LE(ours.maxAbsResidual, q.maxJoinResidual);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ReSampleQuality,
    // Floors a little under the measured values; a glitch at a block join shows as a
    // residual ten times the allowance.
    ::testing::Values(Quality{2, 0, 48000, 47.5, 170}, Quality{2, 0, 96000, 56.5, 55},
                      Quality{2, 1, 48000, 47.5, 170}, Quality{2, 1, 96000, 56.5, 55},
                      Quality{2, 2, 48000, 62.0, 30}, Quality{2, 2, 96000, 67.0, 16},
                      Quality{1, 0, 48000, 47.0, 170}, Quality{0, 0, 48000, 52.0, 90}),
    [](const ::testing::TestParamInfo<Quality>& info) {
      // Names each instance in the form rev2_q0_48000.
      return "rev" + std::to_string(info.param.revision) + "_q" +
             std::to_string(info.param.quality) + "_" +
             std::to_string(static_cast<int>(info.param.rate));
    });

}  // namespace

namespace {

// The converter equals the plain zero-stuffed evaluation bit for bit, at both rates and
// every revision-2 quality, over a long signal of tones, noise, silence and clipping.
TEST(ReSample, OutputEqualsTheZeroStuffedReferenceBitForBit) {
  // 150 blocks of 441 samples, matching the whole blocks the reference converter takes.
  const std::int32_t kBlocks = 150;  // 1.5 seconds
  std::vector<std::int16_t> input(441 * kBlocks);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A linear congruential generator. Bits 16..26 of the seed give noise in the range
    // -1024..1023.
    seed = seed * 214013u + 2531011u;
    const double t = static_cast<double>(i) / 44100.0;
    double v = 12000.0 * std::sin(2.0 * M_PI * 440.0 * t) + 6000.0 * std::sin(2.0 * M_PI * 9300.0 * t) +
               static_cast<double>((seed >> 16) & 2047) - 1024.0;
    // Blocks 60 to 89 are silent, and blocks 90 to 119 are tripled. After the clamp below, the
    // tripled blocks hit the int16 limits.
    if (i / 441 >= 60 && i / 441 < 90) v = 0.0;  // silence
    if (i / 441 >= 90 && i / 441 < 120) v *= 3.0;  // and clipping
    input[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  for (const std::uint32_t quality : {0u, 1u, 2u}) {
    // One converter set up again for each rate: nothing of the previous set-up (such as the
    // coefficients kept per output) may leak into the next.
    CReSample converter(ResampleConfig{2, quality});
    // 48 kHz is repeated after 96 kHz, so the third run shows that setting up again restores
    // exactly the state of a fresh converter.
    for (const float rate : {48000.0f, 96000.0f, 48000.0f}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, quality " << quality);
      // A new reference for each rate. It is fed whole 441-sample blocks directly.
      resampletest::ReferenceConverter reference(quality, rate);
      std::vector<std::int16_t> expected;
      for (std::int32_t b = 0; b < kBlocks; ++b) reference.Block(input.data() + 441 * b, &expected);

      ASSERT_TRUE(converter.Setup(44100.0f, rate));
      std::vector<std::int16_t> actual;
      std::vector<std::int16_t> chunk(2048);
      // The converter instead gets 256-sample pushes. 66150 samples make 258 full pushes and a
      // final push of 102 samples.
      for (std::size_t at = 0; at < input.size(); at += 256) {
        const auto count = static_cast<std::int32_t>(std::min<std::size_t>(256, input.size() - at));
        ASSERT_TRUE(converter.Push(input.data() + at, count));
        DOZOutputBuffer out{static_cast<std::int32_t>(chunk.size()), chunk.data()};
        ASSERT_TRUE(converter.Pull(chunk.data(), &out));
        actual.insert(actual.end(), chunk.begin(), chunk.begin() + out.count);
      }
      // Both must produce the same number of samples over the run, and equality of the vectors
      // requires every sample to be identical.
      ASSERT_EQ(actual.size(), expected.size());
      EXPECT_TRUE(actual == expected);
    }
  }
}

// The eight-lane kernels this machine runs give the portable kernels' bits: sums of random
// coefficients and samples over group tails and long rows, and post filters of every table
// length over counts around the kernels' block sizes.
TEST(ReSample, MachineKernelsEqualThePortableOnes) {
  const ResampleKernels& portable = PortableResampleKernels();
  const ResampleKernels& machine = ResampleKernelsForThisMachine();
  std::uint32_t seed = 11;
  // seed >> 8 is a 24-bit value. Dividing by 2^24 and subtracting 0.5 gives values in [-scale/2,
  // scale/2).
  auto random = [&seed](float scale) {
    seed = seed * 1664525u + 1013904223u;
    return scale * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
  };
  constexpr std::int32_t kHistory = 48, kSamples = 600;
  std::vector<float> line(kHistory + kSamples + 8);
  // Samples are rounded to whole numbers, like int16 values held in floats.
  for (float& v : line) v = std::round(random(65535.0f));
  // `input` starts 48 samples into the line, so negative indexes read history that lies inside the
  // vector.
  const float* input = line.data() + kHistory;
  for (const std::int32_t terms : {1, 8, 45}) {
    // Counts below, at and just beyond multiples of 8 test whole and partial 8-lane groups. A
    // count of 0 checks that nothing is written.
    for (const std::int32_t count : {0, 1, 7, 8, 9, 16, 23, 24, 961}) {
      SCOPED_TRACE(testing::Message() << terms << " terms, " << count << " outputs");
      // The number of 8-output groups, rounded up. For example, a count of 9 needs 2 groups.
      const std::int32_t groups = (count + 7) / 8;
      std::vector<float> coefficients(std::size_t(groups) * terms * 8 + 8);
      for (float& c : coefficients) c = random(0.1f);
      std::vector<std::int32_t> base(groups), offsets(std::size_t(groups) * 8);
      // Group bases are spread over the line. Group 0 starts at -1, so it reads one sample of
      // history.
      for (std::int32_t g = 0; g < groups; ++g) base[g] = g * kSamples / (groups + 1) - 1;
      // The top three bits of the seed give lane offsets from 0 to 7.
      for (std::int32_t& d : offsets) d = static_cast<std::int32_t>((seed = seed * 69069u + 1u) >> 29);
      // The outputs are prefilled with different values. memcmp then compares the bits over
      // `count`, and the slot at index count must keep its fill.
      std::vector<float> a(count + 1, -1.0f), b(count + 1, -2.0f);
      portable.sumGroups(input, coefficients.data(), base.data(), offsets.data(), count, terms, a.data());
      machine.sumGroups(input, coefficients.data(), base.data(), offsets.data(), count, terms, b.data());
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * count));
      EXPECT_EQ(b[count], -2.0f);  // nothing written past the outputs
    }
  }
  // These lengths match the post tables: 11, 21, 50 and 99 taps.
  for (const std::int32_t taps : {11, 21, 50, 99}) {
    std::vector<float> p(taps);
    for (float& v : p) v = random(0.2f);
    for (const std::int32_t count : {0, 5, 8, 31, 32, 33, 47, 480, 961}) {
      SCOPED_TRACE(testing::Message() << taps << " taps, " << count << " outputs");
      // Each output needs taps - 1 earlier samples, so count outputs read taps - 1 + count inputs.
      std::vector<float> in(taps - 1 + count);
      for (float& v : in) v = random(3000.0f);
      std::vector<float> a(count + 1, -1.0f), b(count + 1, -2.0f);
      portable.postFilter(p.data(), taps, in.data(), count, a.data());
      machine.postFilter(p.data(), taps, in.data(), count, b.data());
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * count));
      EXPECT_EQ(b[count], -2.0f);
    }
  }
}

// Sums whose groups repeat the rows of a period equal the plain sums over the rows written
// out for every group, with the lane offsets and the distances between groups either
// repeating too (one block of samples repeating itself) or random.
TEST(ReSample, PeriodicSumsEqualTheSumsOverRepeatedRows) {
  const ResampleKernels& portable = PortableResampleKernels();
  const ResampleKernels& machine = ResampleKernelsForThisMachine();
  std::uint32_t seed = 5;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  constexpr std::int32_t kHistory = 48, kSamples = 700, kTerms = 45;
  std::vector<float> line(kHistory + kSamples + 8);
  // Whole sample values from -32768 to 32767.
  for (float& v : line) v = static_cast<float>(static_cast<std::int32_t>(next() % 65536) - 32768);
  const float* input = line.data() + kHistory;
  for (const bool repeating : {true, false}) {
    for (const std::int32_t period : {1, 2, 3, 5, 40, 200}) {
      for (const std::int32_t count : {7, 16, 17, 320, 961}) {
        SCOPED_TRACE(testing::Message() << "period " << period << ", " << count << " outputs"
                                        << (repeating ? ", repeating" : ""));
        const std::int32_t groups = (count + 7) / 8;
        // Only min(period, groups) distinct rows are stored. Group g uses row g % period.
        const std::int32_t stored = std::min(period, groups);
        std::vector<float> rows(std::size_t(stored) * kTerms * 8);
        for (float& c : rows) c = static_cast<float>(next() % 2001) / 10000.0f - 0.1f;
        std::vector<float> expanded(std::size_t(groups) * kTerms * 8);
        std::vector<std::int32_t> base(groups), offsets(std::size_t(groups) * 8);
        for (std::int32_t g = 0; g < groups; ++g) {
          // Writes out row g % period for every group. sumGroups over these expanded rows is the
          // baseline for the periodic sums.
          std::copy_n(rows.begin() + std::size_t(g % period) * kTerms * 8, kTerms * 8,
                      expanded.begin() + std::size_t(g) * kTerms * 8);
          // Rising bases 0 .. 9 apart (a pair within or beyond one load), or the first
          // period's pattern again one sample per group further on.
          base[g] = repeating && g >= period ? base[g - period] + period
                    : g == 0                 ? 0
                                             : base[g - 1] + static_cast<std::int32_t>(next() % 10);
          for (std::int32_t l = 0; l < 8; ++l) {
            // When repeating, each lane's offset copies the same lane one period earlier.
            // Otherwise it is random from 0 to 7.
            offsets[8 * g + l] = repeating && g >= period ? offsets[8 * (g - period) + l]
                                                          : static_cast<std::int32_t>(next() % 8);
          }
        }
        if (base[groups - 1] + 7 >= kSamples) continue;  // would read past the line
        std::vector<float> a(count + 1, -1.0f), b(count + 1, -2.0f), c(count + 1, -3.0f);
        portable.sumGroups(input, expanded.data(), base.data(), offsets.data(), count, kTerms, a.data());
        // The portable and machine periodic sums must both reproduce the baseline bit for bit.
        portable.sumPeriodic(input, rows.data(), period, base.data(), offsets.data(), count, kTerms, b.data());
        machine.sumPeriodic(input, rows.data(), period, base.data(), offsets.data(), count, kTerms, c.data());
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * count));
        EXPECT_EQ(0, std::memcmp(a.data(), c.data(), sizeof(float) * count));
        EXPECT_EQ(c[count], -3.0f);  // nothing written past the outputs
      }
    }
  }
}

}  // namespace

namespace {

// Converting allocates nothing once set up (counted over the whole malloc family), and a
// converter without conversion (equal rates) allocates no rings at all.
TEST(ReSample, ConversionAllocatesNothingAndEqualRatesAllocateNoRings) {
  for (const std::uint32_t quality : {0u, 1u, 2u}) {
    CReSample converter(ResampleConfig{2, quality});
    ASSERT_TRUE(converter.Setup(44100.0f, 96000.0f));
    // A constant input of 1000. The buffers are allocated before counting begins.
    std::vector<std::int16_t> input(256, 1000), output(1024);
    // Counting starts only after Setup and the buffers, so only the Push and Pull calls below are
    // counted.
    testsupport::ProcessAllocationScope scope;
    for (int step = 0; step < 50; ++step) {
      // 50 steps of 256 samples convert about 29 blocks. The return values are not checked,
      // because only allocations matter here.
      converter.Push(input.data(), 256);
      DOZOutputBuffer out{1024, output.data()};
      converter.Pull(output.data(), &out);
    }
    EXPECT_EQ(scope.Count(), 0u) << "quality " << quality;
  }
  CReSample same(ResampleConfig{2, 0});
  // The count covers the equal-rate Setup alone.
  testsupport::ProcessAllocationScope scope;
  EXPECT_TRUE(same.Setup(44100.0f, 44100.0f));
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
