// The 23 control curves of the timeline, written by the score decoder and read by the frame
// stages as step functions of the frame number.
#pragma once

#include <cstdint>

enum SynCurveId : std::int32_t {
  CurveCtrl61 = 0,
  CurveCtrl62 = 1,
  CurveDynamics = 2,
  CurveVibratoDepth = 3,
  CurveVibratoRate = 4,
  CurveVibratoExtra = 5,
  CurveVibratoKey1 = 6,
  CurveVibratoKey2 = 7,
  CurveVibratoPresetId = 8,
  CurvePitchBend = 9,
  CurvePitchBendRaw = 10,
  CurveCtrl69 = 11,
  CurveSampleEffect = 12,  // has no default of its own (reads 0.0)
  CurveTimbre18 = 13,
  CurveTimbre19 = 14,
  CurveTimbre20 = 15,
  CurveContourShape = 16,  // one default per mode
  CurveContourSwitch = 17,
  CurveSecondVoiceMix = 18,
  CurveGrowl = 19,
  CurveTimbre34 = 20,
  CurveVoiceBank = 21,
  CurveVoiceProgram = 22,
};

inline constexpr std::int32_t kSynCurveCount = 23;

inline constexpr bool IsSynCurveId(std::int32_t id) { return id >= 0 && id < kSynCurveCount; }

// One point of a curve: from `frame` on the curve holds `value`.
struct SynCurvePoint {
  static constexpr bool kZeroBytesAreDefault = true;  // see SynRing
  std::int32_t frame = 0;
  float value = 0.0f;
};
