// The reference host sings: a score file rendered to a WAV file and its export values
// printed, by the host run as a program over a complete installation with the project's
// synthetic singer.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Whether two files' bytes are the same, saying where they differ without printing them (a
// WAV file is hundreds of kilobytes).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, the first difference at byte " << at;
}

// The names of the entries of a folder that end in ".part" (a temporary file left behind).
std::vector<std::string> PartFiles(const std::string& folder) {
  std::vector<std::string> parts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) parts.push_back(name);
  }
  return parts;
}

struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
  return st;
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

// A render lasts to the end of the score, its last rest included, and about 1 s more: a
// rest of 4 beats at tempo 120 after the last note adds 2 s of silence to the render and to
// the export (it used to add nothing). What comes before is sung the same.
TEST_F(HostRender, ATrailingRestIsRendered) {
  const std::string head = "voice 0 1\ntempo 120\nnote C4 1 [s a]\n";
  for (const std::uint32_t rate : {44100u, 96000u}) {
    SCOPED_TRACE(rate);
    std::vector<std::int16_t> sung[2];
    std::size_t frames[2] = {};
    for (int withRest = 0; withRest < 2; ++withRest) {
      std::ofstream(score_) << head << (withRest ? "rest 4\n# the end\n" : "");
      const std::string wav = dir_ / "rest.wav";
      const HostRun run = RunHost("render " + score_ + " " + wav + " " + std::to_string(rate));
      ASSERT_EQ(run.status, 0) << run.err;
      sung[withRest] = Samples(wav);
      const HostRun exported = RunHost("export " + score_);
      ASSERT_EQ(exported.status, 0) << exported.err;
      frames[withRest] = static_cast<std::size_t>(std::count(exported.out.begin(), exported.out.end(), '\n'));
    }
    const double added = (static_cast<double>(sung[1].size()) - static_cast<double>(sung[0].size())) / rate;
    EXPECT_NEAR(added, 2.0, 0.006) << "seconds added by the rest (within a frame)";
    EXPECT_NEAR(static_cast<double>(frames[1]) - static_cast<double>(frames[0]), 2000.0 / (256000.0 / 44100.0), 1.0);
    // The same audio up to the end of the shorter render's tail, the rest then silent.
    const std::size_t same = sung[0].size() - rate / 10;
    ASSERT_GT(sung[1].size(), same);
    EXPECT_TRUE(std::equal(sung[0].begin(), sung[0].begin() + static_cast<std::ptrdiff_t>(same), sung[1].begin()));
    EXPECT_LT(Peak(std::vector<std::int16_t>(sung[1].begin() + static_cast<std::ptrdiff_t>(same), sung[1].end())), 50);
  }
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
  EXPECT_NE(run.err.find("osmira-host: " + score_ + ":2: unknown pitch 'Q4'"), std::string::npos) << run.err;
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
  EXPECT_NE(list.out.find("Cross-synthesis groups: 1\n  Synthetic  (voice libraries SYNTH1, SYNTH2)\n"), std::string::npos)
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

// Two short notes moving from あ into い, then the same two long, sung by the second singer at
// tempos around 240: the lengths change with the tempo, the level must not. The move into
// い once gave a 5-15 ms blip, a narrow band near 2.1 kHz about 10 dB above the rest of the
// phrase, at some of these tempos only (the boundary blend of the note start reached past a
// short あ into the frames of い).
TEST_F(HostRender, AShortNoteMovesIntoTheNextVowelWithoutABlipAtAnyTempo) {
  struct Case {
    int tempo;
    double peakDb = 0.0;
  };
  std::vector<Case> cases{{195}, {210}, {225}, {240}, {255}, {270}, {285}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    std::ofstream(score_) << "language 0\nvoice 0 2\ntempo " << c.tempo
                          << "\nnote 62 0.25 \xE3\x81\x82\nnote 64 0.25 \xE3\x81\x84"
                             "\nnote 62 1 \xE3\x81\x82\nnote 64 1 \xE3\x81\x84\n";
    const std::string wav = dir_ / "move.wav";
    const HostRun run = RunHost("render " + score_ + " " + wav);
    ASSERT_EQ(run.status, 0) << run.err;
    const int peak = Peak(Samples(wav));
    ASSERT_GT(peak, 300) << "the phrase is sung";
    c.peakDb = 20.0 * std::log10(peak / 32768.0);
  }
  double quietest = 0.0;
  for (const Case& c : cases) quietest = std::min(quietest, c.peakDb);
  for (const Case& c : cases) {
    EXPECT_LE(c.peakDb - quietest, 6.0) << "tempo " << c.tempo << " peaks at " << c.peakDb << " dBFS, the quietest "
                                        << quietest << " dBFS";
  }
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
    EXPECT_NE(run.err.find("osmira-host: " + score_ + ":4: no UVoice is installed as bank 5, program 3"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
}

// Scores the synthetic singer (phonemes Sil, a, i, k, s, m) sings wholly, partly or not at
// all, and score lines that change nothing, run through the host: the exit status, the
// messages on standard error and whether the WAV file is written. A note that produced no
// sound of its own is named by its line, lyric and phonemes, also when a neighbour's edge
// sounds into it; a render in which no note sounded fails and writes no file. Every message
// about a line reads "osmira-host: <score>:<line>: ...". The installation's UVoices: 0/1
// the synthetic singer (growl data for "a"), 0/2 the second singer (no growl data), 0/3
// the cross-synthesis UVoice of the two.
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
  const std::string at = "osmira-host: " + score_ + ":";
  const std::string silentRa = at + "5: the note \"\xE3\x82\x89\" [4 a] produced no sound";  // ら
  // ら between か and さ: inside it only the release of か and the lead-in of さ's "s" sound.
  const auto betweenKaAndSa = [](const char* length) {
    return std::string("language 0\nvoice 0 1\nnote C4 1 \xE3\x81\x8B\nnote C4 ") + length +
           " \xE3\x82\x89\nnote C4 1 \xE3\x81\x95\n";
  };
  const std::string silentShortRa = at + "4: the note \"\xE3\x82\x89\" [4 a] produced no sound";
  const std::vector<Case> cases = {
      {"sung", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote E4 1 [s a]\nnote G4 1 [m i]\n",
       "44100", 0, true, {}, {"produced no sound", "nothing was sung", "warning"}},
      // か is sung, ら ([4 a]: no unit for "4") is not; both at the engine's rate and through
      // the rate converter.
      {"partly sung", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote D4 1 \xE3\x82\x89\nnote E4 1 [s a]\n",
       "44100", 0, true, {silentRa, "1 of 3 notes produced no sound"}, {":4:", ":6:", "nothing was sung"}},
      {"partly sung at 96 kHz", "language 0\nvoice 0 1\ntempo 120\nnote C4 1 \xE3\x81\x8B\nnote D4 1 \xE3\x82\x89\nnote E4 1 [s a]\n",
       "96000", 0, true, {silentRa}, {":4:", ":6:", "nothing was sung"}},
      // Short silent notes before a consonant: the next note's "s" sounds in their later
      // frames, never where their own voice would start.
      {"a 200 ms silent note", betweenKaAndSa("200ms"), "44100", 0, true, {silentShortRa}, {":3:", ":5:"}},
      {"a 170 ms silent note", betweenKaAndSa("170ms"), "48000", 0, true, {silentShortRa}, {":3:", ":5:"}},
      {"a 240 ms silent note", betweenKaAndSa("240ms"), "44100", 0, true, {silentShortRa}, {":3:", ":5:"}},
      // A note whose own voice is a quiet consonant is sung.
      {"a quiet note of its own", "language 0\nvoice 0 1\nnote C4 1 \xE3\x81\x8B\nnote C4 100ms [s]\nnote C4 1 [a]\n",
       "44100", 0, true, {}, {"produced no sound"}},
      {"English lyric", "language 1\nvoice 0 1\nnote C4 1 twinkle\nnote G4 1 star\n", "44100", 1, false,
       {at + "3: the note \"twinkle\" [", at + "4: the note \"star\" [", "nothing was sung"}, {"Wrote"}},
      {"unknown phonemes", "voice 0 1\nnote C4 1 [zz qq]\n", "48000", 1, false,
       {at + "2: the note [zz qq] produced no sound", "no WAV file written"}, {"Wrote"}},
      // A note of 1 ms is shorter than a frame: left out, saying so; the rest is sung.
      {"too short a note", "voice 0 1\nnote C4 1ms [a]\nnote C4 0.5 [s a]\n", "44100", 0, true,
       {at + "2: the note cannot be sent: it is shorter than one frame (5.8 ms); left out"}, {"produced no sound"}},
      // A note longer than the event stream carries (2,822 frames) is left out, naming the limit.
      {"too long a note", "voice 0 1\nnote C4 0.5 [s a]\nnote C4 16500ms [a]\n", "44100", 0, true,
       {at + "3: the note cannot be sent: it is longer than 2822 frames (16.38 s); left out"}, {"produced no sound"}},
      // A "[" never closed would lose its phonemes: the score is refused, naming the line.
      {"unclosed bracket", "voice 0 1\nnote C4 1 [a]\nnote C4 1 [s\n", "44100", 2, false,
       {at + "3: unclosed '['"}, {"Wrote"}},
      // Lines that change nothing are warned of, naming the line; the score is still sung.
      {"mix without a second voice", "voice 0 1\nmix 64\nnote A3 1 [a]\nvoice 0 2\nnote A3 1 [a]\n", "44100", 0,
       true, {at + "2: warning: \"mix 64\" does nothing: the UVoice of its notes (0/1, 0/2) has no second voice library"},
       {"growl"}},
      {"mix of a cross-synthesis UVoice", "voice 0 1\nnote A3 1 [a]\nvoice 0 3\nmix 64\nnote A3 1 [a]\n", "44100", 0,
       true, {}, {"warning"}},
      {"growl without growl data", "voice 0 2\ngrowl 100\nnote A3 1 [a]\n", "44100", 0, true,
       {at + "2: warning: \"growl 100\" does nothing: the voice libraries of its notes have no growl data for them"},
       {"mix"}},
      {"growl without growl data at 48 kHz", "voice 0 1\nnote A3 1 [a]\nvoice 0 2\ngrowl 90\nnote A3 1 [a]\n", "48000",
       0, true, {at + "4: warning: \"growl 90\" does nothing"}, {}},
      {"growl with growl data", "voice 0 1\ngrowl 100\nnote A3 1 [a]\nvoice 0 2\nnote A3 1 [a]\n", "44100", 0, true,
       {}, {"warning"}},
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
    EXPECT_EQ(PartFiles(dir_.path()), std::vector<std::string>{});
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    if (c.wav) {
      EXPECT_GT(Peak(Samples(wav)), 0);
    }
  }
}

// Touching notes at tempo 240 where every other one is ら, which the synthetic singer
// cannot sing: each さ is planned on its own while the release of the さ before it still
// sounds. Each is sung in its own time: none is reported silent, and the last two notes,
// after the 28 before them, are no louder than when they are sung alone.
TEST_F(HostRender, NotesAfterSilentTouchingNotesAreSungInTheirOwnTime) {
  const std::string head = "language 0\nvoice 0 1\ntempo 240\n";
  const std::string lastTwo = "note 48 0.25 \xE3\x81\x8B\nnote 68 0.25 \xE3\x81\x82\n";  // か, あ
  std::ofstream(score_) << head << lastTwo;
  const std::string aloneWav = dir_ / "alone.wav";
  const HostRun alone = RunHost("render " + score_ + " " + aloneWav);
  ASSERT_EQ(alone.status, 0) << alone.err;
  const int alonePeak = Peak(Samples(aloneWav));
  ASSERT_GT(alonePeak, 1000);

  std::string score = head;
  for (int i = 0; i < 14; ++i) score += "note 60 0.25 \xE3\x82\x89\nnote 60 0.25 \xE3\x81\x95\n";  // ら, さ
  std::ofstream(score_) << score << lastTwo;
  const std::string wav = dir_ / "pairs.wav";
  const HostRun run = RunHost("render " + score_ + " " + wav);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("\"\xE3\x81\x95\" [s a] produced no sound"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("13 of 30 notes produced no sound"), std::string::npos) << run.err;
  EXPECT_LE(Peak(Samples(wav)), alonePeak * 5 / 4) << "alone " << alonePeak;
}

// An export in which the engine gives no note a voice fails and names the notes, as a
// render in which nothing sounded does; one with a voice names only the notes without.
TEST_F(HostRender, AnExportOfNothingFails) {
  std::ofstream(score_) << "voice 0 1\nnote C4 1 [zz qq]\nnote D4 1 [qq]\n";
  const HostRun none = RunHost("export " + score_);
  EXPECT_EQ(none.status, 1) << none.err;
  const std::string at = "osmira-host: " + score_ + ":";
  for (const std::string& text : {at + "2: the note [zz qq] has no voice in the export",
                                  at + "3: the note [qq] has no voice in the export",
                                  std::string("osmira-host: nothing was exported")}) {
    EXPECT_NE(none.err.find(text), std::string::npos) << text << "\n" << none.err;
  }
  std::ofstream(score_) << "voice 0 1\nnote C4 1 [zz qq]\nrest 1\nnote D4 1 [s a]\n";
  const HostRun some = RunHost("export " + score_);
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_NE(some.err.find("osmira-host: " + score_ + ":2: the note [zz qq] has no voice in the export"), std::string::npos)
      << some.err;
  EXPECT_EQ(some.err.find(":4:"), std::string::npos) << some.err;
  EXPECT_EQ(some.err.find("nothing was exported"), std::string::npos) << some.err;
}

// Scores that render and export refuse, or warn of, alike: the same exit status and the
// same messages, each naming its cause. A note above B8 would be silent (the voices'
// harmonics reach no higher than 8 kHz) and is refused, B8 itself is sung; a vibrato line
// naming a preset the expression library lacks (it holds preset 1) is warned of once; a
// note past the frame counter's range is refused as too long (its frame used to wrap to a
// negative one, "it starts before the score"), and so is a score whose last rests end past
// it (the render lasts to the score's end); a folder or a missing file given as the score
// says so; a device that never ends (a zero device: it used to be read until memory ran out)
// or a file larger than 16 MiB is refused, unread; a byte-order mark and CR or CR LF line
// ends are read, UTF-16 text is named as such; a length of an hour or more is refused,
// naming the limit; a no-break space inside a word is shown escaped.
TEST_F(HostRender, RenderAndExportNameTheSameCause) {
  struct Case {
    const char* name;
    std::string score;  // written to score_ unless `path` is given
    std::string path;
    int status;
    std::vector<std::string> said;     // by both, each once
    std::vector<std::string> notSaid;  // by neither
    bool needsRoot = false;
  };
  const std::string at = "osmira-host: " + score_ + ":";
  const std::string folder = dir_ / "folder";
  std::filesystem::create_directories(folder);
  std::string tooLong = "voice 0 1\nnote C4 1 [a]\n";
  for (int i = 0; i < 3600; ++i) tooLong += "rest 3599999ms\n";
  const std::string restsTooLong = tooLong;
  tooLong += "note C4 1 [a]\n";
  const bool root = geteuid() == 0;
  const std::string zero = dir_ / "zero", large = dir_ / "large.score";
  struct stat zeroDevice {};
  if (root && stat("/dev/zero", &zeroDevice) == 0) {
    ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0444, zeroDevice.st_rdev), 0) << std::strerror(errno);
  }
  testsupport::WriteFile(large, "voice 0 1\nnote C4 1 [a]\n");
  std::filesystem::resize_file(large, (16u << 20) + 1);
  const std::string notAScore = " holds more than 16 MiB, more than a score file may hold: it is not read as a score";
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("voice 0 1\nnote C4 1 [a]\n")) utf16 += std::string{c, '\0'};
  const std::vector<Case> cases = {
      {"a note above B8", "voice 0 1\nnote C4 1 [a]\nnote C9 1 [k a]\n", "", 2,
       {at + "3: pitch 'C9' (MIDI 120, 8372 Hz) is above B8 (MIDI 119), the highest note the voices sing: the engine "
             "moves a voice's recorded harmonics to the note's pitch, and they reach no higher than 8 kHz, so the note "
             "would be silent"},
       {"no units", "produced no sound", "has no voice"}},
      {"MIDI 127", "voice 0 2\nnote 127 1 [a]\n", "", 2, {at + "2: pitch '127' (MIDI 127, 12544 Hz) is above B8"}, {}},
      {"B8 is sung", "voice 0 1\nnote B8 1 [k a]\nvoice 0 2\nnote B8 1 [k a]\n", "", 0, {},
       {"produced no sound", "has no voice", "B8"}},
      {"an unknown vibrato preset", "voice 0 1\nvibrato 99 64 64\nnote C4 1 [a]\n", "", 0,
       {at + "2: warning: \"vibrato 99 64 64\" does nothing: the expression library has no vibrato preset 99 (its "
             "presets: 1)"},
       {}},
      {"preset 50 for two notes", "voice 0 1\nnote C4 1 [a]\nvibrato 50 70 60\nnote C4 1 [a]\nnote D4 1 [a]\n", "",
       0, {at + "3: warning: \"vibrato 50 70 60\" does nothing: the expression library has no vibrato preset 50"}, {}},
      {"preset 1, and an unknown preset turned off", "voice 0 1\nvibrato 1 64 64\nnote C4 1 [a]\nvibrato 99 0 64\n"
       "note C4 1 [a]\n", "", 0, {}, {"warning"}},
      {"a note past the frame counter", tooLong, "", 2,
       {at + "3603: the score is too long: this note ends 3600.0 hours into it, and a score may last at most 1731.4 "
             "hours"},
       {"starts before the score", "cannot be sent", "no note to sing"}},
      {"rests past the frame counter", restsTooLong, "", 2,
       {at + "3602: the score is too long: this rest ends 3600.0 hours into it, and a score may last at most 1731.4 "
             "hours"},
       {"Wrote"}},
      {"a folder", "", folder, 2, {"osmira-host: " + folder + " is a directory, not a score file"}, {"no note to sing"}},
      {"a zero device", "", zero, 2, {"osmira-host: " + zero + notAScore}, {}, true},
      {"a file larger than any score", "", large, 2, {"osmira-host: " + large + notAScore}, {"unknown word"}},
      {"UTF-16", utf16, "", 2,
       {at + "1: the score is UTF-16 text (it begins with the byte-order mark FF FE); a score must be UTF-8: save it "
             "as UTF-8"},
       {"unknown word"}},
      {"a no-break space", "voice 0 1\nnote\xC2\xA0" "C4 1 [a]\n", "", 2, {at + "2: unknown word 'note\\u00A0C4'"}, {}},
      {"a rest of an hour", "voice 0 1\ntempo 1\nnote C4 1 [a]\nrest 61\n", "", 2,
       {at + "4: rest takes a length (beats, or milliseconds with \"ms\"; above 0 and under one hour), not '61' (61.0 "
             "minutes)"},
       {}},
      {"a note of an hour", "voice 0 1\nnote C4 3600000ms [a]\n", "", 2,
       {at + "2: bad length '3600000ms' (it lasts 60.0 minutes; a length is under one hour)"}, {}},
      {"no such score", "", dir_ / "none.score", 2,
       {"osmira-host: cannot read " + (dir_ / "none.score") + ": No such file or directory"}, {}},
      {"a byte-order mark and CR line ends", "\xEF\xBB\xBFlanguage 0\rvoice 0 1\rnote C4 1 \xE3\x81\x8B\r", "", 0, {},
       {"unknown word", "language takes"}},
      {"a byte-order mark and CR LF line ends", "\xEF\xBB\xBFlanguage 0\r\nvoice 0 1\r\nnote C4 1 [s a]\r\n", "", 0,
       {}, {"unknown word", "language takes"}},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      continue;
    }
    if (c.path.empty()) std::ofstream(score_, std::ios::binary | std::ios::trunc) << c.score;
    const std::string score = c.path.empty() ? score_ : c.path;
    const std::string wav = dir_ / "case.wav";
    std::filesystem::remove(wav);
    for (const std::string& command : {"render " + score + " " + wav, "export " + score}) {
      SCOPED_TRACE(command);
      const HostRun run = RunHost(command);
      EXPECT_EQ(run.status, c.status) << run.err;
      for (const std::string& text : c.said) {
        const std::size_t first = run.err.find(text);
        EXPECT_NE(first, std::string::npos) << text << "\n" << run.err;
        if (first != std::string::npos) {
          EXPECT_EQ(run.err.find(text, first + 1), std::string::npos) << "said once";
        }
      }
      for (const std::string& text : c.notSaid) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    }
    EXPECT_EQ(std::filesystem::exists(wav), c.status == 0);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not root (mknod needs root): " << skipped << " not tried";
}

