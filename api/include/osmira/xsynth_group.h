// A cross-synthesis group: voice libraries that may be paired as primary and secondary
// voice of one UVoice. Read-only item of the voice database manager.
//
// Ownership: never released by its receiver; valid until the iterator that gave it is
// released. The member list and its strings belong to the group.
// Thread safety: the getters only read immutable fields and may be called from any thread.
#pragma once

#include "osmira/string_list.h"

namespace Osmira4 {

class IXSynthGroup {
 public:
  // Slot 0: the group's name.
  virtual const char16_t* GetName() = 0;
  // Slot 1: the voice-library ids of the members, owned by the group.
  virtual IStringList* GetMemberList() = 0;

 protected:
  ~IXSynthGroup() = default;
};

}  // namespace Osmira4
