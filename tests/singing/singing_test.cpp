// "ka sa mi" on C4, D4, E4 (500 ms each), once with 0.5 s gaps and once legato, written by
// ScoreWriter and sung by the runtime:
// - in process (an engine instance with its score sequencer), the timeline's units in frame
//   order, each playing frames inside its recording;
// - through the engine library's exports (loaded with dlopen, as the API loads it), the
//   export values and the audio at 44.1, 48 and 96 kHz, measured here with estimators of
//   the test's own (autocorrelation fundamental, DFT centroid, RMS level).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "fake_dbm.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"
#include "support/allocation_counter.h"
#include "support/score_writer.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"

namespace {

using testsupport::ScoreNote;
using testsupport::ScoreWriter;

constexpr double kPi = 3.14159265358979323846;
const std::string kLibrary = std::string(OSMIRA_RUNTIME_DIR) + "/cx_ZAD4.so";
constexpr std::int32_t kTail = 120;  // steps rendered after the last note

struct Score {
  ScoreWriter writer;
  std::vector<std::int32_t> starts, ends;
  std::vector<double> hz;
  std::vector<float> cents;
};

// "ka sa mi", each 500 ms, the first at 0.5 s; `gapMs` between the notes.
std::unique_ptr<Score> KaSaMi(double gapMs) {
  auto s = std::make_unique<Score>();
  const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}};
  const int numbers[3] = {60, 62, 64};
  double t = 500.0;
  for (int i = 0; i < 3; ++i) {
    ScoreNote n;
    n.startFrame = ScoreWriter::MsToFrame(t);
    n.lengthFrames = ScoreWriter::MsToFrame(t + 500.0) - n.startFrame;
    n.noteNumber = numbers[i];
    n.velocity = 64;
    n.phonemes = syllables[static_cast<std::size_t>(i)];
    EXPECT_TRUE(s->writer.AddNote(n));
    s->starts.push_back(n.startFrame);
    s->ends.push_back(n.startFrame + n.lengthFrames);
    s->cents.push_back(static_cast<float>((numbers[i] - 69) * 100));
    s->hz.push_back(440.0 * std::pow(2.0, (numbers[i] - 69) / 12.0));
    t += 500.0 + gapMs;
  }
  return s;
}

// The engine library through its exports, with the synthetic singer as UVoice 0/0.
class EngineLibrary {
 public:
  EngineLibrary() {
    enginetest::AddSyntheticLibraries(dbm_);
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    Bind(initialize_, "DOZInitialize");
    Bind(getVersion_, "DOZGetVersion");
    Bind(create_, "DOZCreate");
    Bind(delete_, "DOZDelete");
    Bind(setStatic_, "DOZSetStaticSetting");
    Bind(start_, "DOZStart");
    Bind(step_, "DOZDoStepSynthesis");
    Bind(export_, "DOZDoExportScore");
    Bind(setTable_, "DOZSetUVoiceTable");
    Bind(terminate_, "DOZTerminate");
    EXPECT_EQ(initialize_(&dbm_), 0);
    std::uint8_t v[4] = {};
    const double check = osmira::startup::kEngineCheckValue;
    EXPECT_EQ(getVersion_(&v[0], &v[1], &v[2], &v[3], &check), 0);
    UVoiceTableEntry row = enginetest::HostRow(0, 0, "SYNTH1");
    for (std::int32_t& p : row.parameters) p = 0;  // a neutral voice
    const DSEUVoiceTable table{1, &row};
    EXPECT_EQ(setTable_(osmira::startup::kEngineAccessValue, &table), 0);
  }
  ~EngineLibrary() {
    if (handle_ == nullptr) return;
    terminate_();
    dlclose(handle_);
  }

  // A started instance at `rate`; -1 on failure.
  int Running(std::uint32_t rate) {
    const int slot = create_(osmira::startup::kEngineAccessValue);
    if (slot < 0) return -1;
    const DOZStaticSetting s{rate, 256, "", 0, 1, 1, nullptr};
    if (setStatic_(slot, &s) != 0 || start_(slot) != 0) return -1;
    return slot;
  }

