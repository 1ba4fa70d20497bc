/*
 * Builds one installed voice library item from its VoiceLibRecord, keeping the record's database
 * path as path_ and copying its default parameters.
 */
#include "dbm/voice_lib_item.h"

#include <algorithm>

namespace Osmira4 {

CVoiceLib::CVoiceLib(const VoiceLibRecord& r)
    : id_(r.id),
      drp_(r.drp),
      languageId_(r.languageId),
      generation_(r.generation),
      name_(r.name),
      path_(r.databasePath) {
  std::copy(std::begin(r.defaultParameter), std::end(r.defaultParameter), defaultParameter_);
}

}  // namespace Osmira4