// The samples the engine itself clipped (held at its output limit of +-32,765) are reported
// as a gain's clipping is: the cross-synthesis UVoice with its second set's volume (VOL,
// set with osreg as the README says) at 127 and the second voice mixed in whole clips; at
// volume 0 it does not. The count the host prints is the WAV file's.
TEST_F(HostRender, ClippingInsideTheEngineIsReported) {
  const std::string osreg = std::string(OSMIRA_BINARY_DIR) + "/bin/osreg";
  if (!std::filesystem::exists(osreg)) GTEST_SKIP() << "osreg is not built";
  const std::string conf = "HKCU\\Software\\CantavisApi4\\{0F5E3A2C-7B41-4D9A-B6E8-3C21D0A4F719}\\UVOICE_UCONF";
  // The subkey of the cross-synthesis UVoice.
  std::string key;
  for (int n = 1; n <= 8 && key.empty(); ++n) {
    const std::string subkey = conf + "\\UVOICE_" + std::to_string(n);
    FILE* pipe = popen((osreg + " read '" + subkey + "' UVOICE_NAME").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char name[128] = {};
    const bool read = std::fgets(name, sizeof name, pipe) != nullptr;
    pclose(pipe);
    if (read && std::string(name) == "Synthetic Cross\n") key = subkey + "\\vPrm2";
  }
  ASSERT_FALSE(key.empty());
  std::ofstream(score_) << "voice 0 3\nmix 127\nvelocity 127\nnote A2 2 [a]\n";
  struct Case {
    const char* volume;
    bool clips;
  };
  for (const Case& c : {Case{"127", true}, Case{"0", false}}) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(std::system((osreg + " write '" + key + "' VOL " + c.volume).c_str()), 0);
    const std::string wav = dir_ / "clip.wav";
    const HostRun run = RunHost("render " + score_ + " " + wav);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::int16_t> samples = Samples(wav);
    const auto atLimit = std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(int{s}) >= 32765; });
    const std::size_t said = run.out.find(" samples clipped by the engine");
    if (!c.clips) {
      EXPECT_EQ(said, std::string::npos) << run.out;
      EXPECT_EQ(atLimit, 0);
      continue;
    }
    ASSERT_NE(said, std::string::npos) << run.out;
    const std::size_t number = run.out.rfind(", ", said);
    ASSERT_NE(number, std::string::npos) << run.out;
    EXPECT_EQ(std::strtol(run.out.c_str() + number + 2, nullptr, 10), atLimit) << run.out;
    EXPECT_GT(atLimit, 1000) << "a case that clearly clips";
  }
}