  // The whole score's audio at `rate`, the samples each step delivered and the
  // malloc-family calls each step made.
  std::vector<std::int16_t> Render(Score& score, std::uint32_t rate, std::vector<std::int32_t>* perStep = nullptr,
                                   std::vector<std::uint64_t>* allocationsPerStep = nullptr) {
    std::vector<std::int16_t> audio;
    const int slot = Running(rate);
    EXPECT_GE(slot, 0);
    if (slot < 0) return audio;
    std::vector<std::int16_t> buffer(4096);
    const std::int32_t steps = score.writer.EndFrame() + kTail;
    for (std::int32_t step = 0; step < steps; ++step) {
      const DOZEventBlock block = score.writer.BlockForStep(step);
      // The capacity a host gives: exactly one frame at 44.1 kHz, room for one converted
      // frame otherwise.
      DOZOutputBuffer out{rate == 44100 ? 256 : static_cast<std::int32_t>(buffer.size()), buffer.data()};
      const std::uint64_t before = testsupport::ProcessAllocations();
      EXPECT_EQ(step_(slot, &block, &out), 0);
      if (allocationsPerStep) allocationsPerStep->push_back(testsupport::ProcessAllocations() - before);
      audio.insert(audio.end(), buffer.begin(), buffer.begin() + out.count);
      if (perStep) perStep->push_back(out.count);
    }
    const DOZEventBlock end{-1, nullptr};
    DOZOutputBuffer out{static_cast<std::int32_t>(buffer.size()), buffer.data()};
    EXPECT_EQ(step_(slot, &end, &out), 0);
    audio.insert(audio.end(), buffer.begin(), buffer.begin() + out.count);
    delete_(slot);
    return audio;
  }

  // The export values of every step.
  std::vector<DOZExportValues> Export(Score& score) {
    std::vector<DOZExportValues> values;
    const int slot = Running(44100);
    EXPECT_GE(slot, 0);
    if (slot < 0) return values;
    const std::int32_t steps = score.writer.EndFrame() + kTail;
    for (std::int32_t step = 0; step < steps; ++step) {
      const DOZEventBlock block = score.writer.BlockForStep(step);
      DOZExportValues v{};
      EXPECT_EQ(export_(slot, &block, &v), 0);
      values.push_back(v);
    }
    delete_(slot);
    return values;
  }

 private:
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle_, name));
    if (f == nullptr) ADD_FAILURE() << "missing export " << name;
  }
  enginetest::FakeDBM dbm_;
  void* handle_ = nullptr;
  PFN_DOZInitialize initialize_ = nullptr;
  PFN_DOZGetVersion getVersion_ = nullptr;
  PFN_DOZCreate create_ = nullptr;
  PFN_DOZDelete delete_ = nullptr;
  PFN_DOZSetStaticSetting setStatic_ = nullptr;
  PFN_DOZStart start_ = nullptr;
  PFN_DOZDoStepSynthesis step_ = nullptr;
  PFN_DOZDoExportScore export_ = nullptr;
  PFN_DOZSetUVoiceTable setTable_ = nullptr;
  PFN_DOZTerminate terminate_ = nullptr;
};

// --- Estimators --------------------------------------------------------------------------

double Rms(const std::vector<std::int16_t>& x, std::size_t a, std::size_t b) {
  b = std::min(b, x.size());
  if (b <= a) return 0.0;
  double s = 0.0;
  for (std::size_t i = a; i < b; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(b - a)) / 32768.0;
}

