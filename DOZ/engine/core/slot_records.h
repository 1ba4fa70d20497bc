// What an instance slot keeps besides its instance: the settings of its last accepted
// static setting and the output block of its last step.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSingerPathBytes = 260;  // NUL included

struct DOZSlotSettings {
  std::uint32_t sampleRate = 0;
  std::uint32_t blockSize = 0;
  char singerPath[kSingerPathBytes] = {};
  std::uint32_t firstValue = 0;
  std::uint32_t secondValue = 0;
  std::uint32_t synthesisMode = 0;
  float masterTune = 440.0f;  // Hz
};

struct DOZSlotOutput {
  std::int16_t samples[512] = {};
  std::uint32_t channels = 1;
  std::uint32_t byteCount = 1024;
  std::uint32_t bytesPerSample = 2;

  void ResetFormat() {
    channels = 1;
    byteCount = 1024;
    bytesPerSample = 2;
  }
};
