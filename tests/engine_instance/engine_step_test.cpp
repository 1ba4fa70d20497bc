// The engine instance on the synthetic singer: construction (noise table), static setting,
// master tune, the frame step over notes placed on the timeline, the score export and the
// note unit frame reading.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "library_writer.h"
#include "platform/wide.h"
#include "sms/sms_frame.h"
#include "step/frame_step.h"
#include "step/unit_frame_cache.h"
#include "support/temp_dir.h"
#include "synth/frame_synthesis.h"
#include "render/frame_renderer.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "synthetic_voice.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "vqm/vq_modification.h"

namespace {

using enginetest::EngineRig;
using enginetest::NoteSpec;
using enginetest::Phoneme;

TEST(EngineInstance, NoiseTableIsTheSeed23Sequence) {
  CUVoiceTable table;
  CSynEngine a(table), b(table);
  const std::int16_t* na = a.state().noise.get();
  // The sequence written out independently: state x 214013 + 2531011, value bits 16..30.
  std::uint32_t state = 23;
  bool sawWrap = false;
  for (int i = 0; i < SynEngineState::kNoiseSamples; ++i) {
    state = state * 214013u + 2531011u;
    const int r = static_cast<int>((state >> 16) & 0x7FFF);
    const std::int64_t v = static_cast<std::int64_t>(65536.0 * (r / 32767.0 + 1.0)) - 32768;
    const auto expected = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
    ASSERT_EQ(na[i], expected) << i;
    if (r == 32767) {
      EXPECT_EQ(na[i], -32768);
      sawWrap = true;
    }
  }
  EXPECT_TRUE(sawWrap);
  EXPECT_EQ(std::vector<std::int16_t>(na, na + 1000),
            std::vector<std::int16_t>(b.state().noise.get(), b.state().noise.get() + 1000));
  EXPECT_EQ(na[0], static_cast<std::int16_t>(std::int64_t(65536.0 * (((23u * 214013u + 2531011u) >> 16 & 0x7FFF) / 32767.0 + 1.0)) - 32768));
}

TEST(EngineInstance, MasterTuneIsClampedAndSetsPitchZero) {
  EngineRig rig;
  rig.engine().SetMasterTune(500.0f);
  EXPECT_FLOAT_EQ(rig.engine().setting().masterTune, 466.2f);
  rig.engine().SetMasterTune(400.0f);
  EXPECT_FLOAT_EQ(rig.engine().setting().masterTune, 415.3f);
  rig.engine().SetMasterTune(500.0f);
  NoteSpec spec;
  spec.part = rig.Stationary("a", 0.0f);
  spec.first = Phoneme("a");
  spec.pitch = 0.0f;  // pitch 0 cents sounds at the master tune
  rig.Place(spec);
  rig.Render(1);
  const float cents = rig.timeline().GetControl(0)[SynControlRecord::kCarried];
  EXPECT_NEAR(440.0 * std::pow(2.0, cents / 1200.0), 466.2, 0.01);
}

TEST(EngineInstance, SecondStaticSettingDropsNotes) {
  EngineRig rig(false);
  rig.PlaceSustainedA(20);
  EXPECT_EQ(rig.timeline().GetEndFrame(), 20);
  CSynTimeline* before = rig.engine().timeline();
  EXPECT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);
  EXPECT_NE(rig.engine().timeline(), before);
  EXPECT_EQ(rig.timeline().GetEndFrame(), 0);
  EXPECT_EQ(rig.timeline().frameCapacity(), 12129);
}

TEST(EngineInstance, StaticSettingFailsWithoutExpressionLibraryAndKeepsTimeline) {
  EngineRig rig(false);
  rig.PlaceSustainedA(5);
  enginetest::FakeDBM empty;
  rig.table().SetDBM(&empty);  // the libraries stay loaded; only the host rows are matched again
  EXPECT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);
  CUVoiceTable fresh;
  fresh.SetDBM(&empty);
  CSynEngine engine(fresh);
  EXPECT_EQ(engine.ApplyStaticSetting(SynEngineSetting{}), -3);  // nothing installed
  EXPECT_EQ(engine.timeline(), nullptr);
  EXPECT_EQ(engine.Start(), -1);  // never configured: the start is refused
  rig.table().SetDBM(&rig.dbm());
}