// Fundamental by normalised autocorrelation: the first lag whose correlation comes within
// 90 % of the best one between 60 and 1000 Hz, refined by a parabola.
double Fundamental(const std::vector<std::int16_t>& x, std::size_t a, std::size_t b, double rate) {
  b = std::min(b, x.size());
  const auto minLag = static_cast<std::size_t>(rate / 1000.0);
  const auto maxLag = static_cast<std::size_t>(rate / 60.0);
  if (b <= a + 2 * maxLag) return 0.0;
  const std::size_t n = b - a - maxLag;
  std::vector<double> r(maxLag + 2, 0.0);
  for (std::size_t lag = minLag; lag <= maxLag + 1; ++lag) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double p = x[a + i], q = x[a + i + lag];
      s += p * q;
      e0 += p * p;
      e1 += q * q;
    }
    r[lag] = e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
  }
  double best = 0.0;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  std::size_t lag = minLag;
  for (; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) break;
  }
  const double y0 = r[lag - 1], y1 = r[lag], y2 = r[lag + 1];
  const double d = y0 - 2 * y1 + y2;
  const double shift = d != 0.0 ? 0.5 * (y0 - y2) / d : 0.0;
  return rate / (double(lag) + shift);
}

// Spectral centroid (Hz) of a Hann-windowed stretch, by a direct DFT.
double Centroid(const std::vector<std::int16_t>& x, std::size_t a, std::size_t n, double rate) {
  if (a + n > x.size()) return 0.0;
  double num = 0.0, den = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
      const double ph = 2 * kPi * double(k) * double(i) / double(n);
      re += w * x[a + i] * std::cos(ph);
      im -= w * x[a + i] * std::sin(ph);
    }
    const double p = re * re + im * im;
    num += p * (double(k) * rate / double(n));
    den += p;
  }
  return den > 0 ? num / den : 0.0;
}

// --- The timeline of an in-process run ----------------------------------------------------

struct Unit {
  std::int32_t start, end, boundary;
  std::string what;  // "" silence, "a", "k a"
};

std::vector<Unit> RenderTimeline(Score& score) {
  enginetest::EngineRig rig;
  DOZSlotOutput out{};
  const std::int32_t steps = score.writer.EndFrame() + kTail;
  for (std::int32_t step = 0; step < steps; ++step) {
    rig.engine().StepSynthesis(score.writer.BlockForStep(step), &out);
  }
  std::vector<Unit> units;
  const CSynTimeline& t = rig.timeline();
  const char* names[] = {"Sil", "a", "i", "k", "s", "m"};
  auto name = [&](std::int32_t i) { return i >= 0 && i < 6 ? std::string(names[i]) : std::string("?"); };
  for (std::int32_t i = 0; i < t.notes().count(); ++i) {
    const SynTimelineNote& n = t.notes().At(i);
    Unit u{n.startFrame, n.endFrame, n.startFrame + n.leftSegmentFrames, ""};
    if (!n.HasNoUnit()) {
      u.what = n.secondPhoneme == SynTimelineNote::kNoPhoneme ? name(n.firstPhoneme)
                                                              : name(n.firstPhoneme) + " " + name(n.secondPhoneme);
      // Every frame of a transition plays a frame of its recording (stationary units are
      // positioned by the frame step as they play).
      for (std::int32_t f = n.startFrame; n.secondPhoneme != SynTimelineNote::kNoPhoneme && f < n.endFrame; ++f) {
        const float p = rig.timeline().GetFrame(f).unitPosition;
        EXPECT_GE(p, 0.0f) << u.what << " frame " << f;
        EXPECT_LT(p, static_cast<float>(n.unitRecord.part->frameCount)) << u.what << " frame " << f;
      }
    }
    if (!units.empty() && u.what.empty() && units.back().what.empty()) {
      units.back().end = u.end;
      continue;
    }
    if (!units.empty() && !u.what.empty() && u.what == units.back().what && u.what.find(' ') == std::string::npos) {
      units.back().end = u.end;  // stationary pieces of one vowel
      continue;
    }
    units.push_back(u);
  }
  return units;
}

std::vector<std::string> Names(const std::vector<Unit>& units) {
  std::vector<std::string> out;
  for (const Unit& u : units) out.push_back(u.what.empty() ? "-" : u.what);
  return out;
}

class Singing : public ::testing::Test {
 protected:
  testsupport::TempRegistry registry_;
};

