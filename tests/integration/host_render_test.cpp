// The reference host sings: a score file rendered to a WAV file and its export values
// printed, by the host run as a program over a complete installation with the project's
// synthetic singer.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "real_installation.h"
#include "support/temp_dir.h"

namespace integration {
namespace {

std::uint32_t U32(const std::string& b, std::size_t at) {
  return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
         std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) { return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8; }

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> Samples(const std::string& path) {
  const std::string b = testsupport::ReadFile(path);
  const std::size_t data = b.find("data");
  std::vector<std::int16_t> samples;
  if (data == std::string::npos || data + 8 > b.size()) return samples;
  const std::size_t end = std::min<std::size_t>(b.size(), data + 8 + U32(b, data + 4));
  for (std::size_t i = data + 8; i + 1 < end; i += 2) samples.push_back(static_cast<std::int16_t>(U16(b, i)));
  return samples;
}

int Peak(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (const std::int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
  return peak;
}

// The "Peak: <x> dBFS" figure the host printed; NaN when there is none.
double PrintedPeak(const std::string& out) {
  const std::size_t at = out.find("Peak: ");
  return at == std::string::npos ? std::nan("") : std::strtod(out.c_str() + at + 6, nullptr);
}

class HostRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingFromBuild();
    if (missing.empty() && !std::filesystem::exists(std::string(OSMIRA_BINARY_DIR) + "/bin/osmira-host")) {
      missing = "osmira-host";
    }
    if (!missing.empty()) GTEST_SKIP() << missing << " is not built";
    install_ = std::make_unique<RealInstallation>();
    // The synthetic singer installed as `make run` installs it (the builder program writes
    // into the installation's registry folder).
    const std::string builder = std::string(OSMIRA_BINARY_DIR) + "/bin/voicelib_builder";
    if (!std::filesystem::exists(builder)) GTEST_SKIP() << "voicelib_builder is not built";
    ASSERT_EQ(std::system((builder + " " + install_->Runtime() + " >/dev/null").c_str()), 0);
    score_ = dir_ / "score.txt";
    // The installation's own libraries take UVoices 0/0 and 1/0; the synthetic singer is 0/1.
    ASSERT_NE(RunHost("list").out.find("0/1   Synthetic"), std::string::npos);
    std::ofstream(score_) << "language 0\nvoice 0 1\ntempo 120\n"
                             "note C4 1 か\nrest 0.5\nnote E4 1 [s a]\n";
  }
  std::unique_ptr<RealInstallation> install_;
  testsupport::TempDir dir_;
  std::string score_;
};

TEST_F(HostRender, WritesAPlayableWaveFileAtEachRate) {
  for (std::uint32_t rate : {44100u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::string wav = dir_ / ("out" + std::to_string(rate) + ".wav");
    const HostRun run = RunHost("render " + score_ + " " + wav + " " + std::to_string(rate));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Wrote " + wav), std::string::npos) << run.out;
    // The header as a player reads it: PCM, mono, 16 bits, the rate asked for.
    const std::string b = testsupport::ReadFile(wav);
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    const std::size_t fmt = b.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    EXPECT_EQ(U16(b, fmt + 8), 1);   // PCM
    EXPECT_EQ(U16(b, fmt + 10), 1);  // mono
    EXPECT_EQ(U32(b, fmt + 12), rate);
    EXPECT_EQ(U16(b, fmt + 22), 16);
    const std::size_t data = b.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::uint32_t bytes = U32(b, data + 4);
    ASSERT_LE(data + 8 + bytes, b.size());
    // 0.3 s lead, 0.5 + 0.25 + 0.5 s of score, about 1 s of tail.
    const double seconds = bytes / 2.0 / rate;
    EXPECT_GT(seconds, 2.45);
    EXPECT_LT(seconds, 2.65);
    double sum = 0.0;
    for (std::size_t i = data + 8; i + 1 < data + 8 + bytes; i += 2) {
      const double v = static_cast<std::int16_t>(U16(b, i)) / 32768.0;
      sum += v * v;
    }
    EXPECT_GT(std::sqrt(sum / (bytes / 2.0)), 0.002) << "the score is sung";
  }
}

// --gain scales every sample, --normalize moves the peak to -1 dBFS, and the peak the host
// prints is the written file's.
TEST_F(HostRender, GainAndNormalizeSetTheLevelAndThePeakIsPrinted) {
  std::ofstream(score_) << "voice 0 1\nnote C4 0.5 [s a]\n";
  const std::string plainWav = dir_ / "plain.wav";
  const HostRun plainRun = RunHost("render " + score_ + " " + plainWav);
  ASSERT_EQ(plainRun.status, 0) << plainRun.err;
  const std::vector<std::int16_t> plain = Samples(plainWav);
  const int plainPeak = Peak(plain);
  ASSERT_GT(plainPeak, 0);
  ASSERT_LT(plainPeak, 16000) << "room for +6 dB without clipping";
  EXPECT_NEAR(PrintedPeak(plainRun.out), 20.0 * std::log10(plainPeak / 32768.0), 0.006) << plainRun.out;

  struct Case {
    std::string options;
    double factor;  // expected ratio to the plain render
  };
  const double normalizeFactor = 32768.0 * std::pow(10.0, -1.0 / 20.0) / plainPeak;
  for (const Case& c : {Case{"--gain 6.5", std::pow(10.0, 6.5 / 20.0)}, Case{"--normalize", normalizeFactor}}) {
    SCOPED_TRACE(c.options);
    const std::string wav = dir_ / "level.wav";
    const HostRun run = RunHost("render " + score_ + " " + wav + " " + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::int16_t> level = Samples(wav);
    ASSERT_EQ(level.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_LE(std::fabs(level[i] - plain[i] * c.factor), 0.5 + 1e-9) << "sample " << i;
    }
    EXPECT_NEAR(PrintedPeak(run.out), 20.0 * std::log10(Peak(level) / 32768.0), 0.006) << run.out;
  }

  // A gain that drives samples past full scale clips them and says so.
  const HostRun loud = RunHost("render " + score_ + " " + (dir_ / "loud.wav") + " --gain 40");
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NEAR(PrintedPeak(loud.out), 0.0, 0.001) << loud.out;
  EXPECT_NE(loud.out.find("samples clipped"), std::string::npos) << loud.out;

  for (const char* bad : {"--gain", "--gain loud", "--gain 97", "--gain nan", "--gain 3 --normalize"}) {
    EXPECT_EQ(RunHost("render " + score_ + " " + (dir_ / "bad.wav") + " " + bad).status, 2) << bad;
  }
  EXPECT_EQ(RunHost("export " + score_ + " --normalize").status, 2);
}

TEST_F(HostRender, ExportPrintsTheScorePitchOfEveryFrame) {
  const HostRun run = RunHost("export " + score_);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream in(run.out);
  std::string line;
  int c4 = 0, e4 = 0, silent = 0, frames = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++frames;
    std::istringstream f(line);
    std::string frame, score;
    f >> frame >> score;
    if (score == "-900.00") ++c4;
    if (score == "-500.00") ++e4;
    if (score == "-") ++silent;
  }
  EXPECT_GE(c4, 86);  // 0.5 s
  EXPECT_GE(e4, 86);
  EXPECT_GT(silent, 100);
  EXPECT_GT(frames, 300);
}

TEST_F(HostRender, ABadScoreNamesItsLine) {
  std::ofstream(score_) << "tempo 120\nnote Q4 1 a\n";
  const HostRun run = RunHost("render " + score_ + " " + (dir_ / "bad.wav"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("line 2: unknown pitch 'Q4'"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.wav"));
  EXPECT_EQ(RunHost("render " + score_).status, 2);  // usage
}

// The host lists the second singer and the cross-synthesis UVoice, gives the engine the
// manager's UVoices with their second voice, and sends the mix and growl lines: each line
// changes what is sung.
TEST_F(HostRender, SingsTheCrossSynthesisUVoiceWithMixAndGrowl) {
  const HostRun list = RunHost("list");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("SYNTH2           Synthetic High  (" + install_->Runtime() + "/voices/SYNTH2/voice.ddb)"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("0/3   Synthetic Cross  (voice library SYNTH1, second voice library SYNTH2)"),
            std::string::npos)
      << list.out;

  struct Case {
    const char* name;
    const char* lines;  // before the notes
  };
  std::vector<std::vector<std::int16_t>> sung;
  for (const Case& c : {Case{"cross, mix 0", "voice 0 3\nmix 0\n"},
                        Case{"cross, mix 127", "voice 0 3\nmix 127\n"},
                        Case{"cross, mix 127, growl", "voice 0 3\nmix 127\ngrowl 127\n"}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(score_) << c.lines << "note A3 1 [a]\nnote A3 1 [a]\n";
    const std::string wav = dir_ / "cross.wav";
    const HostRun run = RunHost("render " + score_ + " " + wav);
    ASSERT_EQ(run.status, 0) << run.err;
    sung.push_back(Samples(wav));
    ASSERT_GT(Peak(sung.back()), 300) << "the score is sung";
  }
  EXPECT_NE(sung[1], sung[0]) << "the mix line reaches the engine";
  EXPECT_NE(sung[2], sung[1]) << "the growl line reaches the engine";
}

// A score whose voice is no installed UVoice is refused before anything is sung: the
// message names the line, bank and program, and no WAV file is written.
TEST_F(HostRender, AVoiceThatIsNotInstalledIsRefused) {
  std::ofstream(score_) << "voice 0 1\nnote C4 1 [a]\nvoice 5 3\nnote D4 1 [a]\n";
  for (const char* command : {"render", "export"}) {
    SCOPED_TRACE(command);
    const std::string wav = dir_ / "missing.wav";
    const HostRun run = RunHost(std::string(command) + " " + score_ + (command == std::string("render") ? " " + wav : ""));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("line 4: no UVoice is installed as bank 5, program 3"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
}

// Scores the synthetic singer (phonemes Sil, a, i, k, s, m) sings wholly, partly or not at
// all, run through the host: the exit status, the messages on standard error and whether
// the WAV file is written. A note that produced no sound is named by its line, lyric and
// phonemes; a render in which no note sounded fails and writes no file.
TEST_F(HostRender, ScoresTheVoiceCannotSingAreReported) {
  struct Case {
    const char* name;
    std::string score;
    const char* rate;
    int status;
    bool wav;
    std::vector<std::string> said;     // each on standard error
    std::vector<std::string> notSaid;  // none of these
  };
  const std::string silentRa = "line 5: the note \"\xE3\x82\x89\" [4 a] produced no sound";  // ら
  const std::vector<Case> cases = {
      {"sung", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote E4 1 [s a]\nnote G4 1 [m i]\n",
       "44100", 0, true, {}, {"produced no sound", "nothing was sung"}},
      // か is sung, ら ([4 a]: no unit for "4") is not; both at the engine's rate and through
      // the rate converter.
      {"partly sung", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote D4 1 \xE3\x82\x89\nnote E4 1 [s a]\n",
       "44100", 0, true, {silentRa, "1 of 3 notes produced no sound"}, {"line 4:", "line 6:", "nothing was sung"}},
      {"partly sung at 96 kHz", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote D4 1 \xE3\x82\x89\nnote E4 1 [s a]\n",
       "96000", 0, true, {silentRa}, {"line 4:", "line 6:", "nothing was sung"}},
      {"English lyric", "language 1\nvoice 0 1\nnote C4 1 twinkle\nnote G4 1 star\n", "44100", 1, false,
       {"line 3: the note \"twinkle\" [", "line 4: the note \"star\" [", "nothing was sung"}, {"Wrote"}},
      {"unknown phonemes", "voice 0 1\nnote C4 1 [zz qq]\n", "48000", 1, false,
       {"line 2: the note [zz qq] produced no sound", "no WAV file written"}, {"Wrote"}},
      // A note of 1 ms is shorter than a frame: left out, saying so; the rest is sung.
      {"too short a note", "voice 0 1\nnote C4 1ms [a]\nnote C4 0.5 [s a]\n", "44100", 0, true,
       {"line 2: the note cannot be sent: it is shorter than one frame (5.8 ms); left out"}, {"produced no sound"}},
      // A render longer than 10 s shows progress only on a terminal (here standard error is a file).
      {"long render", "voice 0 1\nnote C4 0.5 [s a]\nrest 10000ms\nnote C4 0.5 [s a]\n", "44100", 0, true, {},
       {"rendering", "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(score_) << c.score;
    const std::string wav = dir_ / "case.wav";
    std::filesystem::remove(wav);
    const HostRun run = RunHost("render " + score_ + " " + wav + " " + c.rate);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(std::filesystem::exists(wav), c.wav);
    EXPECT_EQ(run.out.find("Wrote " + wav) != std::string::npos, c.wav) << run.out;
    EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    if (c.wav) { EXPECT_GT(Peak(Samples(wav)), 0); }
  }
}

// Synthetic singers whose data files are cut short are not sung: the host says why it
// cannot sing, names the files, and writes no WAV file.
TEST_F(HostRender, ADamagedVoiceLibraryIsNotSung) {
  for (const char* id : {"SYNTH1", "SYNTH2"}) {
    const std::string data = install_->Runtime() + "/voices/" + id + "/voice.ddb";
    const std::string bytes = testsupport::ReadFile(data);
    ASSERT_GT(bytes.size(), 1000u);
    testsupport::WriteFile(data, bytes.substr(0, bytes.size() / 2));
  }
  const std::string wav = dir_ / "damaged.wav";
  const HostRun run = RunHost("render " + score_ + " " + wav);
  EXPECT_EQ(run.status, 1);
  for (const char* id : {"SYNTH1", "SYNTH2"}) {
    const std::string reason = std::string(id) + "/voice.ddb does not hold the data of its index";
    const std::size_t at = run.err.find(reason);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(reason, at + 1), std::string::npos) << "said once: " << run.err;
  }
  EXPECT_NE(run.err.find("the engine cannot sing"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(wav));
}

// The manager lists a library by its files' extensions without regard to case: the
// synthetic singer with its files renamed "voice.DDI" and "voice.DDB" sings the same WAV.
TEST_F(HostRender, UpperCaseLibraryFilesAreSung) {
  const std::string lower = dir_ / "lower.wav", upper = dir_ / "upper.wav";
  const HostRun before = RunHost("render " + score_ + " " + lower);
  ASSERT_EQ(before.status, 0) << before.err;
  const std::string folder = install_->Runtime() + "/voices/SYNTH1/";
  std::filesystem::rename(folder + "voice.ddi", folder + "voice.DDI");
  std::filesystem::rename(folder + "voice.ddb", folder + "voice.DDB");
  ASSERT_NE(RunHost("list").out.find("0/1   Synthetic"), std::string::npos);
  const HostRun after = RunHost("render " + score_ + " " + upper);
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err.find("SYNTH1"), std::string::npos) << after.err;
  EXPECT_GT(Peak(Samples(upper)), 0);
  EXPECT_TRUE(testsupport::ReadFile(upper) == testsupport::ReadFile(lower));
}

}  // namespace
}  // namespace integration
