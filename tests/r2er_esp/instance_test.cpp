// The module instance over converters the built module cannot be given: tables that could
// not be built keep the instance from starting.
#include <gtest/gtest.h>

#include "spanish_module.h"

namespace r2er::esp {
namespace {

TEST(SpanishLyricModule, DoesNotStartWithoutItsTables) {
  SpanishConverter unusable;  // never loaded: not ready
  SpanishLyricModule module(unusable);
  EXPECT_EQ(module.Create(), kFailed);
  EXPECT_EQ(module.Put(kHandle, nullptr), kBadHandle);

  SpanishLyricModule working(SharedSpanishConverter());
  EXPECT_EQ(working.Create(), kHandle);
  EXPECT_EQ(working.Delete(kHandle), kOk);
}

}  // namespace
}  // namespace r2er::esp
