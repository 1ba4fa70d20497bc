// The blends of a unit frame toward the part recorded across the sung pitch and toward the
// second voice, over a stand-in part reader whose frames tell the parts apart.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sms/sms_frame.h"
#include "synth/frame_synthesis.h"
#include "synth_support.h"
#include "synthetic_voice.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/avoice_parameter.h"
#include "voicedb/chunk_id.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_voice.h"
#include "library_writer.h"
#include <algorithm>

namespace {

namespace g = frame_group;

// A frame with three resonances at base, 2 base, 3 base Hz, a pitch and an excitation.
std::unique_ptr<CSMSFrame> ResonanceFrame(double base, float excitationGain = -20.0f,
                                          float excitationSlope = -0.0002f) {
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest r;
  r.mask = FrameGroup(g::kPitch) | FrameGroup(g::kResonances) | FrameGroup(g::kExcitation);
  r.resonanceCount = 3;
  r.excitationResonanceCount = 1;
  f->Allocate(r, 1);
  for (int i = 0; i < 3; ++i) f->resonances[i]->Set(base * (i + 1), -6.0 * i, 100.0);
  f->excitationResonances[0]->Set(200.0, -6.0, 200.0);
  f->excitationGain = excitationGain;
  f->excitationSlopeDepth = -30.0f;
  f->excitationSlope = excitationSlope;
  f->flags |= kFrameFlagPitchInCents;
  f->pitch = 6000.0f;
  return f;
}

// Serves one frame per part (every index alike), a power per part, fixed segment levels.
struct StandInSource : IPartFrameSource {
  std::map<const CDBDataPhUPart*, CSMSFrame*> frames;
  std::map<const CDBDataPhUPart*, float> powers;
  int reads = 0;
  void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger&, std::int32_t, CSMSFrame& out) override {
    ++reads;
    out.ReleaseGroups(kFrameFullMask, 1, 0);
    auto it = frames.find(&part);
    if (it != frames.end()) it->second->CopyTo(&out, kFrameFullMask, 1);
  }
  void ComputeSegmentLevels(const CDBDataPhUPart&, const CDBSinger&) override {}
  float GetUnitPower(const CDBDataPhUPart& part, const CDBSinger&, float) override {
    auto it = powers.find(&part);
    return it != powers.end() ? it->second : 1.0f;
  }
};

struct NeighbourRig {
  CDBDataPhU unit{MakeChunkId("STAu")};
  CDBDataPhUPart* p6000 = nullptr;
  CDBDataPhUPart* p6050 = nullptr;
  CDBDataPhUPart* p6200 = nullptr;
  std::unique_ptr<CSMSFrame> f6000 = ResonanceFrame(1000.0);
  std::unique_ptr<CSMSFrame> f6050 = ResonanceFrame(1100.0);
  std::unique_ptr<CSMSFrame> f6200 = ResonanceFrame(2000.0);
  StandInSource source;
  SynTimelineNote note;

  CDBDataPhUPart* AddPart(float pitch) {
    auto* p = new CDBDataPhUPart(MakeChunkId("STAp"));
    p->pitchKey = pitch;
    p->frameCount = 20;
    unit.AddChild(p);
    return p;
  }
  NeighbourRig() {
    p6000 = AddPart(6000.0f);
    p6050 = AddPart(6050.0f);
    p6200 = AddPart(6200.0f);
    source.frames = {{p6000, f6000.get()}, {p6050, f6050.get()}, {p6200, f6200.get()}};
    note.unitRecord.part = p6000;
    note.firstPhoneme = 1;
    note.secondPhoneme = SynTimelineNote::kNoPhoneme;
  }
  // Two segments of `length0` frames in P0 and `lengthQ` in the 6,200 part, with levels.
  void MakeArticulation(std::uint32_t length0, std::uint32_t lengthQ, float level0, float levelQ) {
    note.secondPhoneme = 2;
    p6000->regions = {{0, length0, 1, length0 - 1}, {length0, 2 * length0, length0 + 1, 2 * length0 - 1}};
    p6200->regions = {{0, lengthQ, 1, lengthQ - 1}, {lengthQ, 2 * lengthQ, lengthQ + 1, 2 * lengthQ - 1}};
    p6050->regions = p6000->regions;
    p6000->frameCount = static_cast<std::int32_t>(2 * length0);
    p6200->frameCount = static_cast<std::int32_t>(2 * lengthQ);
    p6000->segmentLevels = {level0, level0};
    p6200->segmentLevels = {levelQ, levelQ};
    p6050->segmentLevels = {level0, level0};
    p6000->levelsComputed = p6200->levelsComputed = p6050->levelsComputed = 1;
  }
};

