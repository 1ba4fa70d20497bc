// Unit cross-fade weights and the silence filler.
#include <gtest/gtest.h>

#include <vector>

#include "sequencer_fixture.h"

namespace {

struct FadeRig : seqtest::Rig {
  // Places a timeline note over [s, e) with m left-segment frames and the two fade kinds.
  SynTimelineNote& Place(std::int32_t s, std::int32_t e, std::int32_t m, int left, int right) {
    seq->AdvanceFramesTo(s);
    SynTimelineNote& n = *timeline->AppendNote(e - s);
    n.firstPhoneme = 1;
    n.secondPhoneme = 2;
    n.leftSegmentFrames = m;
    n.leftFadeKind = left;
    n.rightFadeKind = right;
    return n;
  }
  float W(std::int32_t f) { return timeline->GetControl(f)[SynControlRecord::kUnitWeight]; }
  void SetW(std::int32_t f, float v) { timeline->GetControl(f)[SynControlRecord::kUnitWeight] = v; }
  std::vector<float> Range(std::int32_t from, std::int32_t to) {
    std::vector<float> out;
    for (std::int32_t f = from; f < to; ++f) out.push_back(W(f));
    return out;
  }
};

void ExpectWeights(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

TEST(UnitFades, LeftHalfAtFullWeight) {
  FadeRig r;
  r.Place(10, 30, 12, 1, 0);
  r.seq->WriteUnitFades(0);
  // [10, 22) full; a ramp of 7 from frame 21 down; 28 and 29 silent.
  std::vector<float> want(12, 1.0f);
  for (int i = 1; i <= 6; ++i) want.push_back(1.0f - i / 7.0f);
  want.push_back(0.0f);
  want.push_back(0.0f);
  ExpectWeights(r.Range(10, 30), want);
}

TEST(UnitFades, RightHalfAtFullWeightRampsIn) {
  struct Case {
    std::int32_t m;
    float before;  // weight of the frame before the note
    std::int32_t rampStart;
    std::int32_t fullFrom;
  };
  // Ramp lengths: 3 below 3 frames (starting before the note), the left half's length for 3
  // to 7, and 7 (moved to the note's start, the full range begins earlier) above.
  const Case cases[] = {{2, 0.5f, 9, 12}, {5, 0.0f, 10, 15}, {12, 0.0f, 10, 17}};
  for (const Case& c : cases) {
    FadeRig r;
    r.Place(0, 10, 0, 0, 0);
    r.SetW(9, c.before);
    r.Place(10, 30, c.m, 0, 1);
    r.seq->WriteUnitFades(10);
    const std::int32_t len = c.fullFrom - c.rampStart;
    for (std::int32_t f = c.rampStart; f < c.fullFrom; ++f) {
      const float want = c.rampStart == 9 ? (f - 9) / 3.0f * (1.0f - c.before) + c.before
                                          : static_cast<float>(f - c.rampStart) / static_cast<float>(len);
      EXPECT_NEAR(r.W(f), want, 1e-6f) << c.m << " " << f;
    }
    for (std::int32_t f = c.fullFrom; f < 30; ++f) EXPECT_EQ(r.W(f), 1.0f) << c.m << " " << f;
  }
}

TEST(UnitFades, UnmarkedUnitFadesOutWithinThreeFrames) {
  FadeRig r;
  r.Place(0, 10, 0, 0, 0);
  r.SetW(9, 0.9f);
  r.Place(10, 30, 5, 0, 0);
  r.seq->WriteUnitFades(10);
  ExpectWeights(r.Range(9, 14), {0.9f, 0.6f, 0.3f, 0.0f, 0.0f});
  for (std::int32_t f = 12; f < 30; ++f) EXPECT_EQ(r.W(f), 0.0f);
  // Short notes ramp over their own length.
  FadeRig s;
  s.SetW(4, 1.0f);
  s.Place(5, 7, 1, 0, 0);
  s.seq->WriteUnitFades(5);
  ExpectWeights(s.Range(4, 7), {1.0f, 0.5f, 0.0f});
}

TEST(UnitFades, NotesEndedByTheFrameKeepTheirWeights) {
  FadeRig r;
  r.Place(0, 10, 5, 1, 1);
  r.Place(10, 20, 5, 1, 1);
  r.SetW(3, 0.25f);
  r.seq->WriteUnitFades(10);
  EXPECT_EQ(r.W(3), 0.25f);
  for (std::int32_t f = 10; f < 20; ++f) EXPECT_EQ(r.W(f), 1.0f);
}

TEST(SilenceFiller, AppendsVoicelessNotes) {
  FadeRig r;
  r.seq->AdvanceFrames(5);
  r.seq->AdvanceFramesTo(12);
  r.seq->AdvanceFramesTo(3);  // already covered
  ASSERT_EQ(r.timeline->notes().count(), 2);
  const SynTimelineNote& second = *r.timeline->LastNote();
  EXPECT_EQ(second.startFrame, 5);
  EXPECT_EQ(second.endFrame, 12);
  EXPECT_TRUE(second.HasNoUnit());
  EXPECT_EQ(second.voiceBank, -1);
  EXPECT_EQ(second.unitSource, nullptr);
  EXPECT_TRUE(second.unitRecord.IsUnassigned());
  for (std::int32_t f = 5; f < 12; ++f) EXPECT_EQ(r.timeline->GetFrame(f).note, &second);
  // After a long idle, one note covers the gap; only the last capacity's frames are
  // written, which is all the ring holds.
  r.seq->AdvanceFrames(50 * r.timeline->frameCapacity());
  const SynTimelineNote& idle = *r.timeline->LastNote();
  EXPECT_EQ(idle.endFrame - idle.startFrame, 50 * r.timeline->frameCapacity());
  EXPECT_EQ(r.timeline->GetFrame(idle.endFrame - 1).note, &idle);
  EXPECT_EQ(r.timeline->GetFrame(idle.endFrame - r.timeline->frameCapacity()).note, &idle);
}

}  // namespace