TEST(EngineInstance, NoPitchControlIsReadAsMinus6900Cents) {
  EngineRig rig;
  NoteSpec silence;  // no unit: control 0 stays "no pitch"
  silence.frames = 4;
  rig.Place(silence);
  const std::vector<std::int16_t> out = rig.Render(2);
  EXPECT_EQ(rig.timeline().GetControl(0)[SynControlRecord::kPitch], -6900.0f);
  EXPECT_EQ(rig.timeline().GetControl(0)[SynControlRecord::kPlayedPitch], -FLT_MAX);
  // A frame without a unit renders an empty frame: no pitch, no data, silence.
  const CSMSFrame& frame = rig.engine().frameStep()->frame();
  EXPECT_FALSE(frame.HasGroup(9));
  EXPECT_EQ(frame.pitch, -FLT_MAX);
  for (std::int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(rig.engine().frameIndex(), 2);
}

TEST(EngineInstance, NotStartedStepGivesSilenceAndExportWritesNothing) {
  EngineRig rig(false);
  DOZSlotOutput out;
  out.samples[0] = 7;
  const DOZEventBlock events{0, nullptr};
  EXPECT_EQ(rig.engine().StepSynthesis(events, &out), 0);
  EXPECT_EQ(out.byteCount, 512u);
  EXPECT_EQ(out.samples[0], 0);
  DOZExportValues values{{1, 2, 3, 4, 5}};
  EXPECT_EQ(rig.engine().StepExportScore(events, &values), 0);
  EXPECT_EQ(values.values[0], 1.0f);
  EXPECT_EQ(rig.engine().frameIndex(), 0);
}

TEST(EngineInstance, ExportValues) {
  struct Case {
    float dynamics, level, expected;
  };
  for (const Case& c : {Case{0.5f, 0.75f, 0.625f}, Case{0.5f, 0.25f, 0.283125f}, Case{0.005f, 0.25f, 0.005f},
                        Case{0.9f, 1.0f, 1.0f}}) {
    SCOPED_TRACE(c.level);
    EngineRig rig;
    rig.timeline().SetCurvePoint(CurveDynamics, 0, c.dynamics);
    rig.timeline().SetCurvePoint(CurvePitchBend, 0, 30.0f);
    NoteSpec spec;
    spec.part = rig.Stationary("a", -700.0f);
    spec.first = Phoneme("a");
    spec.level = c.level;
    spec.pitch = -650.0f;
    rig.Place(spec);
    DOZExportValues v{};
    const DOZEventBlock events{0, nullptr};
    ASSERT_EQ(rig.engine().StepExportScore(events, &v), 0);
    EXPECT_FLOAT_EQ(v.values[0], -650.0f);  // contour value (control 4)
    EXPECT_FLOAT_EQ(v.values[1], -650.0f);
    EXPECT_FLOAT_EQ(v.values[2], -620.0f);
    EXPECT_FLOAT_EQ(v.values[3], -620.0f);  // no vibrato asked for
    EXPECT_NEAR(v.values[4], c.expected, 1e-6);
    EXPECT_NEAR(rig.timeline().GetControl(0)[SynControlRecord::kDynamics], c.expected, 1e-6);
  }
}

TEST(EngineInstance, ExportOfTheSilenceFillerAndWithoutValues) {
  EngineRig rig;
  rig.timeline().SetCurvePoint(CurveDynamics, 0, 0.3f);
  NoteSpec silence;
  silence.frames = 3;
  rig.Place(silence);
  DOZExportValues v{};
  const DOZEventBlock events{0, nullptr};
  ASSERT_EQ(rig.engine().StepExportScore(events, &v), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.values[i], -FLT_MAX);
  EXPECT_FLOAT_EQ(v.values[4], 0.3f);  // the raw dynamics curve
  ASSERT_EQ(rig.engine().StepExportScore(events, nullptr), 0);
  EXPECT_EQ(rig.engine().frameIndex(), 2);
}

// Two phrases: a sustained vowel, a k-a articulation into a stationary "a" and silence.
void PlacePhrase(EngineRig& rig) {
  rig.timeline().SetCurvePoint(CurveDynamics, 0, 0.8f);
  rig.PlaceSustainedA(12);
  NoteSpec art;
  art.part = rig.Articulation("k", "a", -700.0f);
  art.first = Phoneme("k");
  art.second = Phoneme("a");
  art.frames = 10;
  art.offset = 0;
  rig.Place(art);
  NoteSpec a;
  a.part = rig.Stationary("a", -700.0f);
  a.first = Phoneme("a");
  a.frames = 14;
  a.pitch = -500.0f;
  rig.Place(a);
  NoteSpec silence;
  silence.frames = 4;
  rig.Place(silence);
}

TEST(EngineInstance, SameTimelineGivesTheSameBytes) {
  EngineRig first, second;
  PlacePhrase(first);
  PlacePhrase(second);
  const std::vector<std::int16_t> a = first.Render(40);
  const std::vector<std::int16_t> b = second.Render(40);
  ASSERT_EQ(a.size(), 40u * 256u);
  EXPECT_EQ(a, b);
  std::int64_t energy = 0;
  for (std::int16_t s : a) energy += std::abs(s);
  EXPECT_GT(energy, 0);  // the notes are heard
  // Stopped and started again, the same instance sings the same bytes once more.
  first.engine().Stop();
  ASSERT_EQ(first.engine().Start(), 0);
  PlacePhrase(first);
  EXPECT_EQ(first.Render(40), a);
}

// --- Note unit frame reading --------------------------------------------------------------

class UnitFrames : public ::testing::Test {
 protected:
  EngineRig rig_;
  CSynFrameStep& step() { return *rig_.engine().frameStep(); }
};

TEST_F(UnitFrames, NegativeIndexGivesAnEmptyFrame) {
  SynTimelineNote& n = rig_.PlaceSustainedA(10);
  CSMSFrame out;
  step().ReadNoteFrame(n, -1, out, true, true, 0, false, 0);
  EXPECT_EQ(out.pitch, -FLT_MAX);
  EXPECT_FALSE(out.HasGroup(9));
  ASSERT_EQ(out.bandCount, step().binCount());
  for (std::int32_t k = 0; k < out.bandCount; ++k) ASSERT_EQ(out.bandLevels[k], 0.0f);
}

TEST_F(UnitFrames, IndexPastTheLastFrameReadsTheLast) {
  SynTimelineNote& n = rig_.PlaceSustainedA(10);
  const CDBDataPhUPart* part = n.unitRecord.part;
  CSMSFrame last, past;
  step().ReadNoteFrame(n, part->frameCount - 1, last, true, false, 0, false, 0);
  step().ReadNoteFrame(n, part->frameCount + 40, past, true, false, 0, false, 0);
  EXPECT_EQ(last.time, past.time);
  EXPECT_EQ(last.pitch, past.pitch);
  EXPECT_EQ(last.sinusoidCount, past.sinusoidCount);
}

TEST_F(UnitFrames, SinusoidsBecomeExactHarmonics) {
  SynTimelineNote& n = rig_.PlaceSustainedA(10);
  CSMSFrame out;
  step().ReadNoteFrame(n, 5, out, true, false, 0, false, 0);
  ASSERT_TRUE(out.HasGroup(1));
  const double f0 = 440.0 * std::pow(2.0, out.pitch / 1200.0);
  for (std::int32_t k = 0; k < out.sinusoidCount; ++k) EXPECT_NEAR(out.frequencies[k], (k + 1) * f0, 1e-3 * (k + 1));
}

TEST_F(UnitFrames, SampleWindowIsZeroOutsideTheStoredRange) {
  // An articulation part and a stationary part (whose index block does not give the range:
  // it comes from the part's "SND" child) record their stored sample range; a window past
  // it reads zeros, not the bytes of the chunks around the samples.
  CDataFile* file = rig_.singer()->GetDataStream()->GetFile();
  for (const CDBDataPhUPart* p : {rig_.Articulation("k", "a", -700.0f), rig_.Stationary("a", -700.0f)}) {
    ASSERT_NE(p, nullptr);
    const CDBDataPhUPart& part = *p;
    SCOPED_TRACE(part.IsArticulationPart() ? "articulation" : "stationary");
    ASSERT_NE(part.firstSamplePosition, -1);
    const std::int64_t low = (part.firstSamplePosition - static_cast<std::int64_t>(part.sampleOrigin)) / 2;
    const std::int64_t high = low + part.sampleCount;
    std::vector<std::int16_t> stored(static_cast<std::size_t>(part.sampleCount));
    CSynFrameStep::ReadPartSamples(part, file, low, part.sampleCount, stored.data());
    // The stored range holds exactly the samples the builder rendered for the unit.
    const voicelib::UnitSpec* spec = nullptr;
    for (const voicelib::UnitSpec& u : voicelib::SingerUnits()) {
      if (u.partTag == part.partTag) spec = &u;
    }
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(stored == voicelib::RenderUnitSamples(*spec));
    struct Case {
      std::int64_t first;
      std::int32_t count;
    };
    const std::int32_t sampleCount = static_cast<std::int32_t>(part.sampleCount);
    for (const Case& c : {Case{low - 100, 300}, Case{high - 50, 200}, Case{low - 10, sampleCount + 20},
                          Case{high + 5, 10}}) {
      SCOPED_TRACE(c.first);
      std::vector<std::int16_t> window(static_cast<std::size_t>(c.count), 77);
      CSynFrameStep::ReadPartSamples(part, file, c.first, c.count, window.data());
      for (std::int32_t i = 0; i < c.count; ++i) {
        const std::int64_t s = c.first + i;
        const std::int16_t want = (s >= low && s < high) ? stored[static_cast<std::size_t>(s - low)] : 0;
        ASSERT_EQ(window[static_cast<std::size_t>(i)], want) << i;
      }
    }
  }
  // Without a file every sample is zero.
  const CDBDataPhUPart& part = *rig_.Articulation("k", "a", -700.0f);
  std::vector<std::int16_t> window(8, 5);
  CSynFrameStep::ReadPartSamples(part, nullptr, 0, 8, window.data());
  for (std::int16_t s : window) EXPECT_EQ(s, 0);
}

TEST_F(UnitFrames, PartWithoutSamplesGetsNoSampleSpectrum) {
  SynTimelineNote& n = rig_.PlaceSustainedA(10);
  auto* part = const_cast<CDBDataPhUPart*>(n.unitRecord.part);
  CSMSFrame out;
  EXPECT_TRUE(step().FetchUnitFrame(n, 3, out, true, true));
  const std::uint64_t origin = part->sampleOrigin;
  part->sampleOrigin = 0;
  EXPECT_FALSE(step().FetchUnitFrame(n, 3, out, true, true));
  part->sampleOrigin = origin;
}

// The stored form, flags, pitch and time of a frame: what a kept copy must reproduce.
std::string FrameState(CSMSFrame& frame) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream s(file.get(), 0);
  frame.Write(s);
  std::string state(file->Bytes().begin(), file->Bytes().end());
  char scalars[64];
  std::snprintf(scalars, sizeof scalars, "|%llx|%a|%a", static_cast<unsigned long long>(frame.flags),
                static_cast<double>(frame.pitch), frame.time);
  return state + scalars;
}