// Starts the host with the build's API library and `arguments` in a child process, its
// standard output and error on `out` and `err` (thrown away where -1), with SIGHUP ignored
// (as under nohup) when `ignoreHangUp`; -1 when fork fails. Descriptors the caller keeps are
// to be close-on-exec, so that a pipe's read end is not held open by the host.
pid_t StartHost(const std::vector<std::string>& arguments, int out = -1, int err = -1, bool ignoreHangUp = false) {
  std::vector<std::string> words{HostPath(), "--runtime", apitest::BuildRuntimeDir() + "/Osmira4.so"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    if (ignoreHangUp) signal(SIGHUP, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// How the child ended (waitpid's status); -1 when it cannot be waited for.
int WaitFor(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return raw;
}

// Waits (at most a minute) until a temporary file in `folder` holds more than `bytes`
// bytes; its name, or "" when none came.
std::string WaitForPart(const std::string& folder, std::uintmax_t bytes) {
  std::error_code error;
  for (int i = 0; i < 6000; ++i) {
    for (const std::string& part : PartFiles(folder)) {
      if (std::filesystem::file_size(folder + "/" + part, error) > bytes && !error) return part;
    }
    usleep(10000);
  }
  return "";
}

// SIGINT, SIGTERM or SIGHUP (the terminal closed) during a render stops it: the temporary
// file is removed, no WAV file is written, and the host ends by the signal.
TEST_F(HostRender, AnInterruptedRenderRemovesItsTemporaryFile) {
  // Ten minutes of score: the render is still running when the signal comes.
  std::ofstream(score_) << "voice 0 1\nnote C4 0.5 [s a]\nrest 600000ms\nnote C4 0.5 [s a]\n";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string wav = dir_ / "long.wav";
    const pid_t child = StartHost({"render", score_, wav});
    ASSERT_GE(child, 0);
    // Wait until the render has written a good part of a second of audio.
    EXPECT_NE(WaitForPart(dir_.path(), 200000), "") << "the render did not start writing";
    kill(child, signal);
    const int raw = WaitFor(child);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
    EXPECT_EQ(PartFiles(dir_.path()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
}

// A render started with SIGHUP ignored (under nohup) is not stopped when the terminal closes:
// it writes its file and succeeds.
TEST_F(HostRender, ARenderUnderNohupOutlivesSIGHUP) {
  std::ofstream(score_) << "voice 0 1\nnote C4 0.5 [s a]\nrest 60000ms\nnote C4 0.5 [s a]\n";
  const std::string wav = dir_ / "nohup.wav";
  const pid_t child = StartHost({"render", score_, wav}, -1, -1, true);
  ASSERT_GE(child, 0);
  EXPECT_NE(WaitForPart(dir_.path(), 100000), "") << "the render did not start writing";
  kill(child, SIGHUP);
  const int raw = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  EXPECT_GT(Samples(wav).size(), 60u * 44100u);
  EXPECT_EQ(PartFiles(dir_.path()), std::vector<std::string>{});
}

// Renders of two scores to one output, side by side, each write a temporary file of their
// own: started together, both succeed, saying so, and the output is one of their files
// whole (they used to share one temporary name, and one failed or named the other's audio
// as its own). A render stopped by SIGTERM removes its own temporary file only: another
// render started into the same output meanwhile finishes and puts its file in place.
TEST_F(HostRender, RendersSideBySideToOneOutputKeepToTheirOwnFiles) {
  const std::string other = dir_ / "other.score";
  std::ofstream(other) << "voice 0 1\nnote G4 1 [m i]\nnote D4 2 [s a]\n";
  const std::string scores[2] = {score_, other};
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    const std::string wav = dir_ / ("alone" + std::to_string(i) + ".wav");
    ASSERT_EQ(RunHost("render " + scores[i] + " " + wav).status, 0);
    alone[i] = testsupport::ReadFile(wav);
  }
  ASSERT_NE(alone[0].size(), alone[1].size());
  const std::string folder = dir_ / "side";
  std::filesystem::create_directory(folder);
  const std::string out = folder + "/out.wav";
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    pid_t children[2];
    std::string reports[2];
    for (int i = 0; i < 2; ++i) {
      reports[i] = dir_ / ("report" + std::to_string(i));
      const int report = open(reports[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      children[i] = StartHost({"render", scores[i], out}, report, report);
      close(report);
    }
    for (int i = 0; i < 2; ++i) {
      const int raw = WaitFor(children[i]);
      const std::string said = testsupport::ReadFile(reports[i]);
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << "\n" << said;
      EXPECT_NE(said.find("Wrote " + out + ": "), std::string::npos) << said;
    }
    const std::string written = testsupport::ReadFile(out);
    EXPECT_TRUE(written == alone[0] || written == alone[1])
        << written.size() << " bytes; the renders alone wrote " << alone[0].size() << " and " << alone[1].size();
    EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
  }

  std::filesystem::remove(out);
  std::ofstream(other) << "voice 0 1\nnote C4 0.5 [s a]\nrest 600000ms\nnote C4 0.5 [s a]\n";
  const pid_t stopped = StartHost({"render", other, out});
  ASSERT_GE(stopped, 0);
  const std::string part = WaitForPart(folder, 100000);
  if (part.empty()) {
    kill(stopped, SIGKILL);
    WaitFor(stopped);
    FAIL() << "the render did not start writing";
  }
  const HostRun finished = RunHost("render " + score_ + " " + out);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(SameBytes(testsupport::ReadFile(out), alone[0]));
  EXPECT_EQ(PartFiles(folder), std::vector<std::string>{part}) << "the stopped render's file is its own";
  kill(stopped, SIGTERM);
  const int raw = WaitFor(stopped);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
  EXPECT_TRUE(SameBytes(testsupport::ReadFile(out), alone[0]));
  EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
}

// Reads `fd` until its end, or until `limit` bytes were read.
std::string ReadUpTo(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The host given its own standard output as the output, by each name of it: the stream
// holds the WAV file alone, and the report goes to standard error (it used to follow the
// WAV file). A reader that quits early is a write error, said once, exit 1 (the host used
// to be killed by SIGPIPE without a word). A deleted file as standard output is written
// (the host used to make a file named by its /proc link's text, "gone.wav (deleted)").
TEST_F(HostRender, StandardOutputHoldsTheWaveFileAlone) {
  const std::string plain = dir_ / "plain.wav";
  ASSERT_EQ(RunHost("render " + score_ + " " + plain).status, 0);
  const std::string wav = testsupport::ReadFile(plain);
  ASSERT_GT(wav.size(), 200000u) << "more than a pipe holds";
  const std::string folder = dir_ / "stdout";
  std::filesystem::create_directory(folder);
  const std::string errFile = dir_ / "stderr";
  enum class Reader { kPipe, kQuittingPipe, kDeletedFile };
  struct Case {
    const char* output;
    Reader reader;
  };
  for (const Case& c : {Case{"/dev/stdout", Reader::kPipe}, Case{"/proc/self/fd/1", Reader::kPipe},
                        Case{"/dev/fd/1", Reader::kQuittingPipe}, Case{"/dev/stdout", Reader::kDeletedFile}}) {
    SCOPED_TRACE(std::string(c.output) + (c.reader == Reader::kPipe           ? " into a pipe"
                                          : c.reader == Reader::kQuittingPipe ? " into a reader that quits"
                                                                              : " as a deleted file"));
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ends[2] = {-1, -1};  // the pipe's read and write ends, or the deleted file twice
    if (c.reader == Reader::kDeletedFile) {
      const std::string gone = folder + "/gone.wav";
      ends[0] = ends[1] = open(gone.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      unlink(gone.c_str());
    } else {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    }
    const pid_t child = StartHost({"render", score_, c.output}, ends[1], err);
    close(err);
    std::string got;
    if (c.reader != Reader::kDeletedFile) {
      close(ends[1]);
      // As `head -c 1000`: the reader quits after the first 1000 bytes.
      got = ReadUpTo(ends[0], c.reader == Reader::kQuittingPipe ? 1000 : SIZE_MAX);
      close(ends[0]);
    }
    const int raw = WaitFor(child);
    if (c.reader == Reader::kDeletedFile) {
      lseek(ends[0], 0, SEEK_SET);
      got = ReadUpTo(ends[0], SIZE_MAX);
      close(ends[0]);
    }
    const std::string said = testsupport::ReadFile(errFile);
    if (c.reader == Reader::kQuittingPipe) {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw << "\n" << said;
      EXPECT_TRUE(SameBytes(got, wav.substr(0, 1000)));
      const std::string failed = "osmira-host: writing /dev/fd/1 failed: Broken pipe\n";
      EXPECT_NE(said.find(failed), std::string::npos) << said;
      EXPECT_EQ(said.find("osmira-host:"), said.rfind("osmira-host:")) << "one message\n" << said;
    } else {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << "\n" << said;
      EXPECT_TRUE(SameBytes(got, wav));
      EXPECT_NE(said.find("Wrote " + std::string(c.output) + ": "), std::string::npos) << said;
      EXPECT_NE(said.find("Peak: "), std::string::npos) << said;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no file is made from a link's text";
  }
}

// Reads a FIFO on a thread of its own while the host writes it. The read end is open from
// the start, so the host's open does not wait; what was read is complete once a writer has
// come and gone, or empty when none came (a FIFO replaced by a file never gets one).
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    EXPECT_GE(fd_, 0) << path;
    thread_ = std::thread([this] {
      char buffer[65536];
      // Until a writer has connected and left, poll reports nothing on the read end.
      for (bool ended = false; !ended && fd_ >= 0;) {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) {
          ended = stop_;
          continue;
        }
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) bytes_.append(buffer, static_cast<std::size_t>(n));
        ended = n == 0 || (n < 0 && errno != EAGAIN);
      }
    });
  }
  // What was read, once the host has ended.
  std::string Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  ~FifoReader() {
    Finish();
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every kind of output a render can be given is written as a command-line tool that writes
// audio writes it, and no file is destroyed: a symbolic link's target is replaced (the link
// stays), a device or FIFO is written directly (its errors reported), a replaced file keeps
// its mode and owner, and the score itself or a folder is refused. No temporary file stays.
TEST_F(HostRender, EachKindOfOutputIsWrittenAndNoFileIsDestroyed) {
  const std::string plain = dir_ / "plain.wav";
  ASSERT_EQ(RunHost("render " + score_ + " " + plain).status, 0);
  const std::string wav = testsupport::ReadFile(plain);
  ASSERT_GT(wav.size(), 44u);
  const std::string scoreText = testsupport::ReadFile(score_);
  const bool root = geteuid() == 0;
  const dev_t nullDevice = StatOf("/dev/null").st_rdev, fullDevice = StatOf("/dev/full").st_rdev;
  std::unique_ptr<FifoReader> fifo;
  struct Case {
    const char* name;
    bool needsRoot;
    // Makes the output in the case's folder and returns the name given to the host.
    std::function<std::string(const std::string& folder)> make;
    int status;
    std::string said;  // a part of the standard error ("" for nothing to find)
    std::function<void(const std::string& folder)> check;
  };
  const std::vector<Case> cases = {
      {"a symbolic link", false,
       [](const std::string& f) {
         testsupport::WriteFile(f + "/target.wav", "old");
         std::filesystem::create_symlink("target.wav", f + "/link.wav");
         return f + "/link.wav";
       },
       0, "",
       [&](const std::string& f) {
         EXPECT_TRUE(S_ISLNK(StatOf(f + "/link.wav", false).st_mode));
         std::error_code error;
         EXPECT_EQ(std::filesystem::read_symlink(f + "/link.wav", error), "target.wav");
         EXPECT_TRUE(SameBytes(testsupport::ReadFile(f + "/target.wav"), wav));
       }},
      {"a symbolic link to a file not made yet", false,
       [](const std::string& f) {
         std::filesystem::create_symlink("new.wav", f + "/link.wav");
         return f + "/link.wav";
       },
       0, "",
       [&](const std::string& f) {
         EXPECT_TRUE(S_ISLNK(StatOf(f + "/link.wav", false).st_mode));
         EXPECT_TRUE(SameBytes(testsupport::ReadFile(f + "/new.wav"), wav));
       }},
      {"the score under another name", false,
       [&](const std::string& f) {
         std::filesystem::create_hard_link(score_, f + "/score.wav");
         return f + "/score.wav";
       },
       1, "it is the score " + score_ + " itself",
       [&](const std::string& f) {
         EXPECT_EQ(testsupport::ReadFile(score_), scoreText);
         EXPECT_EQ(testsupport::ReadFile(f + "/score.wav"), scoreText);
       }},
      {"the score itself", false, [&](const std::string&) { return score_; }, 1, "itself",
       [&](const std::string&) { EXPECT_EQ(testsupport::ReadFile(score_), scoreText); }},
      {"a folder", false,
       [](const std::string& f) {
         std::filesystem::create_directory(f + "/out.wav");
         return f + "/out.wav";
       },
       1, "it is a folder",
       [](const std::string& f) { EXPECT_TRUE(std::filesystem::is_empty(f + "/out.wav")); }},
      // The render's temporary file has a name of its own, made new: what someone put in
      // the folder (a link to another file, a file another render writes or left) is
      // neither written through nor removed.
      {"a link put at a temporary name", false,
       [](const std::string& f) {
         testsupport::WriteFile(f + "/victim.txt", "keep");
         std::filesystem::create_symlink("victim.txt", f + "/out.wav.part");
         return f + "/out.wav";
       },
       0, "",
       [&](const std::string& f) {
         EXPECT_EQ(testsupport::ReadFile(f + "/victim.txt"), "keep");
         EXPECT_TRUE(SameBytes(testsupport::ReadFile(f + "/out.wav"), wav));
         EXPECT_TRUE(S_ISLNK(StatOf(f + "/out.wav.part", false).st_mode));
         std::filesystem::remove(f + "/out.wav.part");
       }},
      {"a temporary file another render left", false,
       [](const std::string& f) {
         testsupport::WriteFile(f + "/out.wav.part", "stale");
         testsupport::WriteFile(f + "/out.wav.Ab3dE9.part", "another");
         return f + "/out.wav";
       },
       0, "",
       [&](const std::string& f) {
         EXPECT_TRUE(SameBytes(testsupport::ReadFile(f + "/out.wav"), wav));
         EXPECT_EQ(testsupport::ReadFile(f + "/out.wav.part"), "stale");
         EXPECT_EQ(testsupport::ReadFile(f + "/out.wav.Ab3dE9.part"), "another");
         std::filesystem::remove(f + "/out.wav.part");
         std::filesystem::remove(f + "/out.wav.Ab3dE9.part");
       }},
      {"a FIFO", false,
       [&](const std::string& f) {
         EXPECT_EQ(mkfifo((f + "/fifo").c_str(), 0600), 0);
         fifo = std::make_unique<FifoReader>(f + "/fifo");
         return f + "/fifo";
       },
       0, "",
       [&](const std::string& f) {
         // The whole file, its header holding the sizes, as a regular output gets it.
         EXPECT_TRUE(SameBytes(fifo->Finish(), wav));
         EXPECT_TRUE(S_ISFIFO(StatOf(f + "/fifo").st_mode));
       }},
      {"a device like /dev/null", true,
       [&](const std::string& f) {
         EXPECT_EQ(mknod((f + "/null").c_str(), S_IFCHR | 0666, nullDevice), 0);
         return f + "/null";
       },
       0, "",
       [&](const std::string& f) {
         const struct stat st = StatOf(f + "/null");
         EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == nullDevice);
       }},
      {"a device like /dev/full", true,
       [&](const std::string& f) {
         EXPECT_EQ(mknod((f + "/full").c_str(), S_IFCHR | 0666, fullDevice), 0);
         return f + "/full";
       },
       1, "full failed: No space left on device",
       [&](const std::string& f) {
         const struct stat st = StatOf(f + "/full");
         EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == fullDevice);
       }},
      // Root may write any file, as with cp; the file it replaces keeps its owner and mode.
      {"a read-only file of another owner", true,
       [](const std::string& f) {
         testsupport::WriteFile(f + "/theirs.wav", "old");
         EXPECT_EQ(chown((f + "/theirs.wav").c_str(), 65534, 65534), 0);
         EXPECT_EQ(chmod((f + "/theirs.wav").c_str(), 0440), 0);
         return f + "/theirs.wav";
       },
       0, "",
       [&](const std::string& f) {
         const struct stat st = StatOf(f + "/theirs.wav");
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_gid, 65534u);
         EXPECT_EQ(st.st_mode & 07777, 0440u);
         EXPECT_TRUE(SameBytes(testsupport::ReadFile(f + "/theirs.wav"), wav));
       }},
  };
  std::string skipped;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      continue;
    }
    const std::string folder = dir_ / ("case" + std::to_string(i));
    std::filesystem::create_directory(folder);
    const std::string output = c.make(folder);
    const HostRun run = RunHost("render " + score_ + " '" + output + "'");
    EXPECT_EQ(run.status, c.status) << run.err;
    if (!c.said.empty()) {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out.find("Wrote") != std::string::npos, c.status == 0) << run.out;
    c.check(folder);
    EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
    EXPECT_EQ(PartFiles(dir_.path()), std::vector<std::string>{});
  }
  if (!skipped.empty()) GTEST_SKIP() << "not root (mknod and chown need root): " << skipped << " not tried";
}

// Opens `path` and the folders above it inside the temporary folder to other users (read
// and search), so that the host run as another user can read the installation.
void OpenToOthers(const std::string& path) {
  const std::string temp = std::filesystem::temp_directory_path().string() + "/";
  for (std::filesystem::path p = path; p.string().rfind(temp, 0) == 0; p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(p.c_str(), (st.st_mode & 07777) | 0055);
  }
}

// Runs `host` with `runtime` as the user and group 65534 (nobody) with `arguments`, the
// environment changed by `env`; needs root.
HostRun RunHostAsNobody(const std::string& host, const std::string& runtime, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& env) {
  testsupport::TempDir scratch;
  const std::string outFile = scratch / "stdout", errFile = scratch / "stderr";
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{host, "--runtime", runtime};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The environment: this process's, with each of `env` in place of its own name.
  std::vector<std::string> variables = env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    for (const std::string& n : env) replaced = replaced || v.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
    if (!replaced) variables.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  HostRun run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child) run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = testsupport::ReadFile(outFile);
  run.err = testsupport::ReadFile(errFile);
  return run;
}

