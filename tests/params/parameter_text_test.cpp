// Parameter text files: blocks into parameter sets, the four parameter kinds, equal times,
// the whole-number grid, names outside the table, and hostile grids and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "params/parameter_text.h"
#include "params/syn_parameter_set.h"
#include "voicedb/db_params.h"

namespace {

constexpr std::uint32_t kAmpSineWeight = 4;  // breakpoints, -10 .. 10, default 0
constexpr std::uint32_t kFrameSize = 247;
constexpr std::uint32_t kOutputSoundFile = 233;

struct Point {
  double position;
  float value;
};

std::vector<Point> Points(CSynParameterSet& set, std::uint32_t id) {
  CThinEnvelope* envelope = nullptr;
  EXPECT_EQ(set.GetEnvelope(id, &envelope), 0);
  std::vector<Point> points;
  for (std::int32_t i = 0; i < envelope->GetPointCount(); ++i) {
    Point p{};
    envelope->GetPoint(i, &p.position, &p.value);
    points.push_back(p);
  }
  return points;
}

// The synthesis parameter names with AmpSineWeight read as a grid (kind 4).
std::vector<std::uint8_t> GridKinds() {
  const std::uint8_t* kinds = SynParameterTextKinds();
  std::vector<std::uint8_t> copy(kinds, kinds + kSynParameterCount);
  copy[kAmpSineWeight] = kParameterTextGrid;
  return copy;
}

TEST(ParameterText, TwoBlocksFillTwoSets) {
  const char* text =
      "/ a comment line\n"
      "FrameSize 300\n"
      "NoSuchParameter 5\n"
      "OutputSoundFile = first;name\n"
      "\n"
      "\n"
      "FrameSize=1000\r\n"
      "AmpSineWeight 0.5\r\n"
      "\r\n"
      "Unknown 1\n";  // a block without parameter lines adds nothing
  ParameterSetList list(ParameterSetList::kParameterSets);
  EXPECT_EQ(ParseParameterText(2, text, SynParameterTextNames(), SynParameterTextKinds(), kSynParameterCount, &list), 0);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.CurrentIndex(), 1u);
  CSynParameterSet& first = *list.ParameterSet(0);
  CSynParameterSet& second = *list.ParameterSet(1);
  EXPECT_EQ(first.GetValue(kFrameSize, 0.0), 256.0);  // limited as the set limits it
  EXPECT_STREQ(first.StringView(kOutputSoundFile), "name");  // the last field
  EXPECT_EQ(second.GetValue(kFrameSize, 0.0), 512.0);
  EXPECT_STREQ(second.StringView(kOutputSoundFile), "");
  // A single number sets every point.
  for (const Point& p : Points(second, kAmpSineWeight)) EXPECT_EQ(p.value, 0.5f);

  // Values are written only for target kind 2; the blocks still add elements.
  ParameterSetList untouched(ParameterSetList::kParameterSets);
  ParseParameterText(3, text, SynParameterTextNames(), SynParameterTextKinds(), kSynParameterCount, &untouched);
  ASSERT_EQ(untouched.Count(), 2u);
  EXPECT_EQ(untouched.ParameterSet(0)->GetValue(kFrameSize, 0.0), CSynParameterSet().GetValue(kFrameSize, 0.0));
}

TEST(ParameterText, PairsWithEqualTimes) {
  ParameterSetList list(ParameterSetList::kParameterSets);
  ParseParameterText(2, "AmpSineWeight 0 -2 0.5 3 0.5 4 1 5\n", SynParameterTextNames(), SynParameterTextKinds(),
                     kSynParameterCount, &list);
  const std::vector<Point> points = Points(*list.ParameterSet(0), kAmpSineWeight);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].position, 0.0);
  EXPECT_EQ(points[0].value, -2.0f);
  EXPECT_EQ(points[1].position, 0.5);
  EXPECT_EQ(points[1].value, 3.0f);
  EXPECT_EQ(points[2].position, 0.5 + 1e-6);  // the second 0.5, raised
  EXPECT_EQ(points[2].value, 4.0f);
  EXPECT_EQ(points[3].value, 5.0f);

  // The first occurrence fills the parameter with the first value; a later line of the
  // same name adds to what is there.
  ParameterSetList twice(ParameterSetList::kParameterSets);
  ParseParameterText(2, "AmpSineWeight 0.25 7\nAmpSineWeight 0.75 8\n", SynParameterTextNames(),
                     SynParameterTextKinds(), kSynParameterCount, &twice);
  const std::vector<Point> p2 = Points(*twice.ParameterSet(0), kAmpSineWeight);
  ASSERT_EQ(p2.size(), 4u);
  EXPECT_EQ(p2[0].value, 7.0f);  // filled with the first value
  EXPECT_EQ(p2[1].position, 0.25);
  EXPECT_EQ(p2[2].position, 0.75);
  EXPECT_EQ(p2[2].value, 8.0f);
  EXPECT_EQ(p2[3].value, 7.0f);
}

