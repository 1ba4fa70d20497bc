/*
 * Tests CStringList, a list of UTF-16 strings seen through IStringList, and COwnedObjectPool,
 * which holds IAutoReleaseObject pointers and calls Release on each one when it is emptied or
 * destroyed. Probe records its Release calls so their order and count can be checked. The pool
 * rejects null and duplicate pointers, releases its members in ascending address order and accepts
 * concurrent adds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "shared/object_pool.h"
#include "shared/string_list_impl.h"

namespace {

using Osmira4::COwnedObjectPool;
using Osmira4::CStringList;
using Osmira4::IAutoReleaseObject;

// Records which objects were released, in order.
struct Probe final : IAutoReleaseObject {
  // Must be set before the pool releases the probe, because Release dereferences it.
  std::vector<const Probe*>* log = nullptr;
  void Release() override { log->push_back(this); }
};

TEST(StringList, KeepsOrderEmptiesAndDuplicates) {
  COwnedObjectPool pool;  // releases the list at the end of the test
  auto* list = new CStringList;
  ASSERT_EQ(pool.Add(list), 1);
  EXPECT_EQ(list->Add(u"a"), 1);
  EXPECT_EQ(list->Add(u""), 1);
  EXPECT_EQ(list->Add(u"a"), 1);
  // Null is refused with 0 and not stored, while empty and repeated strings are kept.
  EXPECT_EQ(list->Add(nullptr), 0);
  Osmira4::IStringList* view = list;
  ASSERT_EQ(view->GetCount(), 3u);
  EXPECT_EQ(std::u16string(view->GetString(0)), u"a");
  EXPECT_EQ(std::u16string(view->GetString(1)), u"");
  EXPECT_EQ(std::u16string(view->GetString(2)), u"a");
  // Any index past the end, including the largest u32, yields null.
  EXPECT_EQ(view->GetString(3), nullptr);
  EXPECT_EQ(view->GetString(0xFFFFFFFFu), nullptr);
}

TEST(ObjectPool, ReleasesEachMemberOnceInAddressOrder) {
  std::vector<const Probe*> log;
  Probe probes[6];
  for (Probe& p : probes) p.log = &log;
  COwnedObjectPool pool;
  EXPECT_EQ(pool.Add(nullptr), 0);
  // The probes are added out of order, so a sorted release order shows the pool orders by address
  // rather than by insertion.
  for (int i : {3, 0, 5, 1, 4, 2}) EXPECT_EQ(pool.Add(&probes[i]), 1);
  EXPECT_EQ(pool.Add(&probes[3]), 0);  // already held
  EXPECT_EQ(pool.Size(), 6u);
  pool.ReleaseAll();
  ASSERT_EQ(log.size(), 6u);
  // The probes are array elements, so their addresses rise with their index.
  EXPECT_TRUE(std::is_sorted(log.begin(), log.end(), std::less<const Probe*>()));
  EXPECT_EQ(pool.Size(), 0u);
  pool.ReleaseAll();  // an empty pool does nothing
  EXPECT_EQ(log.size(), 6u);
}

TEST(ObjectPool, DestructionReleasesWhatIsLeft) {
  std::vector<const Probe*> log;
  Probe probe;
  probe.log = &log;
  {
    COwnedObjectPool pool;
    pool.Add(&probe);
  }
  EXPECT_EQ(log.size(), 1u);
}

TEST(ObjectPool, ConcurrentAdds) {
  COwnedObjectPool pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool] {
      for (int i = 0; i < 200; ++i) {
        auto* list = new CStringList;
        list->Add(u"x");
        pool.Add(list);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads × 200 adds = 800, so no concurrent add was lost.
  EXPECT_EQ(pool.Size(), 800u);
  pool.ReleaseAll();  // leak check under the sanitizer
}

}  // namespace
