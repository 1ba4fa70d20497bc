// The owned-object pool: the objects a maker handed out and keeps owning (string lists,
// phoneme lists, phonemes), held through their IAutoReleaseObject base.
//
// Members are kept ordered by address without duplicates. ReleaseAll calls Release on
// every member in ascending order of address and empties the pool; the pool's destructor
// does the same, so nothing a maker handed out outlives it.
// Thread safety: Add and ReleaseAll may be called from any thread; the pool has its own
// lock, which is never held while a member is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "shared/auto_release_object.h"

namespace Osmira4 {

class COwnedObjectPool {
 public:
  COwnedObjectPool() = default;
  ~COwnedObjectPool();
  COwnedObjectPool(const COwnedObjectPool&) = delete;
  COwnedObjectPool& operator=(const COwnedObjectPool&) = delete;

  // Takes ownership of an object. Returns 0 for null or an object already held, else 1.
  // Throws std::bad_alloc when memory runs out (the object is then not held).
  std::int32_t Add(IAutoReleaseObject* object);
  // Releases every member in ascending order of address, then empties the pool.
  void ReleaseAll();
  std::size_t Size() const;

 private:
  mutable std::mutex lock_;
  std::set<IAutoReleaseObject*> members_;
};

}  // namespace Osmira4