TEST(ParameterText, GridOnWholeNumberTimes) {
  const std::vector<std::uint8_t> kinds = GridKinds();
  // AmpSineList is sampled (400 samples): whole-number times are sample indices.
  std::vector<std::uint8_t> sampledKinds = kinds;
  sampledKinds[14] = kParameterTextGrid;
  ParameterSetList list(ParameterSetList::kParameterSets);
  ParseParameterText(2, "AmpSineList 0 0 3 3\n", SynParameterTextNames(), sampledKinds.data(), kSynParameterCount,
                     &list);
  CSynParameterSet& set = *list.ParameterSet(0);
  CThinEnvelope* envelope = nullptr;
  ASSERT_EQ(set.GetEnvelope(14, &envelope), 0);
  // 0, 1 and 2 at the times 0, 1 and 2; the last pair only closes the segment.
  EXPECT_EQ(envelope->GetValue(0.0), 0.0f);
  EXPECT_EQ(envelope->GetValue(1.0), 1.0f);
  EXPECT_EQ(envelope->GetValue(2.0), 2.0f);
  EXPECT_EQ(envelope->GetValue(3.0), 1.0f);  // untouched default

  // A segment not longer than 1 writes its pair.
  ParameterSetList shortList(ParameterSetList::kParameterSets);
  ParseParameterText(2, "AmpSineWeight 0.25 1 0.75 2\n", SynParameterTextNames(), kinds.data(), kSynParameterCount,
                     &shortList);
  const std::vector<Point> p = Points(*shortList.ParameterSet(0), kAmpSineWeight);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].position, 0.25);
  EXPECT_EQ(p[1].value, 1.0f);
}

TEST(ParameterText, HostileGridsAndLinesEnd) {
  const std::vector<std::uint8_t> kinds = GridKinds();
  std::vector<std::uint8_t> sampledKinds = kinds;
  sampledKinds[14] = kParameterTextGrid;
  const std::string longLine = "AmpSineList" + std::string(5000, ' ') + "1 2 3 4\n";
  std::string manyNumbers = "AmpSineList";
  for (int i = 0; i < 9000; ++i) manyNumbers += " " + std::to_string(i * 7);
  manyNumbers += "\n";
  const std::vector<std::string> texts = {
      "AmpSineList 0 0 1e300 1\n",       // a span far beyond the cap
      "AmpSineList -1e300 0 1e300 1\n",  // a start outside the 32-bit range
      "AmpSineList nan 0 inf 1 -inf 2\n",
      "AmpSineList 5 1 -5 2\n",          // falling times
      "AmpSineList 0\n",
      "AmpSineList\n",
      longLine,
      manyNumbers,
      std::string(10000, '\n'),
      "FrameSize\nOutputSoundFile\n",
  };
  for (const std::string& text : texts) {
    ParameterSetList list(ParameterSetList::kParameterSets);
    EXPECT_EQ(ParseParameterText(2, text.c_str(), SynParameterTextNames(), sampledKinds.data(), kSynParameterCount,
                                 &list),
              0);
  }
  // Null arguments do nothing.
  ParameterSetList list(ParameterSetList::kParameterSets);
  EXPECT_EQ(ParseParameterText(2, nullptr, SynParameterTextNames(), kinds.data(), kSynParameterCount, &list), 0);
  EXPECT_EQ(ParseParameterText(2, "FrameSize 8\n", nullptr, kinds.data(), kSynParameterCount, &list), 0);
  EXPECT_EQ(ParseParameterText(2, "FrameSize 8\n", SynParameterTextNames(), kinds.data(), kSynParameterCount, nullptr),
            0);
  EXPECT_EQ(list.Count(), 1u);
}

TEST(ParameterText, ListKindsAndNames) {
  ParameterSetList records(ParameterSetList::kRecords);
  EXPECT_EQ(records.Count(), 1u);
  ASSERT_NE(records.Record(0), nullptr);
  EXPECT_EQ(records.ParameterSet(0), nullptr);
  EXPECT_EQ(records.Add(), 0u);
  EXPECT_EQ(records.Count(), 2u);
  EXPECT_EQ(records.CurrentIndex(), 1u);
  // Records take no values but count the blocks.
  ParseParameterText(2, "FrameSize 8\n\nFrameSize 16\n", SynParameterTextNames(), SynParameterTextKinds(),
                     kSynParameterCount, &records);
  EXPECT_EQ(records.Count(), 3u);

  ParameterSetList other(7);
  EXPECT_EQ(other.Count(), 0u);
  EXPECT_EQ(other.Add(), 1u);

  char buffer[8];
  EXPECT_EQ(TransformParameterName(buffer, sizeof(buffer), "FrameSize"), 7u);
  EXPECT_STREQ(buffer, "FrameSi");
  EXPECT_EQ(TransformParameterName(buffer, sizeof(buffer), "Amp"), 3u);
  EXPECT_STREQ(buffer, "Amp");
}

}  // namespace
