// The start-up record a host passes to the API library's Initialize; the API passes the
// same bytes to the voice database manager's Initialize and to each user dictionary module.
//
// Ownership: written by the host and read during the call; every receiver that needs it
// later keeps its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Osmira4 {

// Accepted range of InitRecord::apiVersion, both ends included.
inline constexpr std::uint32_t kApiVersionMin = 0x04000000;
inline constexpr std::uint32_t kApiVersionMax = 0x04020004;
// Number of characters of a valid host application id (without the terminator).
inline constexpr std::size_t kApplicationIdLength = 38;
// Size of the application id field, in UTF-16 units.
inline constexpr std::size_t kApplicationIdField = 40;

struct InitRecord {
  std::uint32_t apiVersion;                          // API version the host was built for
  char16_t applicationId[kApplicationIdField];  // NUL-terminated, 38 characters
};
static_assert(sizeof(InitRecord) == 84);
static_assert(offsetof(InitRecord, applicationId) == 4);

}  // namespace Osmira4
