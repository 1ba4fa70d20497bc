// Unvoiced frames (a fricative's spectrum, the noise substitution rules) and the real-time
// voiced variant (its presets and what it leaves out).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "platform/crt_rand.h"
#include "synth_support.h"
#include "synthetic_voice.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"

namespace {

namespace g = frame_group;

// The engine's noise table: 220,501 values from the C runtime sequence seeded 23.
const std::vector<std::int16_t>& NoiseTable() {
  // Built once on first use. Initialising a function-local static is thread-safe in C++11. The
  // table uses the same seed, 23, as the rigs' random sequence.
  static const std::vector<std::int16_t> table = [] {
    std::vector<std::int16_t> t(220501);
    platform::CrtRandom r(23);
    for (auto& v : t) v = static_cast<std::int16_t>(static_cast<std::int32_t>(65536.0 * (r.Next() / 32767.0 + 1.0)) - 32768);
    return t;
  }();
  return table;
}

// Owns everything one unvoiced synthesis needs. `services` holds raw pointers to `renderer` and
// `random`, so a copied rig would point at the original's members. Use each rig in place.
struct UnvoicedRig {
  std::unique_ptr<CSynFrameRenderer> renderer = synthtest::MakeRenderer();
  CSynFrameSynthesizer synth;
  platform::CrtRandom random{23};
  FrameSynthesisServices services;
  UnvoicedRig() {
    synth.Allocate(synthtest::EngineConfig(*renderer));
    services.renderer = renderer.get();
    services.random = &random;
    services.noiseTable = NoiseTable().data();
    services.noiseCount = static_cast<std::int32_t>(NoiseTable().size());
  }
};

TEST(UnvoicedSynthesis, FricativeEnergyLiesAbove3kHz) {
  UnvoicedRig rig;
  auto unit = synthtest::UnitFrameWithSpectrum(*rig.renderer, "s");
  const float control[10] = {-6900.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::int16_t> out;
  CSMSFrame frame;
  for (int i = 0; i < 40; ++i) {
    FrameSynthesisInput in;
    in.frameIndex = i;
    in.control = control;
    in.dynamics = 0.6f;
    in.currentUnit = unit.get();
    frame.ReleaseGroups(kFrameFullMask, 1, 0);
    frame.time = i * 256.0 / 44100.0;
    EXPECT_TRUE(rig.synth.SynthesizeUnvoicedFrame(frame, in, rig.services));
    // The target frame takes the renderer's 1,025 bins, not the unit's 2,049.
    ASSERT_EQ(frame.bandCount, 1025);
    rig.renderer->RenderFrame(FrameSpectrum{frame.bandLevels.data(), frame.bandPhases.data(), frame.bandCount}, 1.0f);
    out.insert(out.end(), rig.renderer->Output(), rig.renderer->Output() + 256);
  }
  // Power spectrum of 4,096 output samples (Hann window, plain DFT).
  const std::size_t n = 4096;
  // 40 hops give 10,240 samples. Starting at 2,048 skips the first eight hops of the overlap-add
  // start, and 2,048 + 4,096 stays inside the output.
  const std::int16_t* x = out.data() + 2048;
  const double pi = 3.14159265358979323846;
  double low = 0.0, high = 0.0;
  // Bins are about 10.77 Hz apart (44100 / 4096). Bins 1–278 fall below 3 kHz (278 → 2,993 Hz) and
  // bins 279–2,047 above it. Taking k x t modulo n keeps the angle small without changing its
  // value.
  for (std::size_t k = 1; k < n / 2; ++k) {
    std::complex<double> s = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * pi * t / (n - 1));
      s += w * x[t] * std::polar(1.0, -2.0 * pi * static_cast<double>(k * t % n) / n);
    }
    const double p = std::norm(s);
    (k * 44100.0 / n < 3000.0 ? low : high) += p;
  }
  ASSERT_GT(high, 0.0);
  // At least 95 % of the windowed power must lie above 3 kHz.
  EXPECT_GT(high / (low + high), 0.95);
}