TEST_F(Singing, TimelineInFrameOrder) {
  auto gapped = KaSaMi(500.0);
  const std::vector<Unit> units = RenderTimeline(*gapped);
  const std::vector<std::string> names = Names(units);
  ASSERT_GE(names.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 11),
            (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil", "-", "Sil s", "s a", "a", "a Sil", "-"}));
  EXPECT_EQ(names.back(), "-");
  EXPECT_NE(std::find(names.begin(), names.end(), "i"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "i Sil"), names.end());
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_EQ(units[i].start, units[i - 1].end);
  // Onsets before the note (at most 68 frames), vowels inside it, releases after its end.
  EXPECT_LT(units[1].boundary, gapped->starts[0]);
  EXPECT_GE(units[1].boundary, gapped->starts[0] - 68);
  EXPECT_GE(units[4].end, gapped->ends[0]);
  EXPECT_LE(units[4].start, gapped->ends[0]);

  auto legato = KaSaMi(0.0);
  const std::vector<std::string> tied = Names(RenderTimeline(*legato));
  ASSERT_GE(tied.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(tied.begin(), tied.begin() + 4),
            (std::vector<std::string>{"-", "Sil k", "k a", "a"}));
  EXPECT_EQ(std::count(tied.begin(), tied.end(), "s a"), 1);
  EXPECT_EQ(tied.back(), "-");
}

TEST_F(Singing, ExportValuesGiveTheScorePitch) {
  EngineLibrary engine;
  for (double gap : {500.0, 0.0}) {
    SCOPED_TRACE(gap);
    auto score = KaSaMi(gap);
    const std::vector<Unit> units = RenderTimeline(*score);
    const std::vector<DOZExportValues> v = engine.Export(*score);
    ASSERT_EQ(v.size(), std::size_t(score->writer.EndFrame() + kTail));
    for (int i = 0; i < 3; ++i) {
      for (std::int32_t f = score->starts[i] + 5; f < score->ends[i] - 5; ++f) {
        EXPECT_EQ(v[f].values[0], score->cents[i]) << "note " << i << " frame " << f;
      }
    }
    // Before the first onset and after the last release: no voice.
    for (std::int32_t f = 0; f < score->starts[0] - 70; ++f) EXPECT_EQ(v[f].values[0], -FLT_MAX) << f;
    for (std::int32_t f = score->ends[2] + 60; f < std::int32_t(v.size()); ++f) {
      EXPECT_EQ(v[f].values[0], -FLT_MAX) << f;
    }
    // Every frame of the timeline's silence between the notes: no voice.
    if (gap > 0) {
      int silent = 0;
      for (const Unit& u : units) {
        if (!u.what.empty() || u.start < score->starts[0] || u.start > score->ends[2]) continue;
        for (std::int32_t f = u.start; f < u.end; ++f, ++silent) EXPECT_EQ(v[f].values[0], -FLT_MAX) << f;
      }
      EXPECT_GE(silent, 20);
    }
  }
}

TEST_F(Singing, AudioAtEachRate) {
  EngineLibrary engine;
  for (double gap : {500.0, 0.0}) {
  auto score = KaSaMi(gap);
  const std::vector<Unit> units = RenderTimeline(*score);
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz, gap " << gap);
    std::vector<std::int32_t> perStep;
    const std::vector<std::int16_t> audio = engine.Render(*score, rate, &perStep);
    const double scale = 256.0 * rate / 44100.0;  // samples per frame
    auto at = [&](std::int32_t frame) { return static_cast<std::size_t>(std::max(0.0, frame * scale)); };
    // Samples per step: 256 at 44.1 kHz; the converter delivers blocks of about 480 and 960
    // samples (10 ms) at 48 and 96 kHz, on average one frame's worth.
    const double block = rate == 44100 ? 256.0 : rate / 100.0;
    double total = 0.0;
    for (std::size_t s = 0; s < perStep.size(); ++s) {
      total += perStep[s];
      if (perStep[s] != 0 || rate == 44100) EXPECT_NEAR(perStep[s], block, 2.0) << s;
    }
    EXPECT_NEAR(total / double(perStep.size()), scale, 0.02 * scale);
    // Near-silence before the first onset and in the silence between the notes.
    for (const Unit& u : units) {
      if (!u.what.empty() || u.end - u.start < 16) continue;
      EXPECT_LT(Rms(audio, at(u.start + 6), at(u.end - 6)), 0.003) << "silence " << u.start << ".." << u.end;
    }
    // Each vowel's fundamental, over the middle of its held vowel inside the note.
    int measured = 0;
    for (int i = 0; i < 3; ++i) {
      std::int32_t a = 0, b = 0;
      for (const Unit& u : units) {
        if (u.what != "a" && u.what != "i") continue;
        const std::int32_t lo = std::max(u.start, score->starts[i]), hi = std::min(u.end, score->ends[i]);
        if (hi - lo > b - a) a = lo, b = hi;
      }
      // The synthetic singer has no [a s], [a m] or [m i] recordings: sung legato, those
      // joins fall back to a release and a new onset inside the note, which can leave a
      // vowel too short to measure. Apart from the gapped score, such notes are skipped.
      if (gap > 0) ASSERT_GE(b - a, 30) << "note " << i << " holds its vowel";
      if (b - a < 30) continue;
      ++measured;
      const std::int32_t mid = (a + b) / 2, half = std::min(20, (b - a) / 2 - 3);
      const double f0 = Fundamental(audio, at(mid - half), at(mid + half), rate);
      EXPECT_NEAR(f0, score->hz[i], 0.02 * score->hz[i]) << "note " << i;
    }
    EXPECT_GE(measured, gap > 0 ? 3 : 1);
    // The "s" frames: a centroid above 4 kHz.
    for (const Unit& u : units) {
      if (u.what != "Sil s") continue;
      const std::int32_t from = u.boundary + 1;
      const std::int32_t to = std::max(from + 4, u.end);
      const auto n = static_cast<std::size_t>(std::min<std::int32_t>(to - from, 8) * scale) & ~std::size_t{1};
      EXPECT_GT(Centroid(audio, at(from), n, rate), 4000.0);
    }
  }
  }
}

