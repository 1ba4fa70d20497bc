// A region's copy (the fields its presence and envelope bytes select, duplicated blocks,
// frames copied or re-read from the data file) and the parabola fit of the peak envelope,
// against known parabolas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "frame_fixtures.h"
#include "sms/sms_region.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"

namespace region_copy_test {

namespace g = frame_group;
using smstest::ChunkBytes;

// A region with every optional block, five stored envelopes, the optional envelope, the
// two values and three frames.
void FillRegion(CSMSRegion& r) {
  r.presence = 0xFF;
  r.kindByte = 4;
  r.value0 = 17;
  r.markA = 0.125;
  r.markB = 0.25;
  for (int k = 0; k < 6; ++k) r.scalarMeans[k] = 1.5f * k;
  for (int k = 0; k < 20; ++k) r.coefficientMeans[k] = -0.25f * k;
  for (int k = 0; k < 40; ++k) r.valueMeans[k] = 0.5f * k;
  for (int k = 0; k < 7; ++k) r.group14Means[k] = 3.0f + k;
  r.classByte = 3;
  r.scoringNoteIndex = -1;
  r.recordCount = 2;
  r.records.reset(new std::uint8_t[32]);
  for (int k = 0; k < 32; ++k) r.records[k] = static_cast<std::uint8_t>(k * 3);
  r.valueCount = 3;
  r.values[2] = 0x0102030405060708ULL;
  r.block24.reset(new std::uint8_t[24]);
  for (int k = 0; k < 24; ++k) r.block24[k] = static_cast<std::uint8_t>(100 + k);
  r.block24Values[0] = 11;
  r.block24Values[1] = 12;
  r.block48.reset(new std::uint8_t[48]);
  for (int k = 0; k < 48; ++k) r.block48[k] = static_cast<std::uint8_t>(200 - k);
  r.envelopeBits = 0x7F;
  for (int k = 0; k < 5; ++k) {
    r.envelopes[k].Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    r.envelopes[k].SetValue(0.1 * (k + 1), -3.0f * (k + 1));
  }
  r.optionalEnvelope = std::make_unique<CEnvelope>();
  r.optionalEnvelope->Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  r.optionalEnvelope->SetValue(0.4, -9.0f);
  r.twoValues[0] = 5;
  r.twoValues[1] = 6;
  for (int i = 0; i < 3; ++i) {
    auto f = smstest::MakeSinusoidFrame(3, 200.0f, static_cast<float>(i));
    f->flags |= kFrameFlagPitchInCents;
    f->time = 0.01 * i;
    r.AddFrame(f.release());
  }
  r.SetPeriod(0.01);
  r.SetEndTime(0.5);
}

TEST(SMSRegionCopy, EveryPresentPartIsDuplicated) {
  CSMSRegion source;
  FillRegion(source);
  CSMSRegion copy;
  source.CopyTo(&copy, 1);
  // The stored form (body, envelopes and frame list) is the source's, byte for byte.
  EXPECT_EQ(ChunkBytes(copy), ChunkBytes(source));
  EXPECT_EQ(copy.IsUniform(), 1u);
  EXPECT_EQ(copy.GetPeriod(), 0.01);
  EXPECT_EQ(copy.GetEndTime(), 0.5);
  ASSERT_EQ(copy.GetFrameCount(), 3);
  // Duplicates, not shared storage.
  EXPECT_NE(copy.block24.get(), source.block24.get());
  EXPECT_NE(copy.block48.get(), source.block48.get());
  EXPECT_NE(copy.records.get(), source.records.get());
  EXPECT_NE(copy.optionalEnvelope.get(), source.optionalEnvelope.get());
  for (int i = 0; i < 3; ++i) EXPECT_NE(copy.FrameAt(i), source.FrameAt(i)) << i;
  const std::string before = ChunkBytes(copy);
  source.block24[0] = 0;
  source.block48[0] = 0;
  source.records[0] = 99;
  source.optionalEnvelope->SetValue(0.4, 7.0f);
  source.FrameAt(1)->frequencies[0] = 1.0f;
  EXPECT_EQ(ChunkBytes(copy), before);
}

TEST(SMSRegionCopy, FieldsOfClearBitsAndFramesAreLeftAlone) {
  CSMSRegion source;
  FillRegion(source);
  source.presence = 0x01;     // statistics only
  source.envelopeBits = 0x02;  // E2 only
  CSMSRegion copy;
  copy.classByte = 9;
  copy.scoringNoteIndex = 4;
  copy.twoValues[0] = 77;
  copy.envelopes[0].Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  copy.envelopes[0].SetValue(0.9, -1.0f);
  copy.AddFrame(smstest::MakeSinusoidFrame(2, 100.0f, 5.0f).release());
  source.CopyTo(&copy, 0);
  EXPECT_EQ(copy.presence, 0x01);
  EXPECT_EQ(copy.envelopeBits, 0x02);
  EXPECT_EQ(copy.value0, 17u);
  EXPECT_EQ(copy.markB, 0.25);
  EXPECT_EQ(copy.valueMeans[39], 19.5f);
  EXPECT_EQ(copy.group14Means[6], 9.0f);
  EXPECT_EQ(copy.classByte, 9);
  EXPECT_EQ(copy.scoringNoteIndex, 4);
  EXPECT_EQ(copy.twoValues[0], 77);
  EXPECT_EQ(copy.block24, nullptr);
  EXPECT_EQ(copy.optionalEnvelope, nullptr);
  EXPECT_FLOAT_EQ(copy.envelopes[1].GetValue(0.2), -6.0f);
  EXPECT_FLOAT_EQ(copy.envelopes[0].GetValue(0.9), -1.0f);  // E1's bit is clear
  // Without frames the copy keeps its own; the timing always comes across.
  ASSERT_EQ(copy.GetFrameCount(), 1);
  EXPECT_EQ(copy.FrameAt(0)->sinusoidCount, 2);
  EXPECT_EQ(copy.GetPeriod(), 0.01);
  EXPECT_EQ(copy.GetEndTime(), 0.5);
  // A copy onto itself or into nothing changes nothing.
  const std::string bytes = ChunkBytes(source);
  source.CopyTo(&source, 1);
  source.CopyTo(nullptr, 1);
  EXPECT_EQ(ChunkBytes(source), bytes);
}

TEST(SMSRegionCopy, FramesOfADataFileRegionAreReadIntoTheCopy) {
  CSMSRegion written;
  FillRegion(written);
  const std::string bytes = ChunkBytes(written);
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  stream.dataFileFlag = 1;
  CSMSRegion lazy;
  ASSERT_EQ(lazy.CChunk::Read(stream), 0u);
  ASSERT_EQ(lazy.GetDataFile(), file.get());
  ASSERT_EQ(lazy.GetFrameCount(), 3);
  ASSERT_FALSE(lazy.FrameAt(2)->HasGroup(g::kFrequencies));  // headers only
  CSMSRegion copy;
  lazy.CopyTo(&copy, 1);
  EXPECT_EQ(copy.GetDataFile(), nullptr);
  ASSERT_EQ(copy.GetFrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CSMSFrame& want = *written.FrameAt(i);
    const CSMSFrame& got = *copy.FrameAt(i);
    EXPECT_EQ(got.time, want.time);
    ASSERT_EQ(got.sinusoidCount, want.sinusoidCount);
    for (int k = 0; k < want.sinusoidCount; ++k) EXPECT_EQ(got.frequencies[k], want.frequencies[k]) << k;
  }
}

// --- The peak envelope's parabola fit -----------------------------------------------------

struct Parabola {
  double a, vertexX, vertexY;  // y = a (x - vertexX)^2 + vertexY
  double At(double x) const { return a * (x - vertexX) * (x - vertexX) + vertexY; }
};

// A frame whose magnitude envelope runs through the ends (0, -60) and (1, -60) and three
// unevenly spaced points of each parabola, the middle one above its neighbours.
CSMSFrame* PeakFrame(double t, const std::vector<std::pair<Parabola, std::array<double, 3>>>& peaks, bool withGain,
                     float gain) {
  auto* f = new CSMSFrame();
  f->time = t;
  f->AllocateScalars(FrameGroup(g::kMagnitudeEnvelope) | (withGain ? FrameGroup(g::kSinusoidGain) : 0), 1);
  if (!withGain) f->sinusoidGain = 50.0f;  // not present: not read
  else f->sinusoidGain = gain;
  CEnvelope& e = *f->magnitudeEnvelope;
  e.Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  e.SetValue(0.0, -60.0f);
  e.SetValue(1.0, -60.0f);
  for (const auto& [p, xs] : peaks) {
    for (double x : xs) e.SetValue(x, static_cast<float>(p.At(x)));
  }
  return f;
}

// The points of the peak envelope other than its two ends.
std::vector<std::pair<double, float>> InnerPoints(const CEnvelope& e) {
  std::vector<std::pair<double, float>> out;
  for (std::int32_t i = 0; i < e.GetPointCount(); ++i) {
    const double x = e.PointAt(i).position;
    if (x > 0.0 && x < 1.0) out.emplace_back(x, e.PointAt(i).value);
  }
  return out;
}

TEST(SMSRegionPeaks, EachLocalMaximumAddsItsParabolaVertexPlusTheGain) {
  const Parabola wide{-200.0, 0.3, -5.0}, narrow{-50.0, 0.7, -20.0};
  const std::vector<std::pair<Parabola, std::array<double, 3>>> peaks{{wide, {0.2, 0.28, 0.4}},
                                                                      {narrow, {0.6, 0.65, 0.8}}};
  struct Case {
    const char* what;
    bool withGain;
    float gain;
    double added;  // what the vertex values carry on top of the parabola's
  };
  const Case cases[] = {{"with a sinusoid gain", true, 2.5f, 2.5}, {"without one", false, 0.0f, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSMSRegion region;
    region.analysisFlags = 2;
    region.AddFrame(PeakFrame(0.0, peaks, c.withGain, c.gain));
    const auto points = InnerPoints(region.peakEnvelope);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].first, wide.vertexX, 1e-4);
    EXPECT_NEAR(points[0].second, wide.vertexY + c.added, 1e-3);
    EXPECT_NEAR(points[1].first, narrow.vertexX, 1e-4);
    EXPECT_NEAR(points[1].second, narrow.vertexY + c.added, 1e-3);
  }
  // Frames add their vertices to the same envelope; without analysis bit 1 nothing is fitted.
  CSMSRegion two;
  two.analysisFlags = 2;
  two.AddFrame(PeakFrame(0.0, {{wide, {0.2, 0.28, 0.4}}}, true, 0.0f));
  two.AddFrame(PeakFrame(0.01, {{Parabola{-80.0, 0.55, -12.0}, {0.45, 0.5, 0.62}}}, true, 1.0f));
  const auto both = InnerPoints(two.peakEnvelope);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[1].first, 0.55, 1e-4);
  EXPECT_NEAR(both[1].second, -11.0, 1e-3);
  CSMSRegion off;
  off.AddFrame(PeakFrame(0.0, peaks, true, 2.5f));
  EXPECT_TRUE(InnerPoints(off.peakEnvelope).empty());
}

}  // namespace region_copy_test