// What the blend toward `partner` by w makes of `out`'s resonance groups.
std::unique_ptr<CSMSFrame> Expected(const CSMSFrame& out, const CSMSFrame& partner, float w) {
  auto c = std::make_unique<CSMSFrame>();
  auto e = std::make_unique<CSMSFrame>();
  const_cast<CSMSFrame&>(out).CopyTo(c.get(), kResonanceDataMask, 0);
  CSMSFrame::Interpolate(*c, partner, *e, kResonanceDataMask, w, 3, 44100, 128, 1.0f, 0, nullptr);
  return e;
}

TEST(NeighbourPitchBlend, BlendsTowardThePartBeyondAHundredCents) {
  NeighbourRig rig;
  CSynPartBlender blender;
  auto out = ResonanceFrame(1000.0);
  const auto expected = Expected(*out, *rig.f6200, 0.25f);
  NeighbourBlendInput in;
  in.note = &rig.note;
  in.singer = &synthtest::SyntheticSinger();
  in.partFrame = 5;
  in.targetPitch = 6050.0f;
  float gain = 1.0f;
  blender.BlendNeighbourPitchPart(in, rig.source, *out, &gain);
  ASSERT_EQ(rig.source.reads, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(out->resonances[i]->frequency, expected->resonances[i]->frequency) << i;
  }
  EXPECT_GT(out->resonances[0]->frequency, 1000.0);
  EXPECT_EQ(gain, 1.0f);
}

TEST(NeighbourPitchBlend, FrameWithoutResonancesGetsASampleGain) {
  NeighbourRig rig;
  // Partner and note frames without resonances; the parts' powers differ by 6 dB.
  CSMSFrame bare;
  bare.flags |= FrameGroup(g::kPitch);
  bare.pitch = 6200.0f;
  rig.source.frames[rig.p6200] = &bare;
  rig.source.powers = {{rig.p6000, 0.01f}, {rig.p6200, 0.04f}};
  CSynPartBlender blender;
  CSMSFrame out;
  NeighbourBlendInput in;
  in.note = &rig.note;
  in.singer = &synthtest::SyntheticSinger();
  in.partFrame = 5;
  in.targetPitch = 6050.0f;  // w = 0.25
  for (const bool withSamples : {false, true}) {
    float gain = 1.0f;
    in.withSamples = withSamples;
    blender.BlendNeighbourPitchPart(in, rig.source, out, &gain);
    // h = 10 w log10(pB / pA) dB
    const double expected = withSamples ? std::pow(10.0, 10.0 * 0.25 * std::log10(4.0) / 20.0) : 1.0;
    EXPECT_NEAR(gain, expected, 1e-5) << withSamples;
  }
}

TEST(NeighbourPitchBlend, NothingBeyondTheTargetLeavesTheFrame) {
  NeighbourRig rig;
  CSynPartBlender blender;
  auto out = ResonanceFrame(1000.0);
  NeighbourBlendInput in;
  in.note = &rig.note;
  in.singer = &synthtest::SyntheticSinger();
  in.targetPitch = 5950.0f;  // below: no part under 5,900 cents
  float gain = 1.0f;
  blender.BlendNeighbourPitchPart(in, rig.source, *out, &gain);
  EXPECT_EQ(rig.source.reads, 0);
  EXPECT_EQ(out->resonances[0]->frequency, 1000.0);
}

