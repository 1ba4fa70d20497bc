// The spectral frame adapter of the pulse spectrum bank: the view borrows the frame's
// arrays, and filling through the frame equals filling through a hand-made view.
#include <gtest/gtest.h>

#include <vector>

#include "timeline/pulse_frame_adapter.h"

namespace {

std::unique_ptr<CSMSFrame> VoicedFrame(std::int32_t bins) {
  auto f = std::make_unique<CSMSFrame>();
  f->AllocateSinusoids(3, kFrameSinusoidGroups, 1);
  f->AllocateBandArrays(bins, kFrameBandGroups, 1);
  for (int i = 0; i < 3; ++i) {
    f->frequencies[i] = 200.0f * (i + 1);
    f->magnitudes[i] = -10.0f - 6.0f * i;
  }
  return f;
}

TEST(PulseFrameAdapter, ViewBorrowsTheFrameArrays) {
  auto f = VoicedFrame(64);
  PulseFrameView view = MakePulseFrameView(*f);
  EXPECT_EQ(view.sinusoidCount, 3);
  EXPECT_EQ(view.frequencies, f->frequencies.data());
  EXPECT_EQ(view.magnitudes, f->magnitudes.data());
  EXPECT_EQ(view.binCount, 64);
  EXPECT_EQ(view.band1, f->bandLevels.data());
  EXPECT_EQ(view.band2, f->bandPhases.data());
  // Without both band arrays the bank sees no bins; without magnitudes no sinusoids.
  f->ReleaseGroups(FrameGroup(frame_group::kBandPhases) | FrameGroup(frame_group::kMagnitudes), 0, 0);
  view = MakePulseFrameView(*f);
  EXPECT_EQ(view.binCount, 0);
  EXPECT_EQ(view.band1, nullptr);
  EXPECT_EQ(view.sinusoidCount, 0);
}

TEST(PulseFrameAdapter, FillingThroughTheFrameMatchesAHandMadeView) {
  auto f = VoicedFrame(128);
  std::vector<float> hz(f->frequencies.data(), f->frequencies.data() + 3);
  std::vector<float> db(f->magnitudes.data(), f->magnitudes.data() + 3);
  std::vector<float> re(128, 0.0f), im(128, 0.0f);
  PulseFrameView view;
  view.sinusoidCount = 3;
  view.frequencies = hz.data();
  view.magnitudes = db.data();
  view.binCount = 128;
  view.band1 = re.data();
  view.band2 = im.data();
  CPulseSpectrumBank viaView, viaFrame;
  viaView.FillPulseSpectrum(&view, 0.7f);
  FillPulseSpectrum(viaFrame, *f, 0.7f);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(f->bandLevels[i], re[i]) << i;
    EXPECT_EQ(f->bandPhases[i], im[i]) << i;
  }
}

}  // namespace