TEST_F(UnitFrames, KeptFramesAndSpectraEqualFreshReads) {
  const CDBSinger& singer = *rig_.singer();
  const CDBDataPhUPart* a = rig_.Stationary("a", -700.0f);
  const CDBDataPhUPart* ka = rig_.Articulation("k", "a", -700.0f);
  const std::uint32_t count = static_cast<std::uint32_t>(step().windowLength()) + 1;
  const std::int32_t spectrumFloats = CSpectralProcessor::AnalysisSizeFor(count, 1.0f) + 2;
  CUnitFrameCache cache(step().windowLength(), spectrumFloats);
  const auto* preset = reinterpret_cast<const std::uint32_t*>(GetRealtimeQualityPreset(2));  // thins envelopes
  struct Read {
    const CDBDataPhUPart* part;
    std::int32_t index;
    const std::uint32_t* descriptor;
    int pair;
  };
  // Like the step's work frames, each frame carries what the previous read left, and a
  // kept frame must give what the plain read gives into a frame with the same history.
  // Pair 0 is first read with a descriptor (its envelopes then thin every later read);
  // pairs 1 and 2 never are; pair 2 is first filled from a kept frame, then read anew.
  // Repeats, more frames than the cache keeps (so kept frames are evicted and read again),
  // an index past the end and the same frame of another part.
  const std::vector<Read> reads{{a, 3, preset, 0},  {a, 3, nullptr, 1},  {a, 3, nullptr, 2}, {ka, 7, nullptr, 2},
                                {a, 3, nullptr, 0}, {a, 3, nullptr, 1},
                                {ka, 3, nullptr, 1}, {a, 4, nullptr, 1}, {ka, 5, nullptr, 1}, {a, 6, nullptr, 1},
                                {a, 3, nullptr, 1},  {a, 999, nullptr, 1}, {a, a->frameCount - 1, nullptr, 1},
                                {ka, 3, nullptr, 1}, {a, 4, nullptr, 0}, {a, 4, nullptr, 1}};
  CSMSFrame viaCache[3], direct[3];
  for (const Read& r : reads) {
    SCOPED_TRACE(testing::Message() << (r.part == a ? "a " : "ka ") << r.index << (r.descriptor ? " preset" : "")
                                    << " pair " << r.pair);
    CSynFrameStep::ReadPartFrame(*r.part, singer, r.index, direct[r.pair], r.descriptor);
    cache.ReadPartFrame(*r.part, singer, r.index, viaCache[r.pair], r.descriptor);
    ASSERT_EQ(FrameState(viaCache[r.pair]), FrameState(direct[r.pair]));
  }
  // Pair 1's frames read as a new frame does.
  CSMSFrame fresh;
  CSynFrameStep::ReadPartFrame(*a, singer, 4, fresh);
  EXPECT_EQ(FrameState(viaCache[1]), FrameState(fresh));

  // Sample windows: a kept spectrum is the analysis of exactly these samples.
  auto window = [&](std::int32_t seed) {
    std::vector<std::int16_t> w(count);
    for (std::uint32_t i = 0; i < count; ++i) w[i] = static_cast<std::int16_t>((i * 37 + seed * 101) % 2001 - 1000);
    return w;
  };
  std::vector<std::int16_t> nearly = window(1);
  nearly[count / 3] += 1;  // one sample apart from window 1
  const std::vector<std::vector<std::int16_t>> windows{window(1), window(1), nearly, window(2), window(1), nearly};
  std::vector<float> expected(static_cast<std::size_t>(spectrumFloats));
  for (const auto& w : windows) {
    float* out = expected.data();
    std::uint32_t wantBins = 0, bins = 0;
    step().renderer().AnalyzeInt16(w.data(), count, step().renderer().WindowKind(), -200.0f, nullptr, nullptr,
                                   &wantBins, CSpectralProcessor::kModeSpectrum, &out, 1.0f, 0);
    const float* got = cache.Spectrum(step().renderer(), w.data(), count, step().renderer().WindowKind(), 1.0f, &bins);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(bins, wantBins);
    for (std::uint32_t k = 0; k < 2 * bins + 2; ++k) ASSERT_EQ(got[k], expected[k]) << k;
  }
}