TEST(NeighbourPitchBlend, SegmentsOfVeryDifferentLengthAreNotBlended) {
  for (const auto& [lengthQ, blended] : {std::pair{40u, false}, std::pair{29u, true}, std::pair{3u, false}}) {
    NeighbourRig rig;
    rig.MakeArticulation(10, lengthQ, -20.0f, -20.0f);
    CSynPartBlender blender;
    auto out = ResonanceFrame(1000.0);
    NeighbourBlendInput in;
    in.note = &rig.note;
    in.singer = &synthtest::SyntheticSinger();
    in.partFrame = 5;
    in.targetPitch = 6100.0f;
    float gain = 1.0f;
    blender.BlendNeighbourPitchPart(in, rig.source, *out, &gain);
    EXPECT_EQ(rig.source.reads > 0, blended) << lengthQ;
  }
}

TEST(NeighbourPitchBlend, LevelMismatchReducesTheWeight) {
  // Powers 0.01 (both parts); P0's segment at lg(p^2) = -40 dB. Q's segment level decides
  // the mismatch: 6 dB keeps w, 12 dB or more sets it to 0.
  for (const auto& [mismatch, w] : {std::pair{6.0f, 0.5f}, std::pair{9.0f, 0.25f}, std::pair{12.0f, 0.0f}}) {
    NeighbourRig rig;
    rig.MakeArticulation(10, 10, -40.0f, -40.0f + mismatch);
    rig.source.powers = {{rig.p6000, 0.01f}, {rig.p6200, 0.01f}};
    CSynPartBlender blender;
    auto out = ResonanceFrame(1000.0);
    const auto expected = Expected(*out, *rig.f6200, w);
    NeighbourBlendInput in;
    in.note = &rig.note;
    in.singer = &synthtest::SyntheticSinger();
    in.partFrame = 5;
    in.targetPitch = 6100.0f;  // w = 0.5 before the reduction
    float gain = 1.0f;
    blender.BlendNeighbourPitchPart(in, rig.source, *out, &gain);
    EXPECT_NEAR(out->resonances[0]->frequency, expected->resonances[0]->frequency, 1e-6) << mismatch;
  }
  // Smoothed: the reduction climbs by at most 0.3 per call.
  NeighbourRig rig;
  rig.MakeArticulation(10, 10, -40.0f, -20.0f);
  rig.source.powers = {{rig.p6000, 0.01f}, {rig.p6200, 0.01f}};
  CSynPartBlender blender;
  NeighbourBlendInput in;
  in.note = &rig.note;
  in.singer = &synthtest::SyntheticSinger();
  in.partFrame = 5;
  in.targetPitch = 6100.0f;
  in.smooth = true;
  float gain = 1.0f;
  std::vector<float> steps;
  for (int i = 0; i < 4; ++i) {
    auto out = ResonanceFrame(1000.0);
    blender.BlendNeighbourPitchPart(in, rig.source, *out, &gain);
    steps.push_back(blender.levelReduction());
  }
  EXPECT_NEAR(steps[0], 0.3f, 1e-6);
  EXPECT_NEAR(steps[1], 0.6f, 1e-6);
  EXPECT_NEAR(steps[2], 0.9f, 1e-6);
  EXPECT_NEAR(steps[3], 1.0f, 1e-6);
}

// A singer's stationary unit of `phoneme` (the first kind under "stationary"), or null.
CDBDataPhU* StationaryUnit(CDBSinger& singer, const char* phoneme) {
  auto* stationary = dynamic_cast<CChunkArray*>(singer.GetVoice()->FindChild("stationary"));
  auto* kind = stationary ? dynamic_cast<CDBData*>(stationary->GetChild(0)) : nullptr;
  return kind ? kind->FindPhoneticUnit(static_cast<std::uint32_t>(voicelib::PhonemeIndex(phoneme))) : nullptr;
}

// The blend input of frame `partFrame` of a stationary note, sung at -1,200 cents.
SecondVoiceBlendInput StationaryInput(const SynTimelineNote& note, CDBSinger& singer, CDBSinger& second,
                                      const CAVoiceParameter& voice, std::int32_t partFrame, float amount) {
  SecondVoiceBlendInput in;
  in.note = &note;
  in.singer = &singer;
  in.secondSinger = &second;
  in.secondVoice = &voice;
  in.partFrame = partFrame;
  in.stationary = true;
  in.amount = amount;
  in.targetPitch = -1200.0f;
  return in;
}

