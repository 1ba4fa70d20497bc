// Spectral frame groups: allocation, release, copies.
#include <gtest/gtest.h>

#include <cfloat>

#include "frame_fixtures.h"

namespace {

namespace g = frame_group;
using smstest::ChunkBytes;
using smstest::MakeRichFrame;

// A fresh frame has sinusoid gain -200, excitation gain 10000 and group-18 byte 0xFF. A clearing
// allocation fills magnitudes with kNoMagnitude, frequencies with 0 and codes with -1.
TEST(SMSFrame, NewFrameHasDefaultsAndClearedAllocationsHoldNoValues) {
  CSMSFrame f;
  EXPECT_EQ(f.GetId(), MakeChunkId("FRM2"));
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.sinusoidGain, -200.0f);
  EXPECT_EQ(f.excitationGain, 10000.0f);
  EXPECT_EQ(f.group18Byte, 0xFF);
  SMSFrameRequest r;
  r.mask = kFrameSinusoidGroups | FrameGroup(g::kCodes);
  r.sinusoidCount = 4;
  r.codeCount = 3;
  ASSERT_EQ(f.Allocate(r, 1), 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.magnitudes[i], kNoMagnitude);
    EXPECT_EQ(f.frequencies[i], 0.0f);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.codes[i], -1);
}

TEST(SMSFrame, GrowingKeepsValuesAndAppendsZeros) {
  CSMSFrame f;
  f.AllocateSinusoids(2, FrameGroup(0) | FrameGroup(1), 1);
  f.frequencies[0] = 1.0f;
  f.frequencies[1] = 2.0f;
  f.magnitudes[0] = -1.0f;
  f.magnitudes[1] = -2.0f;
  // Growing without clearing keeps the old entries; the new slots are 0, magnitudes included, not
  // kNoMagnitude.
  f.AllocateSinusoids(4, FrameGroup(0) | FrameGroup(1), 0);
  EXPECT_EQ(f.sinusoidCount, 4);
  EXPECT_EQ(f.frequencies[1], 2.0f);
  EXPECT_EQ(f.magnitudes[0], -1.0f);
  EXPECT_EQ(f.frequencies[3], 0.0f);
  EXPECT_EQ(f.magnitudes[3], 0.0f);
}

TEST(SMSFrame, ResonanceCountIsClampedTo25) {
  CSMSFrame f;
  // A request for 30 resonances gives 25, each with an object; a request for 3 excitation
  // resonances gives 1.
  f.AllocateResonances(30, 0);
  EXPECT_EQ(f.resonanceCount, 25);
  for (int i = 0; i < 25; ++i) EXPECT_NE(f.resonances[i], nullptr);
  f.AllocateExcitation(3, 0);
  EXPECT_EQ(f.excitationResonanceCount, 1);
}

TEST(SMSFrame, NarrowAllocationFormsTakeOnlyTheirGroups) {
  using Form = std::uint32_t (CSMSFrame::*)(std::uint64_t, std::uint32_t);
  struct Case {
    const char* name;
    Form form;
    std::uint64_t mask;
    std::uint64_t added;
  };
  // Each narrow form adds only those of its own groups whose bits are in the mask; other bits in
  // the mask are ignored.
  const Case cases[] = {
      {"group 12", &CSMSFrame::AllocateGroup12, kFrameFullMask, FrameGroup(12)},
      {"group 12, other bits", &CSMSFrame::AllocateGroup12, FrameGroup(11) | FrameGroup(13), 0},
      {"groups 18, 19", &CSMSFrame::AllocateGroups18And19, kFrameFullMask, FrameGroup(18) | FrameGroup(19)},
      {"group 19 of 0, 19", &CSMSFrame::AllocateGroups18And19, FrameGroup(0) | FrameGroup(19), FrameGroup(19)},
      {"groups 8, 11", &CSMSFrame::AllocateGroups8And11, kFrameFullMask, FrameGroup(8) | FrameGroup(11)},
      {"group 11 of 11, 12", &CSMSFrame::AllocateGroups8And11, FrameGroup(11) | FrameGroup(12), FrameGroup(11)},
  };
  for (const Case& c : cases) {
    CSMSFrame f;
    ASSERT_EQ((f.*c.form)(c.mask, 1), 0u) << c.name;
    EXPECT_EQ(f.flags, c.added) << c.name;
    // Scalars keep their values; only group 8 makes an object.
    EXPECT_EQ(f.group18Byte, 0xFF) << c.name;
    EXPECT_EQ(f.group19Value, 0u) << c.name;
    EXPECT_EQ(f.sampleGain, -200.0f) << c.name;
    EXPECT_EQ(f.bandGain, -200.0f) << c.name;
    EXPECT_EQ(f.bandEnvelope != nullptr, (c.added & FrameGroup(8)) != 0) << c.name;
  }
  // A present band envelope asked for again is reset to its default.
  CSMSFrame f;
  f.AllocateGroups8And11(FrameGroup(8), 0);
  ASSERT_NE(f.bandEnvelope, nullptr);
  ASSERT_GE(f.bandEnvelope->GetSampleCount(), 1);
  f.bandEnvelope->SetPointValue(0, 3.0f);
  ASSERT_EQ(f.bandEnvelope->GetPointValue(0), 3.0f);
  // Allocating group 8 again while it is present sets point 0 back to 0.
  f.AllocateGroups8And11(FrameGroup(8), 0);
  EXPECT_EQ(f.bandEnvelope->GetPointValue(0), 0.0f);
}