TEST_F(UnitFrames, SilencePhonemeOfAnArticulationLosesPitchAndResonances) {
  NoteSpec spec;
  spec.part = rig_.Articulation("a", "Sil", -700.0f);
  spec.first = Phoneme("a");
  spec.second = Phoneme("Sil");
  spec.offset = 0;
  SynTimelineNote& n = rig_.Place(spec);
  const CDBDataPhUPart& part = *spec.part;
  ASSERT_GE(part.regions.size(), 2u);
  CSMSFrame vowel, silence;
  const auto inVowel = static_cast<std::int32_t>(part.regions[0].first + 1);
  const auto inSilence = static_cast<std::int32_t>(part.regions[1].first + 1);
  step().ReadNoteFrame(n, inVowel, vowel, false, false, 0, false, 0);
  step().ReadNoteFrame(n, inSilence, silence, false, false, 0, false, 0);
  EXPECT_TRUE(vowel.HasGroup(9));
  EXPECT_EQ(silence.pitch, -FLT_MAX);
  EXPECT_FALSE(silence.HasGroup(9));
  EXPECT_FALSE(silence.HasGroup(21));
  EXPECT_FALSE(silence.HasGroup(22));
  // With the phoneme order swapped the first segment belongs to "Sil".
  n.phonemeOrderSwapped = 1;
  step().ReadNoteFrame(n, inVowel, vowel, false, false, 0, false, 0);
  EXPECT_FALSE(vowel.HasGroup(9));
}

