// The vibrato voice against the synthetic expression library: the long vibrato is walked
// through all its cycles and back, its deviation has the recorded depth and rate, repeated
// selections keep the play position and read the database once, and a frame costs no
// allocation.
#include "vibrato/vibrato_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "library_writer.h"
#include "support/allocation_counter.h"
#include "support/temp_dir.h"
#include "synthetic_voice.h"
#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "timeline/syn_timeline.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_singer.h"
#include "voicedb/voice_model_registry.h"

namespace {

constexpr double kPeriod = 256.0 / 44100.0;

// The expression library written by the builder into a temporary folder, opened once and
// closed (the folder removed) at exit.
struct ExpressionLibrary {
  testsupport::TempDir dir;
  std::unique_ptr<CDBSinger> singer;
  ExpressionLibrary() {
    RegisterAllVoiceLibraryChunkClasses();
    EXPECT_EQ(voicelib::WriteExpressionLibrary(dir.path(), "exp"), 0u);
    singer = std::make_unique<CDBSinger>(nullptr, dir.path().c_str(), "exp", 44100.0f, 0);
    CChunkStream unused;
    EXPECT_EQ(singer->Read(unused), kChunkOk);
    singer->EnsureTimbreAndVoice();
  }
};

CDBSinger* ExpressionSinger() {
  static ExpressionLibrary library;
  return library.singer.get();
}

class OneSinger : public IExpressionSingerSource {
 public:
  explicit OneSinger(CDBSinger* singer) : singer_(singer) {}
  CDBSinger* FindExpressionSinger(std::uint32_t bank, std::uint32_t program) const override {
    return bank == 0 && program == 0 ? singer_ : nullptr;
  }

 private:
  CDBSinger* singer_;
};

constexpr std::int32_t kKey = static_cast<std::int32_t>(voicelib::kCycledVibratoUnitId);
constexpr float kRecordedPitch = -900.0f;

struct Fixture {
  OneSinger source{ExpressionSinger()};
  CSynVVibrato voice;
  Fixture() {
    voice.SetFramePeriod(kPeriod);
    voice.SetSingerSource(&source);
  }
};

// A target frame as the frame stage hands it: with a pitch and excitation values.
std::unique_ptr<CSMSFrame> TargetFrame() {
  auto frame = std::make_unique<CSMSFrame>();
  frame->flags = FrameGroup(frame_group::kPitch) | FrameGroup(frame_group::kExcitation) | kFrameFlagPitchInCents;
  frame->pitch = kRecordedPitch;
  frame->excitationGain = -10.0f;
  frame->excitationSlopeDepth = 80.0f;
  frame->excitationSlope = -0.001f;
  return frame;
}

TEST(VibratoVoice, LongVibratoIsWalkedThroughItsCyclesAndBack) {
  Fixture f;
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
  const std::int32_t n = f.voice.GetCycleTimes().GetSampleCount();
  ASSERT_EQ(n, voicelib::kCycledVibratoCycles + 1);
  const std::int32_t segments = n - 2;  // cycles 1 .. n-2 are played
  ASSERT_GE(segments, 5);

  // A note of 4 s: more than three times the recording.
  const int frames = static_cast<int>(4.0 / kPeriod);
  std::vector<std::int32_t> visited;
  std::vector<std::int32_t> directions;
  auto frame = TargetFrame();
  for (int i = 0; i < frames; ++i) {
    float offset = 0.0f;
    ASSERT_EQ(f.voice.AdvanceFrame(CSynVVibrato::kAllFlags, frame.get(), 1.0f, 1.0f, &offset), 0) << i;
    if (visited.empty() || visited.back() != f.voice.GetCursorIndex()) {
      visited.push_back(f.voice.GetCursorIndex());
      directions.push_back(f.voice.GetDirection());
    }
  }
  // Forward 1..5, back 4..1, forward again ...
  std::vector<std::int32_t> expected;
  for (int round = 0; static_cast<int>(expected.size()) < static_cast<int>(visited.size()); ++round) {
    if (round == 0) {
      for (int s = 1; s <= segments; ++s) expected.push_back(s);
    } else if (round % 2 == 1) {
      for (int s = segments - 1; s >= 1; --s) expected.push_back(s);
    } else {
      for (int s = 2; s <= segments; ++s) expected.push_back(s);
    }
  }
  expected.resize(visited.size());
  EXPECT_EQ(visited, expected);
  // At least one full forward and backward pass, and both directions seen.
  EXPECT_GE(visited.size(), static_cast<std::size_t>(2 * segments + 1));
  EXPECT_NE(std::find(directions.begin(), directions.end(), 1), directions.end());
  EXPECT_EQ(f.voice.IsFinished(), 0);
}

// Upward zero crossings of a sampled curve, as fractional frame positions.
std::vector<double> UpwardCrossings(const std::vector<float>& v) {
  std::vector<double> out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) out.push_back(static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]));
  }
  return out;
}