// A file the user may not write is not replaced, even in a folder the user may write: a
// root-owned mode-444 file survives another user's render, which says why it wrote nothing.
// Rendering in a file of its own in the same folder shows that the user's render works.
TEST_F(HostRender, AFileTheUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "running the host as another user needs root";
  // The installation readable by the other user, with a registry and data folder of its own.
  for (const std::string& path : {install_->Runtime(), install_->Voices(), score_}) OpenToOthers(path);
  const char* registry = std::getenv("OSMIRA_REGISTRY_DIR");
  ASSERT_NE(registry, nullptr);
  const std::string own = dir_ / "nobody";
  std::filesystem::create_directories(own + "/registry");
  std::filesystem::copy_file(std::string(registry) + "/machine.reg", own + "/registry/machine.reg");
  const std::string shared = dir_ / "shared";
  std::filesystem::create_directory(shared);
  for (const std::string& folder : {own, own + "/registry", shared}) chmod(folder.c_str(), 0777);
  chmod((own + "/registry/machine.reg").c_str(), 0644);
  // The host and the API library copied beside the installation: the build tree may lie in
  // a folder the other user cannot enter.
  const std::string host = own + "/osmira-host", runtime = install_->Runtime() + "/Osmira4.so";
  std::filesystem::copy_file(HostPath(), host);
  std::filesystem::copy_file(apitest::BuildRuntimeDir() + "/Osmira4.so", runtime,
                             std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> env{"OSMIRA_REGISTRY_DIR=" + own + "/registry", "HOME=" + own,
                                     "XDG_DATA_HOME=" + own + "/data", "XDG_CONFIG_HOME=" + own + "/config"};
  const std::string kept = shared + "/prot.wav";
  testsupport::WriteFile(kept, "precious");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);

  const HostRun refused = RunHostAsNobody(host, runtime, {"render", score_, kept}, env);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("cannot replace " + kept + ": Permission denied"), std::string::npos) << refused.err;
  EXPECT_TRUE(testsupport::ReadFile(kept) == "precious") << "replaced";
  const struct stat st = StatOf(kept);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(PartFiles(shared), std::vector<std::string>{});

  const HostRun ownRender = RunHostAsNobody(host, runtime, {"render", score_, shared + "/mine.wav"}, env);
  EXPECT_EQ(ownRender.status, 0) << ownRender.err;
  EXPECT_EQ(StatOf(shared + "/mine.wav").st_uid, 65534u);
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