TEST_F(UnitFrames, SegmentLevelsAndSegmentIndex) {
  NoteSpec spec;
  spec.part = rig_.Articulation("k", "a", -700.0f);
  spec.first = Phoneme("k");
  spec.second = Phoneme("a");
  spec.offset = 0;
  SynTimelineNote& n = rig_.Place(spec);
  const CDBDataPhUPart& part = *spec.part;
  CSynFrameStep::ComputeSegmentLevels(part, *rig_.singer());
  EXPECT_EQ(part.levelsComputed, 1);
  ASSERT_EQ(part.segmentLevels.size(), part.regions.size());
  for (float level : part.segmentLevels) EXPECT_GT(level, -200.0f);
  // A part without segments is only marked.
  CDBDataPhUPart empty(0);
  CSynFrameStep::ComputeSegmentLevels(empty, *rig_.singer());
  EXPECT_EQ(empty.levelsComputed, 1);
  EXPECT_TRUE(empty.segmentLevels.empty());

  SynFrameRecord record;
  record.note = &n;
  struct Case {
    float position;
    std::int32_t segment;
  };
  const float last = static_cast<float>(part.frameCount - 1);
  for (const Case& c : {Case{-5.0f, 0}, Case{static_cast<float>(part.regions[1].first), 1},
                        Case{static_cast<float>(part.regions[1].first) - 0.5f, 0}, Case{last + 50.0f, 1}}) {
    record.unitPosition = c.position;
    EXPECT_EQ(CSynFrameStep::GetSegmentIndex(record), c.segment) << c.position;
    EXPECT_EQ(CSynFrameStep::GetSegmentPhoneme(record), c.segment == 0 ? Phoneme("k") : Phoneme("a"));
  }
  record.note = nullptr;
  EXPECT_EQ(CSynFrameStep::GetSegmentIndex(record), -1);
}