TEST(SMSFrame, KeptStorageIsReusedWithoutClearingUnlessAsked) {
  CSMSFrame f;
  f.AllocateSinusoids(8, FrameGroup(1), 1);
  f.frequencies[3] = 42.0f;
  const float* storage = f.frequencies.data();
  // The second argument keeps the storage; a later non-clearing allocation then reuses the same
  // buffer and finds 42 still there, while a clearing one zeroes it.
  f.ReleaseGroups(FrameGroup(1), 1, 0);
  EXPECT_FALSE(f.HasGroup(1));
  f.AllocateSinusoids(6, FrameGroup(1), 0);
  EXPECT_EQ(f.frequencies.data(), storage);
  EXPECT_EQ(f.frequencies[3], 42.0f);
  f.ReleaseGroups(FrameGroup(1), 1, 0);
  f.AllocateSinusoids(6, FrameGroup(1), 1);
  EXPECT_EQ(f.frequencies[3], 0.0f);
  // Released without keeping, the storage goes.
  f.ReleaseGroups(FrameGroup(1), 0, 0);
  EXPECT_EQ(f.frequencies.data(), nullptr);
  EXPECT_EQ(f.sinusoidCount, 0);
}

TEST(SMSFrame, ReleasingGroupsSetsTheirScalarsAsTabled) {
  auto f = MakeRichFrame();
  // Release sets pitch and sinusoid gain to 0 and the group-18 byte to 0xFF, which differs from
  // the -200 gain a new frame starts with.
  f->ReleaseGroups(FrameGroup(g::kPitch) | FrameGroup(g::kGroup18Byte) | FrameGroup(g::kSinusoidGain), 0, 0);
  EXPECT_EQ(f->pitch, 0.0f);  // not -FLT_MAX
  EXPECT_EQ(f->group18Byte, 0xFF);
  EXPECT_EQ(f->sinusoidGain, 0.0f);
  // Group 23 is reset when resonances are kept and deleted when they are not.
  f->ReleaseGroups(FrameGroup(g::kExcitationEnvelope), 0, 0);
  ASSERT_NE(f->excitationEnvelope, nullptr);
  f->AllocateExcitationEnvelope(0);
  // With both flags set the envelope object is deleted.
  f->ReleaseGroups(FrameGroup(g::kExcitationEnvelope), 1, 1);
  EXPECT_EQ(f->excitationEnvelope, nullptr);
}

TEST(SMSFrame, CopyOfRichFrameIsByteForByteTheSame) {
  auto f = MakeRichFrame();
  CSMSFrame copy;
  ASSERT_EQ(f->CopyTo(&copy, kFrameFullMask, 1), 0u);
  // CopyTo does not copy the tag, so it is set by hand before the chunks are compared.
  copy.tag = f->tag;
  EXPECT_EQ(ChunkBytes(copy), ChunkBytes(*f));
  // Each group-27 side block went into its own counterpart.
  EXPECT_EQ(copy.group27SideB[1], f->group27SideB[1]);
  EXPECT_NE(copy.group27SideA[1], copy.group27SideB[1]);
  // A second copy into the now-populated frame is the same again (storage reused).
  ASSERT_EQ(f->CopyTo(&copy, kFrameFullMask, 1), 0u);
  EXPECT_EQ(ChunkBytes(copy), ChunkBytes(*f));
}