// Steps (one engine frame of output, 256 samples at 44.1 kHz) whose peak is above 1,500 and
// more than four times the loudest of the three steps on either side (the neighbouring step
// left out): clicks.
std::vector<std::size_t> Pops(const std::vector<std::int16_t>& audio, std::uint32_t rate) {
  const auto step = static_cast<std::size_t>(std::lround(256.0 * rate / 44100.0));
  std::vector<int> peaks;
  for (std::size_t a = 0; a + step <= audio.size(); a += step) {
    int p = 0;
    for (std::size_t i = a; i < a + step; ++i) p = std::max(p, std::abs(static_cast<int>(audio[i])));
    peaks.push_back(p);
  }
  std::vector<std::size_t> pops;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    int around = -1;
    for (long d : {-4L, -3L, -2L, 2L, 3L, 4L}) {
      const long j = static_cast<long>(i) + d;
      if (j >= 0 && j < static_cast<long>(peaks.size())) around = std::max(around, peaks[static_cast<std::size_t>(j)]);
    }
    if (peaks[i] > 1500 && around >= 0 && peaks[i] > 4 * around) pops.push_back(i);
  }
  return pops;
}

// "m a" onsets at low pitches, after a vowel and after a rest, sung through the exports: no
// step of the audio is a click (the example score's last two notes among them).
TEST_F(Singing, MaOnsetsHaveNoPops) {
  EngineLibrary engine;
  struct Case {
    std::vector<std::string> before;  // empty: a rest before "m a"
    int beforeNumber;
    int number;
    double beforeMs, ms;
    std::uint32_t rate;
  };
  const double beat = 600.0;  // tempo 100
  std::vector<Case> cases{{{"a"}, 62, 60, beat, 2 * beat, 44100}};  // D4 "a", C4 "m a"
  for (int number : {55, 58, 60}) {
    cases.push_back({{"a"}, number + 2, number, 400.0, 600.0, 44100});
    cases.push_back({{"i"}, number + 2, number, 400.0, 600.0, 44100});
    cases.push_back({{}, 0, number, 0.0, 600.0, 44100});
  }
  cases.push_back({{"a"}, 57, 55, 400.0, 600.0, 48000});
  cases.push_back({{"i"}, 60, 58, 400.0, 600.0, 96000});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.before.empty() ? "rest" : c.before[0]) << " then m a at " << c.number
                                    << ", " << c.rate << " Hz");
    Score score;
    double t = 300.0;
    if (!c.before.empty()) {
      ScoreNote n;
      n.startFrame = ScoreWriter::MsToFrame(t);
      n.lengthFrames = ScoreWriter::MsToFrame(t + c.beforeMs) - n.startFrame;
      n.noteNumber = c.beforeNumber;
      n.phonemes = c.before;
      ASSERT_TRUE(score.writer.AddNote(n));
      t += c.beforeMs;
    }
    ScoreNote n;
    n.startFrame = ScoreWriter::MsToFrame(t);
    n.lengthFrames = ScoreWriter::MsToFrame(t + c.ms) - n.startFrame;
    n.noteNumber = c.number;
    n.phonemes = {"m", "a"};
    ASSERT_TRUE(score.writer.AddNote(n));
    const std::vector<std::int16_t> audio = engine.Render(score, c.rate);
    ASSERT_GT(Rms(audio, 0, audio.size()), 0.005);  // it sings
    EXPECT_EQ(Pops(audio, c.rate), std::vector<std::size_t>{});
  }
}