TEST_F(UnitFrames, UnitPowerOfTheSamplesAroundAFrame) {
  SynTimelineNote& n = rig_.PlaceSustainedA(10);
  EXPECT_EQ(step().GetUnitPower(nullptr, rig_.singer(), 3.0f), 1.0f);
  EXPECT_EQ(step().GetUnitPower(n.unitRecord.part, nullptr, 3.0f), 1.0f);
  const float p = step().GetUnitPower(n.unitRecord.part, rig_.singer(), 10.0f);
  EXPECT_GT(p, 0.0f);
  EXPECT_LT(p, 1.0f);
}

TEST_F(UnitFrames, ConsonantFade) {
  NoteSpec spec;
  spec.part = rig_.Articulation("k", "a", -700.0f);
  spec.first = Phoneme("k");
  spec.second = Phoneme("a");
  spec.offset = 0;
  spec.frames = 20;
  SynTimelineNote& n = rig_.Place(spec);
  n.leftSegmentFrames = 10;
  SynFrameRecord record;
  record.note = &n;
  record.unitPosition = 0.0f;  // segment 0: "k", a plosive
  EXPECT_FLOAT_EQ(step().GetConsonantFade(record, n.startFrame), 0.5f);      // 10 frames away
  EXPECT_FLOAT_EQ(step().GetConsonantFade(record, n.startFrame + 8), 0.25f);  // 2 frames away
  NoteSpec s;
  s.part = rig_.Articulation("s", "a", -700.0f);
  s.first = Phoneme("s");
  s.second = Phoneme("a");
  s.offset = 0;
  SynTimelineNote& fricative = rig_.Place(s);
  fricative.leftSegmentFrames = 5;
  record.note = &fricative;
  EXPECT_FLOAT_EQ(step().GetConsonantFade(record, fricative.startFrame), 1.0f);  // 5 >= 3 frames away
  EXPECT_NEAR(step().GetConsonantFade(record, fricative.startFrame + 4), 1.0f / 3.0f, 1e-6);
  record.unitPosition = static_cast<float>(s.part->regions[1].first);  // the vowel: no fade
  EXPECT_EQ(step().GetConsonantFade(record, fricative.startFrame + 6), 0.0f);
}

}  // namespace

