#include "init_record_check.h"

#include "platform/wide.h"

namespace Osmira4 {

ResultCode ValidateInitRecord(const InitRecord* record) noexcept {
  if (!record) return kResultInvalidParameters;
  if (record->apiVersion < kApiVersionMin || record->apiVersion > kApiVersionMax) {
    return kResultInvalidApiVersion;
  }
  // Counted within the field only: a field without a terminator is not a valid id.
  const std::size_t length = platform::WcsNLen(record->applicationId, kApplicationIdField);
  if (length != kApplicationIdLength) return kResultInvalidApplicationId;
  return kResultOk;
}

}  // namespace Osmira4