// Plays the vibrato over `frames` frames the way the pitch stage does, writing the bent
// pitch plus the offset into control value 7, and returns value 7 minus the bent pitch.
std::vector<float> PlayOntoTimeline(CSynVVibrato& voice, int frames, float depth, float rate) {
  CSynTimeline timeline;
  timeline.Init(44100 * 5, static_cast<std::int32_t>(44100 * 30.2), 256);
  std::vector<float> deviation;
  for (int i = 0; i < frames; ++i) {
    SynControlRecord& record = timeline.GetControl(i);
    record[SynControlRecord::kBentPitch] = kRecordedPitch;
    float offset = 0.0f;
    EXPECT_EQ(voice.AdvanceExport(depth, rate, &offset), 0);
    record[SynControlRecord::kVibratoPitch] = record[SynControlRecord::kBentPitch] + offset;
  }
  for (int i = 0; i < frames; ++i) {
    const SynControlRecord& record = timeline.GetControl(i);
    deviation.push_back(record[SynControlRecord::kVibratoPitch] - record[SynControlRecord::kBentPitch]);
  }
  return deviation;
}

TEST(VibratoVoice, DeviationHasTheRecordedDepthAndRate) {
  const double recordedRate = 44100.0 / (256.0 * voicelib::kCycledVibratoCycleFrames);  // Hz
  struct Case {
    float depth;
    float rate;
  };
  for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 1.0f}, Case{1.0f, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " rate " << c.rate);
    Fixture f;
    ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
    // One forward pass through the played cycles (4 of the 5 cycles, to stay clear of the turn).
    const int frames = static_cast<int>(4 * voicelib::kCycledVibratoCycleFrames / c.rate);
    const std::vector<float> deviation = PlayOntoTimeline(f.voice, frames, c.depth, c.rate);
    const auto [lo, hi] = std::minmax_element(deviation.begin(), deviation.end());
    const double depth = voicelib::kCycledVibratoDepthCents * c.depth;
    EXPECT_NEAR(*hi, depth, 0.03 * depth);
    EXPECT_NEAR(*lo, -depth, 0.03 * depth);
    const std::vector<double> up = UpwardCrossings(deviation);
    ASSERT_GE(up.size(), 3u);
    const double framesPerCycle = (up.back() - up.front()) / static_cast<double>(up.size() - 1);
    EXPECT_NEAR(1.0 / (framesPerCycle * kPeriod), recordedRate * c.rate, 0.02 * recordedRate * c.rate);
  }
}