namespace {

TEST(EngineInstance, GrowlProfilesReachTheProcessorWhenTheVoiceIsSelected) {
  EngineRig rig;
  CVQModification* vqm = rig.engine().state().vqm;
  ASSERT_NE(vqm, nullptr);  // made by the static setting, disabled
  EXPECT_EQ(vqm->profile(), nullptr);
  rig.PlaceSustainedA(4);
  rig.Render(1);  // the note names bank 0, program 0: the synthetic singer has growl parts
  ASSERT_NE(vqm->profile(), nullptr);
  EXPECT_EQ(vqm->profile()->samples.size(), 2u);
  EXPECT_TRUE(vqm->IsEnabled());
  EXPECT_EQ(rig.engine().state().bank, 0);
}

}  // namespace

namespace {

// The sequencer's side of the step: fills the timeline when asked for frame 0.
class PhraseDecoder final : public IScoreDecoder {
 public:
  explicit PhraseDecoder(EngineRig& rig) : rig_(rig) {}
  void DecodeEvents(std::int32_t frame, const DOZEventBlock& events, CSynTimeline& timeline) override {
    frames.push_back(frame);
    eventCounts.push_back(events.count);
    EXPECT_EQ(&timeline, rig_.engine().timeline());
    if (frame == 0) PlacePhrase(rig_);
  }
  void Start() override { ++starts; }
  void ApplyStaticSetting(CSynTimeline& timeline) override { bound = &timeline; }
  void SetMode(bool realtime) override { modes.push_back(realtime); }
  CSynTimeline* bound = nullptr;
  std::vector<bool> modes;
  std::vector<std::int32_t> frames;
  std::vector<std::int32_t> eventCounts;
  int starts = 0;

