// The voice a frame asks for: the integer parts of the bank and program curves, truncated
// toward zero (neither floored nor rounded), with -1 and values that are no i32 read as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voice/frame_voice.h"

namespace frame_voice_test {

TEST(FrameVoiceTruncation, CurveValuesAreTruncatedTowardZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {2.7f, 2},            // rounding would give 3
      {126.99f, 126},
      {-2.5f, -2},          // flooring would give -3
      {-2.9f, -2},
      {-1.5f, 0},           // -1 ("no voice"); flooring would give -2
      {-1.2f, 0},
      {-1.0f, 0},
      {-0.9f, 0},           // flooring would give -1, which reads as 0 too
      {0.0f, 0},
      {2147483520.0f, 2147483520},      // the largest float below 2^31
      {-2147483648.0f, std::numeric_limits<std::int32_t>::min()},
      {2147483648.0f, 0},   // 2^31: no i32
      {-2147483904.0f, 0},  // the next float below -2^31
      {3e9f, 0},
      {inf, 0},
      {-inf, 0},
      {std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (int curve : {0, 1}) {
      CSynTimeline timeline;
      timeline.Init(4, 0, 1);
      timeline.SetMode(false);
      // The value on the curve under test, a plain 5 on the other.
      timeline.SetCurvePoint(CurveVoiceBank, 10, curve == 0 ? c.value : 5.0f);
      timeline.SetCurvePoint(CurveVoiceProgram, 10, curve == 1 ? c.value : 5.0f);
      const FrameVoice v = GetFrameVoice(timeline, 12);
      EXPECT_EQ(curve == 0 ? v.bank : v.program, c.expected) << (curve == 0 ? "bank" : "program");
      EXPECT_EQ(curve == 0 ? v.program : v.bank, 5);
    }
  }
}

}  // namespace frame_voice_test
