// A read-only list of wide strings handed out by an object that keeps owning it.
//
// Ownership: the list and every string it gives belong to the object that returned the
// list (for example an ISettings); they stay valid until that object is released. The
// receiver never frees them.
// Thread safety: reading a list from several threads at once is safe.
#pragma once

#include <cstdint>

namespace Osmira4 {

class IStringList {
 public:
  // Slot 0: the number of strings.
  virtual std::uint32_t GetCount() = 0;
  // Slot 1: the index-th string (NUL-terminated, owned by the list), or null when
  // index >= GetCount().
  virtual const char16_t* GetString(std::uint32_t index) = 0;

 protected:
  ~IStringList() = default;
};

}  // namespace Osmira4
