// "ka sa mi" on C4, D4, E4 (500 ms each), once with 0.5 s gaps and once legato, written by
// ScoreWriter and sung by the runtime:
// - in process (an engine instance with its score sequencer), the timeline's units in frame
//   order, each playing frames inside its recording;
// - through the engine library's exports (loaded with dlopen, as the API loads it), the
//   export values and the audio at 44.1, 48 and 96 kHz, measured here with estimators of
//   the test's own (autocorrelation fundamental, DFT centroid, RMS level).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "fake_dbm.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"
#include "platform/wide.h"
#include "support/allocation_counter.h"
#include "score_writer/score_writer.h"
#include "support/temp_dir.h"
#include "synthetic_voice.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"

namespace {

using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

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

// The engine library through its exports, with the synthetic singer as UVoice 0/0: the
// builder's files, or copies in `folder` whose data files the manager names `voiceData` and
// `expressionData`.
class EngineLibrary {
 public:
  explicit EngineLibrary(const std::string& folder = "", const std::string& voiceData = "voice.ddb",
                         const std::string& expressionData = "exp.ddb") {
    if (folder.empty()) {
      enginetest::AddSyntheticLibraries(dbm_);
    } else {
      dbm_.AddVoiceLibrary("SYNTH1", folder + "/" + voiceData);
      dbm_.SetExpressionLibrary(folder + "/" + expressionData, {{0, "Normal"}});
    }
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

  // The static setting of a new instance at 44.1 kHz (0 when accepted).
  int Configure() {
    const int slot = create_(osmira::startup::kEngineAccessValue);
    if (slot < 0) return slot;
    const DOZStaticSetting s{44100, 256, "", 0, 1, 1, nullptr};
    const int result = setStatic_(slot, &s);
    delete_(slot);
    return result;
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
// 90 % of the best one between `lowHz` and 1000 Hz, refined by a parabola.
double Fundamental(const std::vector<std::int16_t>& x, std::size_t a, std::size_t b, double rate,
                   double lowHz = 60.0) {
  b = std::min(b, x.size());
  const auto minLag = static_cast<std::size_t>(rate / 1000.0);
  const auto maxLag = static_cast<std::size_t>(rate / lowHz);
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

// --- Vibrato ------------------------------------------------------------------------------

constexpr double kFrameSeconds = 256.0 / 44100.0;

// The protocol's 7-bit curve value: round(x / 127 x 127.5) / 128.
double Val7(int x) { return std::round(x / 127.0 * 127.5) / 128.0; }

// One F0 value a 10 ms hop, in cents re `hz`, over frames [from, to) of 44.1 kHz audio:
// the fundamental (150..1000 Hz) of the 20 ms around each hop.
struct Track {
  std::vector<double> seconds, cents;
};
Track PitchTrack(const std::vector<std::int16_t>& audio, std::int32_t from, std::int32_t to, double hz) {
  Track t;
  for (std::size_t c = static_cast<std::size_t>(from) * 256; c + 441 <= static_cast<std::size_t>(to) * 256; c += 441) {
    const double f0 = Fundamental(audio, c - 441, c + 441, 44100.0, 150.0);
    if (f0 <= 0.0) continue;
    t.seconds.push_back(static_cast<double>(c) / 44100.0);
    t.cents.push_back(1200.0 * std::log2(f0 / hz));
  }
  return t;
}

// The modulation of a track (its mean removed): its rate from the median time between
// every other crossing of the mean (one cycle; the median passes over the short cycles
// where a vibrato recording turns back), and its amplitude (sqrt 2 x the RMS deviation).
struct Modulation {
  double hz = 0.0, amplitude = 0.0;
};
Modulation MeasureModulation(const Track& t) {
  Modulation m;
  if (t.cents.size() < 2) return m;
  double mean = 0.0, power = 0.0;
  for (double c : t.cents) mean += c;
  mean /= double(t.cents.size());
  for (double c : t.cents) power += (c - mean) * (c - mean);
  m.amplitude = std::sqrt(2.0 * power / double(t.cents.size()));
  std::vector<double> crossings, periods;
  for (std::size_t i = 1; i < t.cents.size(); ++i) {
    const double a = t.cents[i - 1] - mean, b = t.cents[i] - mean;
    if ((a < 0.0) != (b < 0.0)) crossings.push_back(t.seconds[i - 1] + (t.seconds[i] - t.seconds[i - 1]) * a / (a - b));
  }
  for (std::size_t i = 2; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 2]);
  if (periods.empty()) return m;
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  m.hz = 1.0 / periods[periods.size() / 2];
  return m;
}

// A held [a] on C4, frames 100..600; from frame 200 the vibrato of `preset` (keys 0, 0) with
// depth and rate given as the protocol's 7-bit values (no vibrato items for preset -1).
constexpr std::int32_t kHeldFrom = 100, kHeldTo = 600, kVibratoFrom = 200;
std::unique_ptr<Score> HeldVowel(int preset, int depth, int rate) {
  auto s = std::make_unique<Score>();
  EXPECT_TRUE(s->writer.AddVoice(0, 0, 0));
  ScoreNote n;
  n.startFrame = kHeldFrom;
  n.lengthFrames = kHeldTo - kHeldFrom;
  n.noteNumber = 60;
  n.phonemes = {"a"};
  EXPECT_TRUE(s->writer.AddNote(n));
  if (preset >= 0) {
    EXPECT_TRUE(s->writer.AddVibratoKind(kVibratoFrom, 0, 0, preset));
    EXPECT_TRUE(s->writer.AddCurve(scorewriter::ScoreCurve::kVibratoDepth, kVibratoFrom, depth));
    EXPECT_TRUE(s->writer.AddCurve(scorewriter::ScoreCurve::kVibratoRate, kVibratoFrom, rate));
  }
  return s;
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
      if (perStep[s] != 0 || rate == 44100) { EXPECT_NEAR(perStep[s], block, 2.0) << s; }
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
      if (gap > 0) { ASSERT_GE(b - a, 30) << "note " << i << " holds its vowel"; }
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

// A held vowel with the expression library's vibrato preset (id 0, "Normal": the recorded
// vibrato of the synthetic expression library, kCycledVibratoDepthCents deep, one cycle per
// kCycledVibratoCycleFrames analysis frames): the sung F0 swings at the recording's rate
// times the rate curve (2 x the 7-bit value, or value + 0.5 below one half) and by its depth
// times the depth curve (2 x the 7-bit value), and the export's vibrato value (value 3)
// swings with it. An unknown preset and the plain note sing a steady pitch.
TEST_F(Singing, VibratoPresetModulatesThePitch) {
  EngineLibrary engine;
  const double c4 = 440.0 * std::pow(2.0, -9.0 / 12.0);
  const double recordedHz = 44100.0 / (256.0 * voicelib::kCycledVibratoCycleFrames);
  // After the 0.35 s fade-in, to shortly before the note's end.
  const std::int32_t from = kVibratoFrom + 70, to = kHeldTo - 20;

  auto plain = HeldVowel(-1, 0, 0);
  const std::vector<std::int16_t> steady = engine.Render(*plain, 44100);
  const Modulation none = MeasureModulation(PitchTrack(steady, from, to, c4));
  EXPECT_LT(none.amplitude, 10.0) << "the plain note holds its pitch";
  auto unknown = HeldVowel(9, 64, 64);
  EXPECT_TRUE(engine.Render(*unknown, 44100) == steady) << "no preset 9: no vibrato";

  struct Case {
    int depth, rate;
  };
  for (const Case& c : {Case{64, 64}, Case{96, 100}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", rate " << c.rate);
    const double depth = 2.0 * Val7(c.depth);
    const double rateFactor = Val7(c.rate) < 0.5 ? Val7(c.rate) + 0.5 : 2.0 * Val7(c.rate);
    const double wantHz = recordedHz * rateFactor;
    const double wantCents = voicelib::kCycledVibratoDepthCents * depth;
    auto score = HeldVowel(0, c.depth, c.rate);
    const std::vector<std::int16_t> audio = engine.Render(*score, 44100);
    const Track sung = PitchTrack(audio, from, to, c4);
    const Modulation m = MeasureModulation(sung);
    EXPECT_NEAR(m.hz, wantHz, 0.1 * wantHz);
    EXPECT_NEAR(m.amplitude, wantCents, 0.15 * wantCents);

    // The export: value 3 minus value 2 is the vibrato offset of each frame.
    const std::vector<DOZExportValues> v = engine.Export(*score);
    ASSERT_GE(v.size(), std::size_t(to));
    Track offset;
    for (std::int32_t f = from; f < to; ++f) {
      offset.seconds.push_back(f * kFrameSeconds);
      offset.cents.push_back(double(v[f].values[3]) - double(v[f].values[2]));
    }
    for (std::int32_t f = kHeldFrom + 10; f < kVibratoFrom; ++f) EXPECT_EQ(v[f].values[3], v[f].values[2]) << f;
    const Modulation e = MeasureModulation(offset);
    EXPECT_NEAR(e.hz, wantHz, 0.1 * wantHz);
    EXPECT_NEAR(e.amplitude, wantCents, 0.1 * wantCents);
    // The sung deviation follows the exported offset of the same moment.
    double num = 0.0, ss = 0.0, ee = 0.0, mean = 0.0;
    for (double x : sung.cents) mean += x;
    mean /= double(sung.cents.size());
    for (std::size_t i = 0; i < sung.cents.size(); ++i) {
      const double at = sung.seconds[i] / kFrameSeconds - from;
      const auto k = static_cast<std::size_t>(std::clamp(at, 0.0, double(offset.cents.size() - 2)));
      const double w = std::clamp(at - double(k), 0.0, 1.0);
      const double x = sung.cents[i] - mean, y = (1 - w) * offset.cents[k] + w * offset.cents[k + 1];
      num += x * y, ss += x * x, ee += y * y;
    }
    EXPECT_GT(num / std::sqrt(ss * ee), 0.85);
  }
}

// A voice library or expression library whose index or data file cannot be read, or whose
// index parses but lacks what singing needs, is left out as if it were not installed: with
// the synthetic singer as the only library, the static setting is refused (nothing is sung)
// and the engine names the file and the reason on standard error, once, however often the
// failed load is repeated. A FIFO in place of a file is refused without waiting for a
// writer. Names are damaged where the index stores them: a u32 length, then the bytes.
TEST_F(Singing, DamagedLibraryFilesAreRefused) {
  const std::string source = enginetest::SyntheticLibraryFolder();
  struct Case {
    const char* file;  // "" for the intact copy
    const char* damage;
    const char* name;  // the stored name that "flip", "length 0" and "length max" damage
  };
  const Case cases[] = {{"", "", ""},
                        {"voice.ddi", "truncated", ""},
                        {"voice.ddb", "empty", ""},
                        {"voice.ddb", "truncated", ""},
                        {"voice.ddi", "fifo", ""},
                        {"voice.ddb", "folder", ""},
                        {"exp.ddi", "truncated", ""},
                        {"exp.ddb", "empty", ""},
                        {"exp.ddb", "fifo", ""},
                        {"exp.ddi", "folder", ""},
                        {"voice.ddi", "flip", "voice"},
                        {"voice.ddi", "flip", "timbre"},
                        {"voice.ddi", "flip", "articulation"},
                        {"voice.ddi", "flip", "stationary"},
                        {"voice.ddi", "flip", "normal"},
                        {"voice.ddi", "length 0", "voice"},
                        {"voice.ddi", "length max", "voice"},
                        {"voice.ddi", "length 0", "articulation"},
                        {"voice.ddi", "length max", "articulation"},
                        {"voice.ddi", "zeroed tail", ""},
                        {"voice.ddi", "offset max", ""},
                        {"exp.ddi", "flip", "vibrato"},
                        {"exp.ddi", "flip", "voice"},
                        {"exp.ddi", "offset max", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.damage << " " << c.name);
    const std::string damage = c.damage;
    testsupport::TempDir copy;
    for (const char* name : {"voice.ddi", "voice.ddb", "exp.ddi", "exp.ddb"}) {
      std::string bytes = testsupport::ReadFile(source + "/" + name);
      ASSERT_GT(bytes.size(), 512u);
      const std::string path = copy / name;
      const std::string stored = std::string(1, char(std::strlen(c.name))) + std::string(3, '\0') + c.name;
      const std::size_t at = bytes.find(stored);
      if (std::string(c.file) != name) {
        // intact
      } else if (damage == "truncated") {
        bytes.resize(bytes.size() / 2);
      } else if (damage == "empty") {
        bytes.clear();
      } else if (damage == "flip" || damage == "length 0" || damage == "length max") {
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(stored, at + 1), std::string::npos) << "the name is stored once";
        if (damage == "flip") bytes[at + 4] = char(bytes[at + 4] ^ 0x01);
        else bytes.replace(at, 4, std::string(4, damage == "length 0" ? '\0' : '\xff'));
      } else if (damage == "zeroed tail") {
        bytes.replace(bytes.size() - 312, 312, std::string(312, '\0'));
      } else if (damage == "offset max") {
        // The root record's u64 data-file offset.
        bytes.replace(0, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
      }
      if (std::string(c.file) == name && damage == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else if (std::string(c.file) == name && damage == "folder") {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      } else {
        testsupport::WriteFile(path, bytes);
      }
    }
    testing::internal::CaptureStderr();
    int first = -1, second = -1;
    {
      EngineLibrary engine(copy.path());
      first = engine.Configure();
      second = engine.Configure();  // a failed first load is repeated
    }
    const std::string said = testing::internal::GetCapturedStderr();
    if (*c.file == '\0') {
      EXPECT_EQ(first, 0);
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    // "osmira engine: <library> left out: <path> <reason>", said once.
    const std::string path = copy / c.file;
    const std::size_t at = said.find(path + " ");
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find(" left out: "), std::string::npos) << said;
    EXPECT_GT(said.find('\n', at), at + path.size() + 1) << "a reason follows the path: " << said;
    EXPECT_EQ(said.find(path, at + 1), std::string::npos) << "said once: " << said;
  }
}

// The manager lists a library by its files' extensions without regard to case: a library
// whose files are "voice.DDI" / "voice.DDB" (and "exp.Ddi" / "exp.dDb") sings as the
// lower-case original does, byte for byte.
TEST_F(Singing, UpperCaseFileNamesAreSung) {
  const std::string source = enginetest::SyntheticLibraryFolder();
  testsupport::TempDir copy;
  const std::pair<const char*, const char*> names[] = {
      {"voice.ddi", "voice.DDI"}, {"voice.ddb", "voice.DDB"}, {"exp.ddi", "exp.Ddi"}, {"exp.ddb", "exp.dDb"}};
  for (const auto& [from, to] : names) testsupport::WriteFile(copy / to, testsupport::ReadFile(source + "/" + from));
  auto score = KaSaMi(0.0);
  std::vector<std::int16_t> intact, upper;
  {
    EngineLibrary engine;
    intact = engine.Render(*score, 44100);
  }
  testing::internal::CaptureStderr();
  {
    EngineLibrary engine(copy.path(), "voice.DDB", "exp.dDb");
    upper = engine.Render(*score, 44100);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(Rms(intact, 0, intact.size()), 0.001) << "the score is sung";
  EXPECT_TRUE(upper == intact);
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