 private:
  EngineRig& rig_;
};

TEST(EngineInstance, DecodeHookRunsBeforeTheTimelineIsRead) {
  EngineRig rig;
  PhraseDecoder decoder(rig);
  rig.engine().SetScoreDecoder(&decoder);
  rig.engine().Stop();
  ASSERT_EQ(rig.engine().Start(), 0);
  EXPECT_EQ(decoder.starts, 1);
  const std::vector<std::int16_t> heard = rig.Render(30);
  EXPECT_EQ(decoder.frames, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                       15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
  EngineRig direct;
  PlacePhrase(direct);
  EXPECT_EQ(heard, direct.Render(30));  // as if the notes had been placed before the run
  DOZExportValues v{};
  const DOZEventBlock events{3, nullptr};
  rig.engine().StepExportScore(events, &v);
  EXPECT_EQ(decoder.frames.back(), 30);
  EXPECT_EQ(decoder.eventCounts.back(), 3);
  // A static setting binds the new timeline and selects the mode.
  rig.engine().Stop();
  SynEngineSetting realtime;
  realtime.synthesisMode = 2;
  ASSERT_EQ(rig.engine().ApplyStaticSetting(realtime), 0);
  EXPECT_EQ(decoder.bound, rig.engine().timeline());
  EXPECT_EQ(decoder.modes, std::vector<bool>{true});
  EXPECT_TRUE(rig.timeline().realtime());
  EXPECT_EQ(rig.timeline().notes().capacity(), 32);
  ASSERT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);  // mode 0: unchanged
  EXPECT_TRUE(rig.timeline().realtime());
  EXPECT_EQ(decoder.modes, (std::vector<bool>{true, true}));
}

// A UVoice whose second voice is the second singer: the engine finds the partner by its
// id, the mix blends it in (the audio changes), and the same timeline gives the same bytes.
TEST(EngineInstance, SecondSingerBlendsInAndRendersDeterministically) {
  auto render = [](float mix) {
    EngineRig rig(false, "Normal", true);
    UVoiceTableEntryV4 row{};
    for (int i = 0; i < 5; ++i) row.parameters[i] = 64;
    const char16_t primary[] = u"SYNTH1", secondary[] = u"SYNTH2";
    for (int i = 0; primary[i]; ++i) row.voiceLibraryId[i] = primary[i];
    for (int i = 0; secondary[i]; ++i) row.secondaryVoiceLibraryId[i] = secondary[i];
    const DSEUVoiceTable table{1, &row};
    rig.table().SetUVoiceTableV4(&table);
    EXPECT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);
    EXPECT_EQ(rig.engine().Start(), 0);
    rig.timeline().SetCurvePoint(CurveSecondVoiceMix, 0, mix);
    PlacePhrase(rig);
    std::vector<std::int16_t> out = rig.Render(40);
    EXPECT_EQ(rig.engine().state().secondaryIndex, 1);
    return out;
  };
  const std::vector<std::int16_t> blended = render(1.0f);
  EXPECT_EQ(blended, render(1.0f));
  EXPECT_NE(blended, render(0.0f));
  std::int64_t energy = 0;
  for (std::int16_t s : blended) energy += std::abs(s);
  EXPECT_GT(energy, 0);
}

}  // namespace

namespace {

TEST(EngineInstance, VoiceWithoutGrowlDisablesTheProcessor) {
  EngineRig rig(false);
  // A second library without "vqm" data (the builder's second singer) as (0, 1).
  testsupport::TempDir plain;
  ASSERT_EQ(voicelib::WriteSecondSinger(plain.path(), "voice2"), 0u);
  rig.dbm().AddVoiceLibrary("PLAIN", plain / "voice2.ddb");
  // Libraries are opened by the first load only: a fresh table sees both.
  CUVoiceTable table;
  table.SetDBM(&rig.dbm());
  const UVoiceTableEntry rows[2] = {enginetest::HostRow(0, 0, "SYNTH1"), enginetest::HostRow(0, 1, "PLAIN")};
  const DSEUVoiceTable host{2, rows};
  table.SetUVoiceTable(&host);
  CSynEngine engine(table);
  ASSERT_EQ(engine.ApplyStaticSetting(SynEngineSetting{}), 0);
  ASSERT_EQ(engine.Start(), 0);
  CVQModification* vqm = engine.state().vqm;
  ASSERT_NE(vqm, nullptr);
  CSynTimeline& tl = *engine.timeline();
  for (std::int32_t program : {0, 1}) {
    auto note = tl.AppendNote(2);
    note->firstPhoneme = -1;
    note->secondPhoneme = -1;
    note->voiceBank = 0;
    note->voiceProgram = program;
  }
  DOZSlotOutput out;
  const DOZEventBlock events{0, nullptr};
  engine.StepSynthesis(events, &out);
  EXPECT_EQ(engine.state().program, 0);
  EXPECT_TRUE(vqm->IsEnabled());
  engine.StepSynthesis(events, &out);
  engine.StepSynthesis(events, &out);
  EXPECT_EQ(engine.state().program, 1);
  EXPECT_FALSE(vqm->IsEnabled());
}

}  // namespace