TEST(SMSFrame, CopyFollowsTheSourceFormatFlags) {
  auto f = MakeRichFrame();
  f->flags |= kFrameFlagSinusoidBytes;
  f->flags &= ~kFrameFlagBandBytes;
  CSMSFrame target;
  target.flags |= kFrameFlagBandBytes;
  // The target takes the source's byte-form flags, set or clear; with the last argument 0 the time
  // is not copied.
  f->CopyTo(&target, kFrameFullMask, 0);
  EXPECT_TRUE(target.flags & kFrameFlagSinusoidBytes);
  EXPECT_FALSE(target.flags & kFrameFlagBandBytes);
  EXPECT_EQ(target.time, 0.0);
}

TEST(SMSFrame, CopyOfGroup23WithoutEnvelopeDropsTheFlag) {
  CSMSFrame f;
  f.flags |= FrameGroup(g::kExcitationEnvelope);
  CSMSFrame target;
  // A group-23 bit with no envelope is cleared on the source as well as kept off the target.
  f.CopyTo(&target, kFrameFullMask, 0);
  EXPECT_FALSE(f.HasGroup(g::kExcitationEnvelope));
  EXPECT_FALSE(target.HasGroup(g::kExcitationEnvelope));
}

TEST(SMSFrame, CloneGroupsRefusesANullTarget) {
  auto f = MakeRichFrame();
  // A null target gives status 5 and copies nothing.
  EXPECT_EQ(f->CloneGroupsTo(nullptr, kFrameFullMask), 5u);
  CSMSFrame clone;
  EXPECT_EQ(f->CloneGroupsTo(&clone, kFrameFullMask), 0u);
  EXPECT_EQ(clone.frequencies[5], f->frequencies[5]);
  EXPECT_EQ(clone.time, 0.0);
}

TEST(SMSFrame, ResonanceListOperations) {
  CSMSFrame f;
  f.AllocateResonances(3, 0);
  f.resonances[0]->Set(3000, -1, 50);
  f.resonances[1]->Set(1000, -2, 60);
  f.resonances[2]->Set(2000, -3, 70);
  f.SortResonances();
  EXPECT_EQ(f.resonances[0]->frequency, 1000);
  EXPECT_EQ(f.resonances[2]->frequency, 3000);
  // Index 3 is past the three resonances and gives status 8; index 0 removes the first and shifts
  // the rest down.
  EXPECT_EQ(f.RemoveResonance(3), 8u);
  EXPECT_EQ(f.RemoveResonance(0), 0u);
  EXPECT_EQ(f.resonanceCount, 2);
  EXPECT_EQ(f.resonances[0]->frequency, 2000);
  f.AllocateExcitation(1, 0);
  std::unique_ptr<CResonance*[]> list;
  std::int32_t count = 0, e = 0, r = 1;
  // With these arguments the list holds the excitation resonance first and then resonances[1];
  // resonances[0] is not listed, and e and r come back as 0 and 1.
  f.CollectResonances(&list, &count, -1, 0, &e, &r);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], f.excitationResonances[0].get());
  EXPECT_EQ(list[1], f.resonances[1].get());
  EXPECT_EQ(e, 0);
  EXPECT_EQ(r, 1);
}

TEST(SMSFrame, ResetReturnsToConstructionState) {
  auto f = MakeRichFrame();
  // Reset frees the arrays and resonance objects and clears the flags; the slope depth reads 10000
  // afterwards.
  f->Reset();
  EXPECT_EQ(f->flags, 0u);
  EXPECT_EQ(f->frequencies.data(), nullptr);
  EXPECT_EQ(f->resonances[0], nullptr);
  EXPECT_EQ(f->excitationSlopeDepth, 10000.0f);
}

}  // namespace
