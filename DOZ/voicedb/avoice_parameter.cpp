/*
 * Stores twelve signed parameter bytes with a default reset, clearing, a partial copy, a mapping
 * of seven parameter ids onto slots 4..10, and a byte-to-fraction scaling.
 */
#include "voicedb/avoice_parameter.h"

CAVoiceParameter::~CAVoiceParameter() = default;

void CAVoiceParameter::ResetDefaults() {
  static const std::int8_t kDefaults[kCount] = {64, 64, 64, 64, 0, 0, 64, 0, 64, 64, 0, 0};
  for (int i = 0; i < kCount; ++i) p_[i] = kDefaults[i];
}

void CAVoiceParameter::Clear() {
  for (int i = 0; i < kCount; ++i) p_[i] = 0;
}

void CAVoiceParameter::CopyTo(CAVoiceParameter& other) const {
  for (int i = 0; i <= 10; ++i) other.p_[i] = p_[i];
}

// Ids outside this list give -1, which GetById turns into 64 and SetById into status 1.
int CAVoiceParameter::IndexOfId(std::int32_t id) {
  switch (id) {
    case 17: return 4;
    case 18: return 5;
    case 19: return 6;
    case 20: return 7;
    case 21: return 8;
    case 34: return 9;
    case 35: return 10;
    default: return -1;
  }
}

std::int8_t CAVoiceParameter::GetById(std::int32_t id) const {
  int i = IndexOfId(id);
  return i < 0 ? static_cast<std::int8_t>(64) : p_[i];
}

std::uint32_t CAVoiceParameter::SetById(std::int32_t id, std::int8_t value) {
  int i = IndexOfId(id);
  if (i < 0) return 1;
  p_[i] = value;
  return 0;
}

// Example: 64 gives 64.25, rounded to 64, giving 0.5. 127 gives 127.5, rounded to 128, giving 1.0.
// Negative bytes round away from zero: -1 gives -1.004, rounded to -1, giving -0.0078125.
float CAVoiceParameter::Normalize(std::int8_t b) {
  float x = static_cast<float>(b) / 127.0f * 127.5f;
  int r = x >= 0.0f ? static_cast<int>(x + 0.5f) : static_cast<int>(x - 0.5f);
  return static_cast<float>(r) / 128.0f;
}
