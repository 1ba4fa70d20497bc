// CAVoiceParameter: a voice's MIDI-style parameter bytes P0..P11 (0..127 in use, 64
// neutral), kept per voice by the engine instance. Parameter ids address them:
// 17 P4, 18 P5, 19 P6, 20 P7, 21 P8, 34 P9, 35 P10.
//
// A byte b (read as a signed byte) normalises to r / 128 with r = b / 127 x 127.5
// rounded half away from zero: 127 -> 1.0, 64 -> 0.5, 1 -> 0.0078125, 0 -> 0.0.
// Thread safety: none; the block belongs to one engine instance.
#pragma once

#include <cstdint>

class CAVoiceParameter {
 public:
  static constexpr int kCount = 12;

  CAVoiceParameter() { ResetDefaults(); }
  virtual ~CAVoiceParameter();

  // P0..P11 = 64, 64, 64, 64, 0, 0, 64, 0, 64, 64, 0, 0.
  void ResetDefaults();
  void Clear();  // every byte 0
  void CopyTo(CAVoiceParameter& other) const;  // P0..P10 (P11 stays)

  // The byte of a parameter id; 64 for an id that names none.
  std::int8_t GetById(std::int32_t id) const;
  // 0, or 1 for an id that names none.
  std::uint32_t SetById(std::int32_t id, std::int8_t value);

  void SetP0(std::int8_t v) { p_[0] = v; }
  void SetP1(std::int8_t v) { p_[1] = v; }
  void SetP2(std::int8_t v) { p_[2] = v; }
  void SetP3(std::int8_t v) { p_[3] = v; }
  void SetP8(std::int8_t v) { p_[8] = v; }
  void SetP10(std::int8_t v) { p_[10] = v; }
  void SetP11(std::int8_t v) { p_[11] = v; }

  float GetNormalizedP4() const { return Normalize(p_[4]); }
  float GetNormalizedP5() const { return Normalize(p_[5]); }
  float GetNormalizedP6() const { return Normalize(p_[6]); }
  float GetNormalizedP7() const { return Normalize(p_[7]); }
  float GetNormalizedP9() const { return Normalize(p_[9]); }
  // Normalised P11 x 24 (dB, 0..24).
  float GetLevelDb() const { return Normalize(p_[11]) * 24.0f; }

  std::int8_t Get(int i) const { return (i >= 0 && i < kCount) ? p_[i] : 0; }
  static float Normalize(std::int8_t b);

 private:
  static int IndexOfId(std::int32_t id);
  std::int8_t p_[kCount] = {};
};
