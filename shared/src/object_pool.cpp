/*
 * Owns a mutex-guarded set of auto-release objects. Add registers each non-null pointer at most
 * once and returns 1 only for a new one. ReleaseAll, which the destructor also runs, empties the
 * set and releases each member.
 */
#include "shared/object_pool.h"

#include <utility>

namespace Osmira4 {

COwnedObjectPool::~COwnedObjectPool() { ReleaseAll(); }

std::int32_t COwnedObjectPool::Add(IAutoReleaseObject* object) {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  return members_.insert(object).second ? 1 : 0;
}

void COwnedObjectPool::ReleaseAll() {
  std::set<IAutoReleaseObject*> members;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Members are released only after the lock is dropped, so a Release that calls back into the
    // pool cannot deadlock on lock_. Adds made during the releases go into the fresh, empty set.
    members.swap(members_);
  }
  // std::set orders pointers by std::less, a total order by address.
  for (IAutoReleaseObject* member : members) member->Release();
}

std::size_t COwnedObjectPool::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return members_.size();
}

}  // namespace Osmira4
