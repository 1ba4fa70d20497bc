// Real-time mode sung end to end: an instance made, configured with synthesis mode 2 and
// started through the engine's entry points (engine::api, what the library's exports call),
// its lyric block stored by the instance's preload entry, then a phrase of note-ons and
// note-offs sent as the host's event stream, one block per step, and decoded by the
// instance's own score sequencer. The sung output is measured with the test's pitch
// estimator: every note sounds at its pitch, the consonant onsets sound before their vowel,
// and the same events give the same bytes (again on a new instance, and on two instances
// stepping side by side).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_api.h"
#include "engine_library.h"
#include "engine_rig.h"
#include "osmira/startup_exchange.h"
#include "score_writer/score_writer.h"
#include "sequencer/engine_score_decoder.h"
#include "sung_phrase.h"
#include "synth_support.h"
#include "timeline/syn_lyric_entry.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

namespace {

using osmira::startup::kEngineAccessValue;

constexpr double kRate = 44100.0;
constexpr std::int32_t kHop = 256;

// The engine with the synthetic singer as UVoice 0/0, initialised once for the program.
void InitialiseEngine() {
  static const bool ready = enginetest::InitialiseEngineApi(enginetest::SyntheticManager());
  ASSERT_TRUE(ready);
}

// One event of the phrase: a note-on (velocity > 0) or a note-off (velocity 0, the sounding
// note's number) sent in the step of `frame`.
struct PhraseEvent {
  std::int32_t frame;
  int noteNumber;
  int velocity;
};

// A sung note of the phrase: its syllable (the lyric entry it takes), its note number and
// the frames from its note-on to the next event.
struct SungNote {
  const char* syllable;
  int noteNumber;
  std::int32_t on;
  std::int32_t until;
};

// The phrase: "a sa i ma ka", from A3 up to G4, within the synthetic singer's recorded
// range (-1,200 to -200 cents). "sa" follows "a" without a note-off (its onset starts from
// the held vowel), the others come after a note-off (their onsets start from silence).
const std::vector<SynLyricEntry>& Lyrics() { return seqtest::PhraseLyrics(); }
const std::vector<SungNote>& Notes() {
  static const std::vector<SungNote> kNotes = {{"a", 57, 20, 110},
                                               {"sa", 62, 110, 200},
                                               {"i", 60, 240, 330},
                                               {"ma", 64, 370, 460},
                                               {"ka", 67, 500, 590}};
  return kNotes;
}
std::vector<PhraseEvent> Events() {
  const auto& n = Notes();
  return {{n[0].on, n[0].noteNumber, 100}, {n[1].on, n[1].noteNumber, 100}, {n[1].until, n[1].noteNumber, 0},
          {n[2].on, n[2].noteNumber, 100}, {n[2].until, n[2].noteNumber, 0},  {n[3].on, n[3].noteNumber, 100},
          {n[3].until, n[3].noteNumber, 0}, {n[4].on, n[4].noteNumber, 100}, {n[4].until, n[4].noteNumber, 0}};
}
constexpr std::int32_t kSteps = 640;

// The event blocks of the phrase by step. The note message carries a symbol because the
// decoder completes only a message with phonemes; the syllable sung is the lyric entry's.
seqtest::StepBlocks EventBlocks() {
  seqtest::StepBlocks blocks;
  for (const PhraseEvent& e : Events()) {
    scorewriter::ScoreWriter writer(0);
    scorewriter::ScoreNote note;
    note.startFrame = e.frame;
    note.lengthFrames = 10;
    note.noteNumber = e.noteNumber;
    note.velocity = e.velocity;
    note.phonemes = {"a"};
    EXPECT_TRUE(writer.AddNote(note));
    const std::vector<DOZEvent> events = writer.EventsAllInStep(e.frame);
    EXPECT_FALSE(events.empty());
    auto& block = blocks[e.frame];
    block.insert(block.end(), events.begin(), events.end());
  }
  return blocks;
}

// An instance in real-time mode, started, with the phrase's lyric block stored and its
// units loaded for UVoice 0/0.
class RealtimeInstance {
 public:
  RealtimeInstance() {
    slot_ = engine::api::Create(kEngineAccessValue);
    if (slot_ < 0) return;
    const DOZStaticSetting setting{44100, 256, "", 0, 1, 2, nullptr};
    if (engine::api::SetStaticSetting(slot_, &setting) != 0 || engine::api::Start(slot_) != 0) return;
    CSynEngine* instance = engine::EngineLibrary::Get().Slot(slot_)->instance.get();
    ok_ = instance != nullptr &&
          instance->PreloadUnits(Lyrics().data(), static_cast<std::int32_t>(Lyrics().size()), 0, 0) == 0;
  }
  ~RealtimeInstance() {
    if (slot_ >= 0) engine::api::Delete(slot_);
  }
  RealtimeInstance(const RealtimeInstance&) = delete;
  RealtimeInstance& operator=(const RealtimeInstance&) = delete;