// The second voice is the synthetic singer itself; its stationary "a" unit is the partner.
struct SecondVoiceRig {
  CDBSinger& singer = synthtest::SyntheticSinger();
  CDBDataPhUPart part{MakeChunkId("STAp")};
  SynTimelineNote note;
  StandInSource source;
  CAVoiceParameter second;
  std::unique_ptr<CSMSFrame> partner = ResonanceFrame(2000.0, 0.0f, 0.0f);  // a strong excitation
  SecondVoiceRig() {
    part.pitchKey = -1200.0f;
    part.frameCount = 20;
    note.unitRecord.part = &part;
    note.firstPhoneme = voicelib::PhonemeIndex("a");
    note.secondPhoneme = SynTimelineNote::kNoPhoneme;
    second.Clear();
  }
  SecondVoiceBlendInput Input(float amount) { return StationaryInput(note, singer, singer, second, 3, amount); }
  // Every part of the second voice's "a" unit serves the partner frame.
  void ServeAllParts(CSMSFrame* frame) {
    CDBDataPhU* unit = StationaryUnit(singer, "a");
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < unit->GetPartCount(); ++i) source.frames[unit->GetPart(i)] = frame;
  }
};

TEST(SecondVoiceBlend, AmountZeroOnlyTakesThePitchOfAFrameWithoutResonances) {
  SecondVoiceRig rig;
  rig.ServeAllParts(rig.partner.get());
  CSynPartBlender blender;
  CSMSFrame out;
  out.flags |= FrameGroup(g::kPitch);
  out.pitch = 220.0f;
  float gain = 0.5f;
  blender.BlendSecondVoice(rig.Input(0.0f), rig.source, out, &gain);
  EXPECT_EQ(rig.source.reads, 1);
  EXPECT_EQ(out.pitch, -FLT_MAX);
  EXPECT_EQ(gain, 1.0f);
}

TEST(SecondVoiceBlend, StrongExcitationOnlyShiftsTheGain) {
  SecondVoiceRig rig;
  rig.ServeAllParts(rig.partner.get());
  rig.second.SetP11(127);  // 24 dB
  CSynPartBlender blender;
  auto out = ResonanceFrame(1000.0);
  const float before = out->excitationGain;
  float gain = 1.0f;
  SecondVoicePartner partner;
  partner.blended = true;
  blender.BlendSecondVoice(rig.Input(0.5f), rig.source, *out, &gain, &partner);
  EXPECT_FLOAT_EQ(out->excitationGain, before + 12.0f);
  EXPECT_EQ(out->resonances[0]->frequency, 1000.0);
  EXPECT_FALSE(partner.blended) << "the resonances are still the frame's own";
  // A weak (structural) excitation blends the resonances instead.
  SecondVoiceRig weak;
  auto soft = ResonanceFrame(2000.0, -10.0f, -0.0002f);
  soft->pitch = -1200.0f;  // both frames near their parts' pitches
  weak.ServeAllParts(soft.get());
  auto out2 = ResonanceFrame(1000.0);
  out2->pitch = -1200.0f;
  blender.BlendSecondVoice(weak.Input(0.5f), weak.source, *out2, &gain, &partner);
  EXPECT_GT(out2->resonances[0]->frequency, 1000.0);
  // The partner named: the second voice's "a" part recorded at the target pitch.
  EXPECT_TRUE(partner.blended);
  EXPECT_EQ(partner.recordedPitch, -1200.0f);
}

// Reads frames from a singer's data file at the part's frame positions.
struct FileSource : IPartFrameSource {
  void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index, CSMSFrame& out) override {
    out.ReleaseGroups(kFrameFullMask, 1, 0);
    if (part.frameCount <= 0) return;
    index = std::clamp(index, 0, part.frameCount - 1);
    CChunkStream stream(singer.GetDataStream()->GetFile());
    stream.Seek(static_cast<std::int64_t>(part.framePositions[static_cast<std::size_t>(index)]));
    out.Read(stream);
  }
  void ComputeSegmentLevels(const CDBDataPhUPart&, const CDBSinger&) override {}
  float GetUnitPower(const CDBDataPhUPart&, const CDBSinger&, float) override { return 1.0f; }
};

