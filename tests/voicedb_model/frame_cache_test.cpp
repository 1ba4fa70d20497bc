// A recorded part's frame cache (which frame indexes have a slot in each mode) and the
// matching of vibrato sections to a track's regions by start time.
#include <gtest/gtest.h>

#include <set>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice_kinds.h"

namespace {

// A part of 40 frames whose two segments have the steady ranges [5, 12) and [20, 31).
std::unique_ptr<CDBDataPhUPart> PartWithIndex() {
  // All 40 frame positions are zero; only the count and the two region entries drive the cache's
  // slot choice.
  auto part = std::make_unique<CDBVArticulationTargetPhUPart>();
  part->frameCount = 40;
  part->framePositions.assign(40, 0);
  part->regions = {{0, 18, 5, 12}, {18, 40, 20, 31}};
  return part;
}

void SetPitch(CSMSFrame& f, float pitch) {
  f.AllocateScalars(FrameGroup(frame_group::kPitch), 1);
  f.pitch = pitch;
  f.time = 0.5;
}

TEST(FrameCache, SlotsPerMode) {
  struct Case {
    std::uint32_t mode;
    std::set<int> cached;  // indexes in -2..41 that have a slot
  };
  std::set<int> all;
  for (int i = 0; i < 40; ++i) all.insert(i);
  // Mode 0 keeps frames 0–2 and 38–39 and the first and last frames of each steady range (5, 11,
  // 20, 30). Mode 1 keeps the listed set, mode 2 keeps all 40 frames, and mode 3 keeps none. The
  // out-of-range indexes −2, −1, 40 and 41 are never kept.
  const Case cases[] = {
      {0, {0, 1, 2, 38, 39, 5, 11, 20, 30}},
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 20}},
      {2, all},
      {3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto part = PartWithIndex();
    // SetCacheMode returns the mode now in effect; on a fresh part that is the one asked for.
    ASSERT_EQ(part->SetCacheMode(c.mode), c.mode);
    for (int i = -2; i < 42; ++i) {
      CSMSFrame frame;
      SetPitch(frame, static_cast<float>(i));
      const std::uint32_t expected = c.cached.count(i) ? 1u : 0u;
      // A return of 1 means the frame was stored; 0 means the index has no slot in this mode.
      EXPECT_EQ(part->CacheUnitFrame(i, &frame, false), expected) << i;
      // A taken slot is never replaced.
      EXPECT_EQ(part->CacheUnitFrame(i, &frame, false), 0u) << i;
      const CSMSFrame* cached = part->GetCachedFrame(i, false);
      if (expected) {
        ASSERT_NE(cached, nullptr) << i;
        // The cached copy keeps the pitch and time set on the frame that was passed in.
        EXPECT_EQ(cached->pitch, static_cast<float>(i));
        EXPECT_EQ(cached->time, 0.5);
      } else {
        EXPECT_EQ(cached, nullptr) << i;
      }
    }
    // A null frame stores nothing.
    EXPECT_EQ(part->CacheUnitFrame(0, nullptr, false), 0u);
    // The mode is fixed once something is cached.
    if (!c.cached.empty()) {
      // Once anything is cached, a request for a different mode is refused and the current mode is
      // returned.
      EXPECT_EQ(part->SetCacheMode(c.mode == 2 ? 0 : 2), c.mode);
    }
    part->ClearFrameCache();
    EXPECT_EQ(part->GetCachedFrame(0, false), nullptr);
    // After ClearFrameCache the mode can be changed again.
    EXPECT_EQ(part->SetCacheMode(1), 1u);
  }
}

TEST(FrameCache, AlternateSlots) {
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    auto part = PartWithIndex();
    part->SetCacheMode(mode);
    CSMSFrame frame;
    SetPitch(frame, 7.0f);
    // In the alternate slots, index 3 is kept only in mode 2, index 40 never, and index 0 in every
    // mode, once.
    EXPECT_EQ(part->CacheUnitFrame(3, &frame, true), mode == 2 ? 1u : 0u);
    EXPECT_EQ(part->CacheUnitFrame(40, &frame, true), 0u);
    EXPECT_EQ(part->CacheUnitFrame(0, &frame, true), 1u);
    EXPECT_EQ(part->CacheUnitFrame(0, &frame, true), 0u);
    ASSERT_NE(part->GetCachedFrame(0, true), nullptr);
    EXPECT_EQ(part->GetCachedFrame(0, false), nullptr) << "alternate and normal slots are apart";
  }
}

TEST(VibratoSections, MatchToRegionsByStartTime) {
  // Regions of 0.6, 0.5 and 0.4 s start at 0.0, 0.6 and 1.1.
  CSMSGenericTrack track;
  for (double duration : {0.6, 0.5, 0.4}) {
    auto* region = new CSMSRegion();
    auto* frame = new CSMSFrame();
    // Each region's single frame has time set to its duration, so region starts add up to 0.0, 0.6
    // and 1.1.
    frame->time = duration;
    region->AddFrame(frame);
    ASSERT_EQ(track.AddRegion(region, -1), 0u);
  }
  ASSERT_NEAR(track.GetStart(2), 1.1, 1e-12);
  CDBVVibratoPhUPart part;
  // A start 5e-9 past 1.1 still matches region 2. The start 0.3 matches no region and keeps its
  // regionIndex of 17.
  const double starts[] = {1.1 + 5e-9, 0.3, 0.6, 0.0};
  const std::int32_t expected[] = {2, 17, 1, 0};
  for (double t : starts) {
    auto* section = new CDBVVibratoSection();
    section->startTime = t;
    section->regionIndex = 17;
    // The first section added gets kind 0 and the rest get kind 1.
    section->kind = static_cast<std::uint8_t>(part.GetSectionCount() == 0 ? 0 : 1);
    ASSERT_EQ(part.AddSection(section), 0u);
  }
  // Matching without a track fails with 1.
  EXPECT_EQ(part.MatchSectionsToRegions(nullptr), 1u);
  EXPECT_EQ(part.MatchSectionsToRegions(&track), 0u);
  // Results are compared as multisets of (start, region) pairs, so the order of sections after
  // matching does not matter.
  std::multiset<std::pair<double, std::int32_t>> got, want;
  for (std::int32_t j = 0; j < part.GetSectionCount(); ++j) {
    got.insert({part.GetSection(j)->startTime, part.GetSection(j)->GetRegionIndex()});
  }
  for (int k = 0; k < 4; ++k) want.insert({starts[k], expected[k]});
  EXPECT_EQ(got, want);
}

}  // namespace