  bool ok() const { return ok_; }
  // Steps once with the events of step `k`; appends the 256 samples to `out` and the pitch
  // the frame step synthesised for the frame (cents) to `pitch`.
  bool Step(std::int32_t k, const seqtest::StepBlocks& blocks,
            std::vector<std::int16_t>& out, std::vector<float>* pitch = nullptr) {
    const DOZEventBlock block = seqtest::BlockOfStep(blocks, k);
    std::int16_t buffer[kHop];
    DOZOutputBuffer o{kHop, buffer};
    if (engine::api::DoStepSynthesis(slot_, &block, &o) != 0 || o.count != kHop) return false;
    out.insert(out.end(), buffer, buffer + kHop);
    if (pitch != nullptr) {
      CSynTimeline* tl = engine::EngineLibrary::Get().Slot(slot_)->instance->timeline();
      pitch->push_back(tl->GetControl(k)[SynControlRecord::kCarried]);
    }
    return true;
  }

 private:
  std::int32_t slot_ = -1;
  bool ok_ = false;
};

struct Phrase {
  std::vector<std::int16_t> samples;
  std::vector<float> pitch;  // per frame: the pitch the frame step synthesised, cents
  bool ok = false;
};

Phrase SingPhrase() {
  Phrase p;
  const auto blocks = EventBlocks();
  RealtimeInstance instance;
  if (!instance.ok()) return p;
  for (std::int32_t k = 0; k < kSteps; ++k) {
    if (!instance.Step(k, blocks, p.samples, &p.pitch)) return p;
  }
  p.ok = true;
  return p;
}

double Cents(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double ScoreCents(int noteNumber) { return (noteNumber - 69) * 100.0; }

// The sung pitch (cents) of frames [first, end), by the frame synthesis tests' estimator
// (which skips its first 1,024 samples while its band filters settle), searched within a
// fifth of the expected pitch: the vowels' first formant makes some second harmonics far
// stronger than the fundamental. The fundamental itself is checked by FundamentalIsAt.
double SungCents(const Phrase& p, std::int32_t first, std::int32_t end, double expectedCents) {
  const double hz = 440.0 * std::pow(2.0, expectedCents / 1200.0);
  return Cents(synthtest::EstimateF0(p.samples.data() + static_cast<std::size_t>(first) * kHop,
                                     static_cast<std::size_t>(end - first) * kHop, kRate, 0.75 * hz, 1.33 * hz));
}

// The frames [first, end) have a partial at `cents` and none at half and one and a half
// times its frequency: it is their fundamental, neither an octave too high nor too low.
bool FundamentalIsAt(const Phrase& p, std::int32_t first, std::int32_t end, double cents) {
  const double hz = 440.0 * std::pow(2.0, cents / 1200.0);
  const std::int16_t* x = p.samples.data() + static_cast<std::size_t>(first) * kHop;
  const auto n = static_cast<std::size_t>(end - first) * kHop;
  const double at = synthtest::AmplitudeAt(x, n, kRate, hz);
  return at > 10.0 * synthtest::AmplitudeAt(x, n, kRate, 0.5 * hz) &&
         at > 10.0 * synthtest::AmplitudeAt(x, n, kRate, 1.5 * hz);
}

double Rms(const std::vector<std::int16_t>& x, std::int32_t firstFrame, std::int32_t endFrame) {
  double s = 0.0;
  const std::size_t a = static_cast<std::size_t>(firstFrame) * kHop, b = static_cast<std::size_t>(endFrame) * kHop;
  for (std::size_t i = a; i < b; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(b - a));
}

// Zero crossings per sample of one frame: about 2 f / rate for a voiced tone (below 0.05
// for these notes), far more for the consonants' noise.
double CrossingRate(const std::vector<std::int16_t>& x, std::int32_t frame) {
  int crossings = 0;
  const std::size_t a = static_cast<std::size_t>(frame) * kHop, b = a + kHop;
  for (std::size_t i = a + 1; i < b; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0) ? 1 : 0;
  return static_cast<double>(crossings) / kHop;
}

// Every note of the phrase is sung: its held vowel follows the contour the frame step
// synthesised (it rises from below into the note) and ends at the score's pitch; the
// consonant of "sa" and "ka" sounds as noise in the onset before the vowel; silence before
// the first note and after each coda.
TEST(RealtimeSung, EveryNoteSoundsAtItsPitch) {
  InitialiseEngine();
  const Phrase p = SingPhrase();
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.samples.size(), static_cast<std::size_t>(kSteps) * kHop);
  EXPECT_LT(Rms(p.samples, 0, 18), 1.0);
  for (const SungNote& n : Notes()) {
    const double score = ScoreCents(n.noteNumber);
    // The held vowel (it starts after the onset's 60 ms lead, 10 frames), in windows of
    // 12 frames: the estimate over the last 8 of them against the mean synthesised pitch.
    for (std::int32_t first = n.on + 12; first + 12 <= n.until - 2; first += 12) {
      double synthesised = 0.0;
      for (std::int32_t f = first + 4; f < first + 12; ++f) synthesised += p.pitch[static_cast<std::size_t>(f)];
      synthesised /= 8.0;
      if (!(std::fabs(synthesised - score) <= 80.0)) {  // also when no pitch was synthesised
        ADD_FAILURE() << n.syllable << " frame " << first << ": synthesised " << synthesised << " cents";
        continue;
      }
      const double sung = SungCents(p, first, first + 12, synthesised);
      EXPECT_NEAR(sung, synthesised, 10.0) << n.syllable << " frame " << first;
      EXPECT_TRUE(FundamentalIsAt(p, first + 4, first + 12, sung)) << n.syllable << " frame " << first;
      EXPECT_GT(Rms(p.samples, first, first + 12), 300.0) << n.syllable << " frame " << first;
    }
    // The last 20 frames before the next event: at the score's pitch.
    EXPECT_NEAR(SungCents(p, n.until - 22, n.until - 2, score), score, 15.0) << n.syllable;
  }
  // The consonants: noise frames (many zero crossings, not silent) in the onset.
  for (const SungNote& n : Notes()) {
    const bool consonant = std::strlen(n.syllable) == 2 && std::string(n.syllable) != "ma";
    int noise = 0;
    for (std::int32_t f = n.on; f < n.on + 10; ++f) {
      if (CrossingRate(p.samples, f) > 0.08 && Rms(p.samples, f, f + 1) > 20.0) ++noise;
    }
    if (consonant) {
      EXPECT_GE(noise, 2) << n.syllable;
    } else {
      EXPECT_EQ(noise, 0) << n.syllable;
    }
  }
  // After a note-off the coda ends in silence before the next note-on.
  for (std::size_t i = 1; i + 1 < Notes().size(); ++i) {
    EXPECT_LT(Rms(p.samples, Notes()[i].until + 20, Notes()[i + 1].on), 1.0) << "after " << Notes()[i].syllable;
  }
  EXPECT_LT(Rms(p.samples, Notes().back().until + 20, kSteps), 1.0);
}

TEST(RealtimeSung, TheSameEventsGiveTheSameBytes) {
  InitialiseEngine();
  const Phrase first = SingPhrase();
  const Phrase second = SingPhrase();
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(second.ok);
  // What is compared is singing: every note's held vowel sounds (silence would equal
  // silence).
  for (const SungNote& n : Notes()) EXPECT_GT(Rms(first.samples, n.on + 12, n.until - 2), 300.0) << n.syllable;
  EXPECT_TRUE(first.samples == second.samples);
  // Two instances stepping side by side, each receiving the phrase.
  const auto blocks = EventBlocks();
  RealtimeInstance a, b;
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  std::vector<std::int16_t> outA, outB;
  for (std::int32_t k = 0; k < kSteps; ++k) {
    ASSERT_TRUE(a.Step(k, blocks, outA));
    ASSERT_TRUE(b.Step(k, blocks, outB));
  }
  EXPECT_TRUE(outA == first.samples);
  EXPECT_TRUE(outB == first.samples);
}

}  // namespace

