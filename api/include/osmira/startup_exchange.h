// Constants of the engine start-up exchange, shared by the API library and the engine.
//
// After DOZInitialize the API calls DOZGetVersion with kEngineCheckValue. The engine
// answers only when the value lies within kEngineCheckTolerance of its own copy; it then
// writes its four version bytes. The API packs them into the engine access value, which
// DOZCreate, DOZSetUVoiceTable and DOZSetUVoiceTableV4 accept only when it equals
// kEngineAccessValue. Both sides compile these same constants.
#pragma once

#include <cstdint>

namespace osmira::startup {

// The 64-bit floating-point check value passed to DOZGetVersion (exactly representable).
inline constexpr double kEngineCheckValue = 20240.871337890625;
// A check value further than this from kEngineCheckValue is refused.
inline constexpr double kEngineCheckTolerance = 1e-5;

// The engine's four version bytes, as DOZGetVersion reports them.
inline constexpr std::uint8_t kEngineVersionMajor = 4;
inline constexpr std::uint8_t kEngineVersionMinor = 1;
inline constexpr std::uint8_t kEngineVersionRevision = 0;
inline constexpr std::uint8_t kEngineVersionBuild = 7;

// Packs the four version bytes into the 32-bit access value: major in bits 0-7, minor in
// bits 8-15, revision in bits 16-23, build in bits 24-31.
constexpr std::uint32_t PackEngineAccessValue(std::uint8_t major, std::uint8_t minor,
                                              std::uint8_t revision, std::uint8_t build) {
  return std::uint32_t(major) | (std::uint32_t(minor) << 8) | (std::uint32_t(revision) << 16) |
         (std::uint32_t(build) << 24);
}

// The only access value the engine accepts.
inline constexpr std::uint32_t kEngineAccessValue =
    PackEngineAccessValue(kEngineVersionMajor, kEngineVersionMinor, kEngineVersionRevision,
                          kEngineVersionBuild);

}  // namespace osmira::startup