// Once an instance has sung a phrase twice, singing it again allocates nothing in any step:
// the notes' boundary frames and envelopes pass from note to note, and unit names and work
// plans keep their storage (counted over the whole malloc family: engine, sequencer, rate
// converter).
TEST_F(Singing, RepeatedPhraseAllocatesNothingOnceWarm) {
  EngineLibrary engine;
  constexpr int kPasses = 6, kWarmPasses = 2;
  Score score;
  const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}};
  double t = 300.0;
  std::int32_t warmEnd = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (pass == kWarmPasses) warmEnd = ScoreWriter::MsToFrame(t);
    for (int i = 0; i < 3; ++i) {
      ScoreNote n;
      n.startFrame = ScoreWriter::MsToFrame(t);
      n.lengthFrames = ScoreWriter::MsToFrame(t + 400.0) - n.startFrame;
      n.noteNumber = 60 + 2 * i;
      n.phonemes = syllables[static_cast<std::size_t>(i)];
      ASSERT_TRUE(score.writer.AddNote(n));
      t += 500.0;
    }
  }
  for (std::uint32_t rate : {44100u, 96000u}) {
    std::vector<std::uint64_t> allocations;
    const std::vector<std::int16_t> audio = engine.Render(score, rate, nullptr, &allocations);
    ASSERT_GT(allocations.size(), static_cast<std::size_t>(warmEnd));
    EXPECT_GT(Rms(audio, 0, audio.size()), 0.001) << "the phrase is sung";
    std::uint64_t late = 0;
    for (std::size_t k = static_cast<std::size_t>(warmEnd); k < allocations.size(); ++k) late += allocations[k];
    EXPECT_EQ(late, 0u) << rate << " Hz";
  }
}

TEST_F(Singing, SameEventsSameBytes) {
  EngineLibrary engine;
  auto a = KaSaMi(0.0);
  auto b = KaSaMi(0.0);
  for (std::uint32_t rate : {44100u, 48000u}) {
    const std::vector<std::int16_t> x = engine.Render(*a, rate);
    const std::vector<std::int16_t> y = engine.Render(*b, rate);
    ASSERT_FALSE(x.empty());
    EXPECT_TRUE(x == y) << rate;
    EXPECT_GT(Rms(x, 0, x.size()), 0.001) << "the score is sung";
  }
}

}  // namespace