namespace {

// A host that selects real-time mode through the exports (synthesis mode 2 of the static
// setting) cannot reach the unit preload, which alone gives real-time notes their voice:
// they take the bank and program curves' static defaults, which stay at -1 without it. So
// a score in real-time mode, even one that names a voice the table has, is skipped note by
// note: every step succeeds and is silent.
TEST(RealtimeSung, WithoutThePreloadNotesHaveNoVoiceAndAreSilent) {
  InitialiseEngine();
  const std::int32_t slot = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(slot, 0);
  const DOZStaticSetting setting{44100, 256, "", 0, 1, 2, nullptr};
  ASSERT_EQ(engine::api::SetStaticSetting(slot, &setting), 0);
  ASSERT_EQ(engine::api::Start(slot), 0);
  scorewriter::ScoreWriter writer(0);
  ASSERT_TRUE(writer.AddVoice(0, 0, 0));
  for (const SungNote& n : Notes()) {
    scorewriter::ScoreNote note;
    note.startFrame = n.on;
    note.lengthFrames = n.until - n.on;
    note.noteNumber = n.noteNumber;
    note.phonemes = {"a"};
    ASSERT_TRUE(writer.AddNote(note));
  }
  std::int64_t energy = 0;
  std::int16_t buffer[kHop];
  for (std::int32_t k = 0; k < kSteps; ++k) {
    const DOZEventBlock block = writer.BlockForStep(k);
    DOZOutputBuffer o{kHop, buffer};
    ASSERT_EQ(engine::api::DoStepSynthesis(slot, &block, &o), 0) << k;
    ASSERT_EQ(o.count, kHop);
    for (std::int16_t x : buffer) energy += std::abs(x);
  }
  CSynTimeline* tl = engine::EngineLibrary::Get().Slot(slot)->instance->timeline();
  EXPECT_EQ(tl->GetCurveDefault(CurveVoiceBank), -1.0f);
  EXPECT_EQ(tl->GetCurveDefault(CurveVoiceProgram), -1.0f);
  EXPECT_EQ(energy, 0);
  EXPECT_EQ(engine::api::Delete(slot), 0);
}

}  // namespace
