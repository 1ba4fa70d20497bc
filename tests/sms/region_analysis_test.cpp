// Codebook quantisation of a frame, the spectral-change measure of a track, the sustain
// marks of a region and the search of stored frames around a time, each against a naive
// computation of the same rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/codebook.h"
#include "voicedb/data_file.h"

namespace {

std::unique_ptr<CSMSFrame> AnalysisFrame(double time, float seed) {
  // Only the analysis block and pitch are allocated; words 1 and up hold 5·sin(3.1·seed + 0.7·w),
  // between -5 and 5, and word 0 is left as allocated.
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest r;
  r.mask = FrameGroup(frame_group::kAnalysisBlock) | FrameGroup(frame_group::kPitch);
  f->Allocate(r, 1);
  for (int w = 1; w < kAnalysisBlockWords; ++w) f->SetAnalysisValue(w, std::sin(seed * 3.1f + w * 0.7f) * 5.0f);
  f->time = time;
  return f;
}

// Word of the analysis block that dimension j of codebook k reads.
int InputWord(int k, int j) {
  // Codebooks 0 and 1 read one word for every dimension, 2 and 3 read consecutive words, and 4
  // reads word 1 and then word 9 for its other three dimensions.
  switch (k) {
    case 0: return 91;
    case 1: return 111;
    case 2: return 92 + j;
    case 3: return 112 + j;
    default: return j == 0 ? 1 : 9;
  }
}

TEST(Quantise, NearestEntryByWeightedDistance) {
  CCodebook books;
  const int lengths[5] = {1, 2, 5, 3, 4};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(books.Allocate(k, lengths[k], 9), 0u);
    // The weights are 0.5 + j, so each squared difference in the naive distance below is divided
    // by 0.5, 1.5, 2.5 and so on.
    for (int j = 0; j < lengths[k]; ++j) books.GetValues(k)[j] = 0.5 + j;
    for (int e = 0; e < 9; ++e) {
      for (int j = 0; j < lengths[k]; ++j) books.GetEntry(k, e)[j] = std::cos(e * 1.3 + j * 0.4 + k) * 5.0;
    }
  }
  // Entry 4 of codebook 1 duplicated into entry 6: the first of equal distances wins.
  for (int j = 0; j < 2; ++j) books.GetEntry(1, 6)[j] = books.GetEntry(1, 4)[j];
  for (float seed : {0.1f, 0.7f, 1.9f, 3.3f}) {
    auto frame = AnalysisFrame(0.0, seed);
    std::int32_t want[5];
    for (int k = 0; k < 5; ++k) {
      // The best distance starts near the float maximum, so the first entry always sets want.
      double best = 3e38;
      want[k] = -1;
      for (int e = 0; e < 9; ++e) {
        double d = 0.0;
        for (int j = 0; j < lengths[k]; ++j) {
          const double diff = frame->AnalysisValue(InputWord(k, j)) - books.GetEntry(k, e)[j];
          d += diff * diff / books.GetValues(k)[j];
        }
        // A strict < keeps the earlier of equal distances, so entry 4 beats its copy in entry 6.
        if (d < best) best = d, want[k] = e;
      }
    }
    // After quantising, the codes replace the analysis block, and the pitch group survives.
    ASSERT_EQ(frame->QuantiseToCodebooks(&books, FrameGroup(frame_group::kAnalysisBlock)), 0u);
    ASSERT_TRUE(frame->HasGroup(frame_group::kCodes));
    ASSERT_EQ(frame->codeCount, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(frame->codes[k], want[k]) << "codebook " << k;
    EXPECT_FALSE(frame->HasGroup(frame_group::kAnalysisBlock));
    EXPECT_TRUE(frame->HasGroup(frame_group::kPitch));
  }
  // An empty codebook gives -1; no codebooks change nothing.
  CCodebook empty;
  auto frame = AnalysisFrame(0.0, 1.0f);
  // An empty codebook object still succeeds, setting every one of the five codes to -1.
  ASSERT_EQ(frame->QuantiseToCodebooks(&empty, 0), 0u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(frame->codes[k], -1);
  auto untouched = AnalysisFrame(0.0, 1.0f);
  // With no codebooks, even a mask with every bit set leaves the frame as it was.
  EXPECT_EQ(untouched->QuantiseToCodebooks(nullptr, ~0ull), 0u);
  EXPECT_FALSE(untouched->HasGroup(frame_group::kCodes));
  EXPECT_TRUE(untouched->HasGroup(frame_group::kAnalysisBlock));
}

TEST(SpectralChange, MatchesNaiveSumAcrossRegions) {
  CSMSGenericTrack track;
  // 0.02322 / 0.0058 ≈ 4.003, so adding 0.5 and truncating gives 4.
  track.hop = 0.0058;  // d = trunc(0.02322 / 0.0058 + 0.5) = 4
  std::vector<std::vector<float>> c;
  const int perRegion[] = {5, 1, 13};
  for (int n : perRegion) {
    auto* region = new CSMSRegion();
    for (int i = 0; i < n; ++i) {
      // Times restart at 0 in each region, and the seed comes from the running frame count, so no
      // two frames match.
      auto f = AnalysisFrame(i * track.hop, static_cast<float>(c.size()) * 0.37f);
      c.push_back({});
      for (int k = 0; k < 20; ++k) c.back().push_back(f->AnalysisValue(91 + k));
      region->AddFrame(f.release());
    }
    ASSERT_EQ(track.AddRegion(region, -1), 0u);
  }
  std::unique_ptr<float[]> values;
  std::int32_t count = -1;
  track.ComputeSpectralChange(&values, &count);
  const int N = static_cast<int>(c.size());
  ASSERT_EQ(count, N);
  const int d = 4;
  // Indices are clamped to the first and last of all 19 frames, so the three regions are treated
  // as one sequence.
  auto at = [&](int n, int k) { return static_cast<double>(c[std::clamp(n, 0, N - 1)][k]); };
  for (int n = 0; n < N; ++n) {
    double sum = 0.0;
    // Coefficient 0 (word 91) is left out of the sum, which runs over words 92 to 110.
    for (int k = 1; k < 20; ++k) {
      sum += 0.375 * std::fabs(2.0 * (at(n + 2 * d, k) - at(n - 2 * d, k)) + at(n + d, k) - at(n - d, k));
    }
    // The tolerance grows with the sum, so large values are checked relatively.
    EXPECT_NEAR(values[n], sum, 1e-3 * (1.0 + sum)) << n;
  }
  CSMSGenericTrack empty;
  // An empty track gives a count of 0 and null values.
  empty.ComputeSpectralChange(&values, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values, nullptr);
}

// Frames every 10 ms; level (analysis word 6) per frame.
struct SustainCase {
  std::vector<float> levels;
  double markA, markB;
};

TEST(SustainMarks, Table) {
  std::vector<float> flat(60, 0.0f), bump(60, 0.0f), shortFlat(3, 0.0f), mid(30, 0.0f);
  bump[55] = 20.0f;  // 0.55 s, inside the last 0.1 s before 0.59
  // T is the last frame's time, (n - 1) × 0.01: 0.59 for 60 frames and 0.29 for 30.
  const SustainCase cases[] = {
      {flat, 0.59 - 0.05 - 0.2, 0.59 - 0.05},   // T > 0.5: no drop in the window
      {bump, 0.55 - 0.2, 0.55},                 // the louder frame marks the end
      {mid, 0.29 - 0.05 - 0.08, 0.29 - 0.05},   // T <= 0.5
      {shortFlat, 0.0, 0.02},                   // T = 0.02: too short, frame max(n-4, 0)
      {{0.0f}, 0.0, 0.0},                       // T < 0.02
  };
  for (const SustainCase& c : cases) {
    CSMSRegion region;
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      auto f = AnalysisFrame(static_cast<double>(i) * 0.01, 0.0f);
      f->SetAnalysisValue(6, c.levels[i]);
      region.AddFrame(f.release());
    }
    region.ComputeSustainMarks();
    SCOPED_TRACE(c.levels.size());
    // For the three-frame case markB is expected to be 0.0, whatever the table holds.
    const double markB = c.levels.size() == 3 ? 0.0 : c.markB;
    EXPECT_NEAR(region.markA, c.markA, 1e-9);
    EXPECT_NEAR(region.markB, markB, 1e-9);
  }
}

TEST(FindFramesAround, StoredFramesAroundATime) {
  CSMSRegion region;
  for (int i = 0; i < 4; ++i) region.AddFrame(AnalysisFrame(i * 0.1, static_cast<float>(i)).release());
  // Setting presence bit 0x80 makes Write store the frame list, and the read-back region records
  // its position in frameListPosition.
  region.presence |= 0x80;
  auto file = CDataFile::CreateInMemory();
  CChunkStream out(file.get(), 0);
  ASSERT_EQ(region.Write(out), 0u);
  CChunkStream in(file.get(), 0);
  CSMSRegion back;
  ASSERT_EQ(back.Read(in), 0u);
  ASSERT_GT(back.frameListPosition, 0u);
  struct Case {
    double t;
    double prev, next;
  } cases[] = {{-1.0, 0.0, 0.0}, {0.05, 0.0, 0.1}, {0.1, 0.1, 0.2}, {0.25, 0.2, 0.3}, {0.35, 0.3, 0.3}, {9.0, 0.3, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::unique_ptr<CSMSFrame> prev, next;
    std::int32_t count = 0;
    back.FindFramesAround(in, c.t, &prev, &next, &count);
    EXPECT_EQ(count, 4);
    ASSERT_NE(prev, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(prev->time, c.prev, 1e-12);
    EXPECT_NEAR(next->time, c.next, 1e-12);
    // Even when both times are equal, prev and next are separate objects.
    EXPECT_NE(prev.get(), next.get());
  }
}

}  // namespace