// The manager lists a library by its files' extensions without regard to case, and the
// engine finds each file by the same rule: the synthetic singer with its files renamed in
// upper case, or with only one of them in upper case, sings the same WAV.
TEST_F(HostRender, MixedCaseLibraryFilesAreSung) {
  const std::string lower = dir_ / "lower.wav";
  const HostRun before = RunHost("render " + score_ + " " + lower);
  ASSERT_EQ(before.status, 0) << before.err;
  const std::string folder = install_->Runtime() + "/voices/SYNTH1/";
  struct Case {
    const char* index;
    const char* data;
  };
  std::string index = "voice.ddi", data = "voice.ddb";
  for (const Case& c : {Case{"voice.DDI", "voice.DDB"}, Case{"VOICE.DDI", "voice.ddb"}, Case{"voice.ddi", "VOICE.DDB"}}) {
    SCOPED_TRACE(std::string(c.index) + " beside " + c.data);
    std::filesystem::rename(folder + index, folder + c.index);
    std::filesystem::rename(folder + data, folder + c.data);
    index = c.index;
    data = c.data;
    ASSERT_NE(RunHost("list").out.find("0/1   Synthetic"), std::string::npos);
    const std::string wav = dir_ / "mixed.wav";
    const HostRun after = RunHost("render " + score_ + " " + wav);
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.err.find("SYNTH1"), std::string::npos) << after.err;
    EXPECT_GT(Peak(Samples(wav)), 0);
    EXPECT_TRUE(SameBytes(testsupport::ReadFile(wav), testsupport::ReadFile(lower)));
  }
}

}  // namespace
}  // namespace integration