TEST(VibratoVoice, RepeatedSelectionKeepsThePlayPositionAndReadsOnce) {
  Fixture f;
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
  EXPECT_EQ(f.voice.GetRegionReadCount(), 1);
  for (int i = 0; i < 70; ++i) f.voice.AdvanceExport(1.0f, 1.0f, nullptr);
  const std::int32_t index = f.voice.GetCursorIndex();
  const float fraction = f.voice.GetCursorFraction();
  ASSERT_GT(index, 1);
  // The frame stage selects every frame with the sung pitch, which moves.
  for (float pitch : {-880.0f, -905.5f, -700.0f}) {
    EXPECT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, pitch, 1), 0);
    EXPECT_EQ(f.voice.GetCursorIndex(), index);
    EXPECT_EQ(f.voice.GetCursorFraction(), fraction);
  }
  EXPECT_EQ(f.voice.GetRegionReadCount(), 1);

  // After a frame without vibrato the next selection starts from the first cycle, and the
  // cached region is used again.
  f.voice.ClearPlay();
  EXPECT_EQ(f.voice.AdvanceExport(1.0f, 1.0f, nullptr), 1);
  EXPECT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, -880.0f, 1), 0);
  EXPECT_EQ(f.voice.GetCursorIndex(), 1);
  EXPECT_EQ(f.voice.GetCursorFraction(), 0.0f);
  EXPECT_EQ(f.voice.GetRegionReadCount(), 1);
}

TEST(VibratoVoice, RefusalsLeaveTheSelectionInPlace) {
  Fixture f;
  EXPECT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 3), 1);  // kind 3
  EXPECT_EQ(f.voice.SelectVibrato(1, 0, "a", kKey, kRecordedPitch, 1), 1);  // no singer yet
  EXPECT_EQ(f.voice.SelectVibrato(0, 0, nullptr, kKey, kRecordedPitch, 1), 1);
  EXPECT_EQ(f.voice.AdvanceExport(1.0f, 1.0f, nullptr), 1);
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
  const CDBVVibratoPhUPart* part = f.voice.GetSelectedPart(1);
  EXPECT_EQ(f.voice.SelectVibrato(0, 0, "zz", kKey, kRecordedPitch, 1), 1);  // no such vibrato
  EXPECT_EQ(f.voice.SelectVibrato(0, 0, "a", 77, kRecordedPitch, 1), 1);    // no such unit
  EXPECT_EQ(f.voice.GetSelectedPart(1), part);
  EXPECT_EQ(f.voice.AdvanceExport(1.0f, 1.0f, nullptr), 0);
}

TEST(VibratoVoice, ShortRecordingAddsNothing) {
  // The short vibrato of the library has fewer than three cycle times.
  Fixture f;
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", voicelib::PhonemeIndex("a"), 0.5f, 1), 0);
  ASSERT_LT(f.voice.GetCycleTimes().GetSampleCount(), 3);
  float offset = 12.0f;
  EXPECT_EQ(f.voice.AdvanceExport(1.0f, 1.0f, &offset), 1);
  EXPECT_EQ(offset, 12.0f);
}

TEST(VibratoVoice, CentreCurveFollowsTheRecording) {
  Fixture f;
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
  const CEnvelope& centre = f.voice.GetCentrePitchCurve();
  const CEnvelope& depth = f.voice.GetDepthCurve();
  for (double x : {0.0, 0.3, 0.5, 0.8, 1.0}) {
    EXPECT_NEAR(centre.GetValue(x), kRecordedPitch, 0.5) << x;
    EXPECT_NEAR(depth.GetValue(x), voicelib::kCycledVibratoDepthCents, 0.5) << x;
  }
}

TEST(VibratoVoice, FramesAllocateNothing) {
  Fixture f;
  ASSERT_EQ(f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch, 1), 0);
  auto frame = TargetFrame();
  float offset = 0.0f;
  testsupport::AllocationScope scope;
  for (int i = 0; i < 600; ++i) {
    f.voice.SelectVibrato(0, 0, "a", kKey, kRecordedPitch + static_cast<float>(i % 7), 1);
    f.voice.AdvanceFrame(CSynVVibrato::kAllFlags, frame.get(), 1.0f, 1.3f, &offset);
    f.voice.AdvanceExport(1.0f, 1.3f, &offset);
  }
  EXPECT_EQ(scope.Stop().count, 0u);
}

}  // namespace