TEST(SecondVoiceBlend, TheSecondSyntheticVoiceRaisesTheFormants) {
  CDBSinger& first = synthtest::SyntheticSinger();
  CDBSinger& second = synthtest::SecondSinger();
  // The note: the first voice's stationary "a" at 220 Hz.
  PartBracket parts;
  first.GetVoice()->FindStationaryParts("normal", static_cast<std::uint32_t>(voicelib::PhonemeIndex("a")), -1200.0f,
                                        &parts);
  ASSERT_NE(parts.a, nullptr);
  SynTimelineNote note;
  note.unitRecord.part = parts.a;
  note.firstPhoneme = voicelib::PhonemeIndex("a");
  note.secondPhoneme = SynTimelineNote::kNoPhoneme;
  FileSource source;
  CAVoiceParameter voice;
  voice.Clear();
  for (const float amount : {0.5f, 1.0f}) {
    CSMSFrame out;
    source.ReadPartFrame(*parts.a, first, 10, out);
    ASSERT_TRUE(out.HasGroup(g::kResonances));
    const double before = out.resonances[0]->frequency;
    CSynPartBlender blender;
    float gain = 1.0f;
    blender.BlendSecondVoice(StationaryInput(note, first, second, voice, 10, amount), source, out, &gain);
    const double expected = before + amount * (before * voicelib::kSecondVoiceFormantScale - before);
    EXPECT_NEAR(out.resonances[0]->frequency, expected, 0.02 * before) << amount;
  }
}

