// Result codes of the user dictionary module's managing calls (0 success, small positive
// failures) and the answer of its word look-ups on bad arguments.
#pragma once

#include <cstdint>

namespace udm {

enum UdmCode : std::int32_t {
  kOk = 0,
  kRegistryWriteFailed = 1,   // also: a table copy without a source
  kNotInitialized = 2,
  kLanguageOutOfRange = 3,
  kNoCurrentDictionary = 4,
  kNoFurtherEntry = 5,
  kBufferTooSmall = 6,
  kFolderNotMade = 7,
  kFileNotCreated = 8,
  kFileNotRemoved = 10,       // also: a saved file could not replace the old one
  kFileNotOpened = 11,        // also: the file has no byte-order mark
  kLineNotWritten = 12,
  kNoSuchDictionary = 13,
  kDictionaryExists = 14,
  kBadPath = 15,
  kInvalidArgument = 16,
  kWordNotFound = 18,
  kNoEditInProgress = 19,
  kInsertFailed = 20,
  kRemoveFailed = 21,
};

// Look-ups answer the number of units copied, 0 when not found or too long, and this on
// bad arguments or before initialisation.
inline constexpr std::int32_t kLookupBadArguments = -1;

}  // namespace udm