// An articulation note "s" -> "a" over a part whose first segment has `segmentFrames`
// frames, sung with `cutFrames` frames for the first phoneme.
struct StretchCase {
  // The note's first phoneme.
  const char* phoneme;
  // When true, the note has no second phoneme.
  bool stationary;
  // Length of the part's first region.
  std::uint32_t segmentFrames;
  // The note's leftSegmentFrames, the length the first phoneme is sung for.
  std::int32_t cutFrames;
  // The expected result: whether the stored spectrum was replaced.
  bool substituted;
};

TEST(UnvoicedSynthesis, NoiseSubstitutionFollowsTheStretchRules) {
  CDBSinger& singer = synthtest::SyntheticSinger();
  const StretchCase cases[] = {
      {"s", false, 100, 109, false},  // 1.09 times: the stored spectrum stays
      {"s", false, 100, 110, true},   // 1.1 times and 10 frames longer: noise
      {"s", false, 30, 33, true},     // 1.1 times, exactly 3 frames longer
      {"s", false, 20, 22, false},    // 1.1 times but only 2 frames longer
      {"k", false, 10, 200, false},   // a plosive never
      {"s", true, 10, 200, false},    // a stationary note never
      {"s", false, 3, 5, false},      // a short even segment stretched less than twice
      {"s", false, 3, 7, true},       // ... and more than twice
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(std::string(c.phoneme) + " " + std::to_string(c.segmentFrames) + " " + std::to_string(c.cutFrames));
    UnvoicedRig rig;
    auto unit = synthtest::UnitFrameWithSpectrum(*rig.renderer, "s");
    CDBDataPhUPart part(0);
    // The part has the first region plus a second region of 10 frames. The note likewise ends 10
    // frames after its cut.
    part.frameCount = static_cast<std::int32_t>(c.segmentFrames) + 10;
    part.regions = {{0, c.segmentFrames, 1, c.segmentFrames - 1}, {c.segmentFrames, c.segmentFrames + 10, c.segmentFrames + 1, c.segmentFrames + 9}};
    SynTimelineNote note;
    note.startFrame = 0;
    note.endFrame = c.cutFrames + 10;
    note.leftSegmentFrames = c.cutFrames;
    note.firstPhoneme = voicelib::PhonemeIndex(c.phoneme);
    note.secondPhoneme = c.stationary ? SynTimelineNote::kNoPhoneme : voicelib::PhonemeIndex("a");
    note.unitRecord.part = &part;
    const float control[10] = {-6900.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    FrameSynthesisInput in;
    in.frameIndex = 3;
    in.control = control;
    in.dynamics = 0.6f;  // 0 dB
    in.currentUnit = unit.get();
    in.note = &note;
    in.unitPosition = 1.0f;
    in.singer = &singer;
    CSMSFrame frame;
    frame.time = 0.25;
    rig.synth.SynthesizeUnvoicedFrame(frame, in, rig.services);
    bool same = true;
    // Target bin i and unit bin 2i lie at the same frequency. An unchanged spectrum therefore
    // copies every other source bin, and any difference counts as substitution.
    for (std::int32_t i = 0; i < frame.bandCount; ++i) {
      if (frame.bandLevels[i] != unit->bandLevels[2 * i] || frame.bandPhases[i] != unit->bandPhases[2 * i]) same = false;
    }
    EXPECT_EQ(!same, c.substituted);
    // The second and third calls run on the same rig after the first. Equal levels at the same
    // time, and different levels at 0.5 s, show the noise follows the frame's time, not state
    // advanced by earlier calls.
    if (c.substituted) {
      // The noise depends only on the frame's time.
      CSMSFrame again, later;
      again.time = 0.25;
      later.time = 0.5;
      rig.synth.SynthesizeUnvoicedFrame(again, in, rig.services);
      rig.synth.SynthesizeUnvoicedFrame(later, in, rig.services);
      EXPECT_EQ(0, std::memcmp(again.bandLevels.data(), frame.bandLevels.data(), sizeof(float) * frame.bandCount));
      EXPECT_NE(0, std::memcmp(later.bandLevels.data(), frame.bandLevels.data(), sizeof(float) * frame.bandCount));
    }
  }
}

// The expected gains are -3 dB at dynamics 0, 0 dB at 0.6 and +1 dB at 1.0. Bin 100 of the target
// is compared with bin 200 of the unit, the same frequency. For example, -3 dB is a linear ratio
// of about 0.708.
TEST(UnvoicedSynthesis, DynamicsScaleTheResidual) {
  UnvoicedRig rig;
  auto unit = synthtest::UnitFrameWithSpectrum(*rig.renderer, "s");
  const float control[10] = {-6900.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& [dynamics, db] : {std::pair{0.0f, -3.0}, std::pair{0.6f, 0.0}, std::pair{1.0f, 1.0}}) {
    FrameSynthesisInput in;
    in.control = control;
    in.dynamics = dynamics;
    in.currentUnit = unit.get();
    CSMSFrame frame;
    rig.synth.SynthesizeUnvoicedFrame(frame, in, rig.services);
    const double ratio = frame.bandLevels[100] / unit->bandLevels[200];
    EXPECT_NEAR(20.0 * std::log10(ratio), db, 1e-4) << dynamics;
  }
}

// Presets 0 to 2 exist, and any index from 3 up gives null.
TEST(RealtimeVoicedSynthesis, PresetsAndWhatItLeavesOut) {
  const RealtimeQualityPreset* p0 = GetRealtimeQualityPreset(0);
  const RealtimeQualityPreset* p1 = GetRealtimeQualityPreset(1);
  const RealtimeQualityPreset* p2 = GetRealtimeQualityPreset(2);
  ASSERT_TRUE(p0 && p1 && p2);
  EXPECT_EQ(GetRealtimeQualityPreset(3), nullptr);
  EXPECT_FLOAT_EQ(p0->bandRatio, 0.9f);
  EXPECT_EQ(p0->harmonicLimit, 192);
  EXPECT_EQ(p1->harmonicLimit, 128);
  EXPECT_EQ(p1->group23Flag, 1u);
  EXPECT_EQ(p1->group23Parameter, 10u);
  EXPECT_FLOAT_EQ(p2->bandRatio, 0.45f);
  EXPECT_EQ(p2->group37Flag, 1u);
  EXPECT_EQ(p2->group37Parameter, 2u);

  auto renderer = synthtest::MakeRenderer();
  CSynFrameSynthesizer synth;
  synth.Allocate(synthtest::EngineConfig(*renderer));
  platform::CrtRandom random(23);
  synthtest::CountingHost host;
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.random = &random;
  services.host = &host;
  // This unit carries no recorded spectrum, so the stage writes the harmonics itself.
  auto unit = synthtest::VowelUnitFrame("a", -1200.0f);
  CSMSFrame target;
  float ratio = 1.0f;
  synthtest::TransposeInto(*unit, -1200.0f, target, &ratio);
  const float control[10] = {-1200.0f, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, 0};
  FrameSynthesisInput in;
  in.control = control;
  in.currentUnit = unit.get();
  in.pitchRatio = ratio;
  in.realtime = true;
  EXPECT_TRUE(synth.SynthesizeVoicedFrameRealtime(target, in, services, 2));
  EXPECT_EQ(host.mix, 0);     // no pulse spectrum, no shaper mix
  EXPECT_EQ(host.shaper, 1);  // the shaping itself runs
  // Preset 2 keeps sinusoids up to min(0.45 x Nyquist, 64 x f0) = 9,922.5 Hz.
  for (std::int32_t k = 0; k < target.sinusoidCount; ++k) {
    const double f = (k + 1) * 220.0;
    if (f > 0.45 * 22050.0) {
      EXPECT_EQ(target.frequencies[k], 0.0f) << k;
    } else {
      EXPECT_GT(target.frequencies[k], 0.0f) << k;
    }
  }
}

}  // namespace