// A note frame without resonances takes the second voice as a gain on its samples: the
// voice's level g and the level difference of the partner's segment,
// 10^((g + dl) a / 20) with dl = (lv2 - lv0) a limited to [-18, 3] (0 when a level is
// exactly 0). The partner is the second synthetic voice's "a", whose segment levels differ
// from the note's part (a partner equal to the note's part would always give dl = 0).
TEST(SecondVoiceBlend, FrameWithoutResonancesTakesTheLevelDifferenceOfThePartner) {
  CDBSinger& first = synthtest::SyntheticSinger();
  CDBSinger& second = synthtest::SecondSinger();
  CDBDataPhU* unit = StationaryUnit(second, "a");
  ASSERT_NE(unit, nullptr);
  struct Case {
    std::int8_t p11;  // g = 0 dB at 0, 24 dB at 127
    float lv0, lv2, amount;
    double gainDb;  // 20 log10 of the expected sample gain
  };
  for (const Case& c : {Case{0, -30.0f, -36.0f, 1.0f, -6.0}, Case{127, -30.0f, -36.0f, 0.5f, 10.5},
                        Case{0, -40.0f, -20.0f, 0.5f, 1.5}, Case{0, -10.0f, -60.0f, 1.0f, -18.0},
                        Case{0, 0.0f, -36.0f, 1.0f, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "g byte " << int{c.p11} << ", levels " << c.lv0 << " / " << c.lv2
                                    << ", amount " << c.amount);
    // The partner's levels, whichever of the unit's parts the target pitch picks; put back
    // afterwards (the singer is shared by the program's tests).
    std::vector<std::pair<std::vector<float>, std::uint8_t>> saved;
    for (int i = 0; i < unit->GetPartCount(); ++i) {
      CDBDataPhUPart* q = unit->GetPart(i);
      saved.emplace_back(q->segmentLevels, q->levelsComputed.load());
      q->segmentLevels.assign(std::max<std::size_t>(1, q->regions.size()), c.lv2);
      q->levelsComputed = 1;
    }
    CDBDataPhUPart part(MakeChunkId("STAp"));
    part.pitchKey = -1200.0f;
    part.frameCount = 20;
    part.segmentLevels = {c.lv0};
    part.levelsComputed = 1;
    SynTimelineNote note;
    note.unitRecord.part = &part;
    note.firstPhoneme = voicelib::PhonemeIndex("a");
    note.secondPhoneme = SynTimelineNote::kNoPhoneme;
    CAVoiceParameter voice;
    voice.Clear();
    voice.SetP11(c.p11);
    CSMSFrame out;
    out.flags |= FrameGroup(g::kPitch);
    out.pitch = 220.0f;
    float gain = 1.0f;
    FileSource source;
    CSynPartBlender blender;
    blender.BlendSecondVoice(StationaryInput(note, first, second, voice, 10, c.amount), source, out, &gain);
    for (int i = 0; i < unit->GetPartCount(); ++i) {
      unit->GetPart(i)->segmentLevels = saved[static_cast<std::size_t>(i)].first;
      unit->GetPart(i)->levelsComputed = saved[static_cast<std::size_t>(i)].second;
    }
    EXPECT_NEAR(20.0 * std::log10(gain), c.gainDb, 1e-4);
    EXPECT_EQ(out.pitch, -FLT_MAX);
  }
}

// The unit of a singer's articulation tree at `path` ({"Sil", "^k", "a"}), or null.
const CDBDataPhU* ArticulationUnit(CDBSinger& singer, const std::vector<std::string>& path) {
  CChunk* c = singer.GetVoice()->FindChild("articulation");
  for (const std::string& name : path) {
    auto* array = dynamic_cast<CChunkArray*>(c);
    c = array ? array->FindChild(name.c_str()) : nullptr;
  }
  return dynamic_cast<const CDBDataPhU*>(c);
}

bool IsPartOf(const CDBDataPhU* unit, const CDBDataPhUPart* part) {
  for (std::int32_t i = 0; unit && i < unit->GetPartCount(); ++i) {
    if (unit->GetPart(i) == part) return true;
  }
  return false;
}

// An articulation note's partner in the second voice: a part of four segments names its
// unit by its three phonemes (K0 -> "^"K1 -> K2); without that unit, or for a part of
// another segment count, the unit of the note's two phonemes.
TEST(SecondVoiceBlend, ArticulationUnitOfTheSecondVoice) {
  CDBSinger& singer = synthtest::SyntheticSinger();
  const CDBDataPhU* silKa = ArticulationUnit(singer, {"Sil", "^k", "a"});
  const CDBDataPhU* silK = ArticulationUnit(singer, {"Sil", "k"});
  ASSERT_NE(silKa, nullptr);
  ASSERT_NE(silK, nullptr);
  struct Case {
    const char* what;
    std::uint32_t segments;
    std::vector<std::string> names;
    const CDBDataPhU* partner;
  };
  for (const Case& c : {Case{"four segments: [Sil ^k a]", 4, {"Sil", "k", "a"}, silKa},
                        Case{"no [Sil ^k i]: the note's phonemes", 4, {"Sil", "k", "i"}, silK},
                        Case{"two segments: the note's phonemes", 2, {"Sil", "k", "a"}, silK}}) {
    SCOPED_TRACE(c.what);
    CDBDataPhUPart part(MakeChunkId("STAp"));
    part.pitchKey = -1200.0f;
    part.frameCount = static_cast<std::int32_t>(8 * c.segments);
    for (std::uint32_t s = 0; s < c.segments; ++s) part.regions.push_back({8 * s, 8 * s + 8, 8 * s + 1, 8 * s + 7});
    SynTimelineNote note;
    note.unitRecord.part = &part;
    for (const std::string& name : c.names) note.unitRecord.names.Append(name.c_str());
    note.firstPhoneme = voicelib::PhonemeIndex("Sil");
    note.secondPhoneme = voicelib::PhonemeIndex("k");
    struct Recording : StandInSource {
      std::vector<const CDBDataPhUPart*> parts;
      void ReadPartFrame(const CDBDataPhUPart& p, const CDBSinger& s, std::int32_t i, CSMSFrame& out) override {
        parts.push_back(&p);
        StandInSource::ReadPartFrame(p, s, i, out);
      }
    } source;
    CAVoiceParameter voice;
    voice.Clear();
    SecondVoiceBlendInput in;
    in.note = &note;
    in.singer = &singer;
    in.secondSinger = &singer;
    in.secondVoice = &voice;
    in.segment = 1;
    in.partFrame = 9;
    in.stationary = false;
    in.amount = 0.5f;
    in.targetPitch = -1200.0f;
    auto out = ResonanceFrame(1000.0);
    float gain = 1.0f;
    CSynPartBlender blender;
    blender.BlendSecondVoice(in, source, *out, &gain);
    ASSERT_FALSE(source.parts.empty());
    for (const CDBDataPhUPart* read : source.parts) EXPECT_TRUE(IsPartOf(c.partner, read));
  }
}

}  // namespace
