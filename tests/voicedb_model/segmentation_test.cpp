// Articulation region segmentation on tracks whose spectral change is known: frames carry
// one coefficient x (analysis word 92), so with a frame period of 10 ms (window w = 4,
// change distance d = 2) the change at frame i is 0.375 |2 (x[i+4] - x[i-4]) + x[i+2] -
// x[i-2]| (indices clamped). A jump of 1,000 at frame J makes frames J-4 .. J+3 changing
// (750 or 1,125) and leaves every other frame steady (0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/db_part.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"
#include "voicedb/region_segmentation.h"

namespace {

constexpr double kHop = 0.01;

std::unique_ptr<CPhoneticDictionary> Dictionary() {
  auto dictionary = std::make_unique<CPhoneticDictionary>();
  for (const char* name : {"Sil", "a", "i", "k", "s", "aI", "b"}) dictionary->AddPhoneme(name, 1);
  auto* group = new CPhoneticUnitGroup(dictionary.get());
  const std::vector<std::pair<const char*, std::vector<const char*>>> classes = {
      {"Vowels", {"a", "i", "aI"}}, {"UnvoicedPlosives", {"k"}}, {"UnvoicedFricatives", {"s"}},
      {"Silence", {"Sil"}},         {"VoicedPlosives", {"b"}},
  };
  for (std::size_t c = 0; c < classes.size(); ++c) {
    group->AddGroup(classes[c].first);
    for (const char* member : classes[c].second) group->AddMember(static_cast<std::int32_t>(c), member);
  }
  dictionary->SetUnitGroup(group);
  return dictionary;
}

std::int32_t Ph(const CPhoneticDictionary& d, const char* name) { return d.FindPhonemeExact(name); }

// A track of regions with the given frame counts; x and level give each frame's
// coefficient and analysis value at bytes 24-27 (level 10 when not given).
std::unique_ptr<CSMSGenericTrack> MakeTrack(const std::vector<int>& regionFrames, const std::vector<float>& x,
                                            const std::vector<float>& level = {}) {
  auto track = std::make_unique<CSMSGenericTrack>();
  track->hop = kHop;
  std::size_t f = 0;
  for (int n : regionFrames) {
    auto* region = new CSMSRegion();
    region->SetPeriod(kHop);
    for (int i = 0; i < n; ++i, ++f) {
      auto* frame = new CSMSFrame();
      SMSFrameRequest request;
      request.mask = FrameGroup(13);
      frame->Allocate(request, 1);
      frame->SetAnalysisValue(92, f < x.size() ? x[f] : 0.0f);
      frame->SetAnalysisValue(6, f < level.size() ? level[f] : 10.0f);
      frame->time = i * kHop;
      region->AddFrame(frame);
    }
    region->SetEndTime(n * kHop);
    EXPECT_EQ(track->AddRegion(region, -1), 0u);
  }
  return track;
}

// x with jumps of 1,000 (up, then down, alternately) at the given frames.
std::vector<float> Jumps(int frames, std::vector<int> at) {
  std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
  float value = 0.0f;
  for (int i = 0, k = 0; i < frames; ++i) {
    if (k < static_cast<int>(at.size()) && i == at[static_cast<std::size_t>(k)]) {
      value = value == 0.0f ? 1000.0f : 0.0f;
      ++k;
    }
    x[static_cast<std::size_t>(i)] = value;
  }
  return x;
}

struct Range {
  bool marked;
  std::uint32_t first, end;
  bool operator==(const Range&) const = default;
};

std::vector<Range> Ranges(const CSMSGenericTrack& track) {
  std::vector<Range> out;
  for (std::int32_t j = 1; j + 1 < track.GetRegionCount(); ++j) {
    const CSMSRegion* r = track.GetRegion(j);
    const bool marked = (r->presence & 0x20) != 0;
    out.push_back({marked, marked ? r->block24Values[0] : 0u, marked ? r->block24Values[1] : 0u});
  }
  return out;
}

void PrintTo(const Range& r, std::ostream* os) { *os << (r.marked ? "" : "unmarked ") << "[" << r.first << ", " << r.end << ")"; }

TEST(RegionSegmentation, WindowOfFortyMilliseconds) {
  EXPECT_EQ(SegmentationWindow(kHop), 4);
  EXPECT_EQ(SegmentationWindow(256.0 / 44100.0), 7);
  EXPECT_EQ(SegmentationWindow(0.0), -1);
  EXPECT_EQ(SegmentationWindow(std::numeric_limits<double>::quiet_NaN()), -1);
}

TEST(RegionSegmentation, KnownSteadyStretches) {
  const auto d = Dictionary();
  struct Case {
    const char* what;
    std::vector<const char*> phonemes;
    std::vector<int> regions;
    std::vector<float> x;
    std::vector<float> level;
    std::vector<Range> expected;
  };
  std::vector<float> ramp(40);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 300.0f * static_cast<float>(i);
  std::vector<float> fricativePeak(32, 10.0f);
  fricativePeak[7] = 50.0f;
  fricativePeak[13] = 90.0f;  // within the last 4 frames of region 1: not looked at
  const std::vector<Case> cases = {
      // Region 1 (ends "a") settles at frame 5, looking back from 12; region 2 (starts
      // "i") changes on 18 .. 25 and settles at 26, 27.
      {"two vowels", {"a", "i"}, {4, 12, 12, 4}, Jumps(32, {10, 22}), {}, {{true, 1, 12}, {true, 0, 11}}},
      {"diphthong ends at its region start", {"aI", "i"}, {4, 12, 12, 4}, Jumps(32, {10, 22}), {},
       {{true, 0, 12}, {true, 0, 11}}},
      {"change never settles", {"a", "i"}, {4, 12, 12, 4}, ramp, {}, {{true, 0, 12}, {true, 0, 12}}},
      // Unvoiced fricative: a = e - w, then the level peak (frame 7) less one.
      {"fricative then short silence", {"s", "Sil"}, {4, 12, 4, 4}, {}, fricativePeak,
       {{true, 2, 12}, {true, 0, 3}}},
      {"plosive ends at its region start", {"k", "a"}, {4, 12, 12, 4}, {}, fricativePeak,
       {{true, 0, 12}, {true, 0, 5}}},
      {"voiced plosive", {"b", "a"}, {4, 12, 12, 4}, {}, {}, {{true, 0, 12}, {true, 0, 5}}},
      {"silence, plosive, vowel", {"Sil", "k", "a"}, {4, 12, 12, 12, 4}, {}, {},
       {{true, 8, 12}, {true, 0, 5}, {true, 8, 12}}},
      // A region of one frame: the silence rule ends it at e - 1.
      {"one-frame silence", {"a", "Sil"}, {4, 12, 1, 4}, {}, {}, {{true, 8, 12}, {true, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int total = std::accumulate(c.regions.begin(), c.regions.end(), 0);
    auto track = MakeTrack(c.regions, c.x.empty() ? std::vector<float>(static_cast<std::size_t>(total), 0.0f) : c.x,
                           c.level);
    std::vector<std::int32_t> list;
    for (const char* p : c.phonemes) list.push_back(Ph(*d, p));
    EXPECT_EQ(SegmentTrackRegions(*track, list, *d), static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(Ranges(*track), c.expected);
  }
}

TEST(RegionSegmentation, HostileTracksAreLeftAlone) {
  const auto d = Dictionary();
  const std::vector<std::int32_t> list = {Ph(*d, "a"), Ph(*d, "i"), Ph(*d, "a")};
  // Fewer than 3 regions, no frames, one frame.
  for (const std::vector<int>& regions : std::vector<std::vector<int>>{{4, 12}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0}}) {
    auto track = MakeTrack(regions, {});
    EXPECT_EQ(SegmentTrackRegions(*track, list, *d), 0);
    for (const Range& r : Ranges(*track)) EXPECT_FALSE(r.marked);
  }
  // NaN in the analysis data: the regions that see it are not marked.
  std::vector<float> x = Jumps(32, {10});
  x[22] = std::numeric_limits<float>::quiet_NaN();
  auto track = MakeTrack({4, 12, 12, 4}, x);
  EXPECT_EQ(SegmentTrackRegions(*track, list, *d), 1);
  EXPECT_EQ(Ranges(*track), (std::vector<Range>{{true, 1, 12}, {false, 0, 0}}));
  // An unusable hop; a list shorter than the regions; a phoneme the dictionary lacks.
  auto badHop = MakeTrack({4, 12, 12, 4}, {});
  badHop->hop = std::numeric_limits<double>::infinity();
  EXPECT_EQ(SegmentTrackRegions(*badHop, list, *d), 0);
  auto shortList = MakeTrack({4, 12, 12, 4}, {});
  EXPECT_EQ(SegmentTrackRegions(*shortList, {Ph(*d, "a")}, *d), 1);
  EXPECT_EQ(SegmentTrackRegions(*shortList, {-1, 99}, *d), 2);
}

TEST(RegionSegmentation, PhonemeListFromTheTree) {
  auto outer = std::make_unique<CDBVArticulation>();
  outer->phonemeIndex = 0;
  auto* inner = new CDBVArticulation();
  inner->phonemeIndex = 3;
  ASSERT_GE(outer->AddChild(inner), 0);
  auto* unit = new CDBVArticulationTargetPhU();
  unit->unitId = 1;
  ASSERT_GE(inner->AddChild(unit), 0);
  auto* part = new CDBVArticulationTargetPhUPart();
  ASSERT_GE(unit->AddChild(part), 0);
  std::vector<std::int32_t> list;
  ASSERT_TRUE(ArticulationPhonemeList(*part, &list));
  EXPECT_EQ(list, (std::vector<std::int32_t>{0, 3, 1}));
  EXPECT_FALSE(ArticulationPhonemeList(*unit, &list));
  // No singer at the root: no dictionary, nothing segmented.
  EXPECT_EQ(RootDictionary(*part), nullptr);
  auto track = MakeTrack({4, 12, 12, 4}, {});
  EXPECT_EQ(SegmentArticulationPart(*part, *track), -1);
}

}  // namespace
