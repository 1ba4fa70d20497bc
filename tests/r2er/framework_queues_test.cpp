// The lyric and result rings: order, wrap-around, refusal when full, give-back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "r2er/lyric_queue.h"
#include "r2er/result_queue.h"

namespace r2er {
namespace {

InternalLyric Lyric(const char* text, int reserved = 0) {
  // The lyric is zero-initialised, and strncpy is bounded to size - 1, so the last byte always
  // stays the terminator.
  InternalLyric lyric{};
  // The reserved fields carry i and -i, so each pop can check that the whole record was copied and
  // not just the text.
  lyric.reserved1 = reserved;
  lyric.reserved2 = -reserved;
  std::strncpy(lyric.lyric, text, sizeof(lyric.lyric) - 1);
  return lyric;
}

TEST(LyricQueue, KeepsOrderAcrossWrapAroundAndRefusesWhenFull) {
  InternalLyric storage[3];
  LyricQueue queue(storage);
  // Four rounds of three items over three slots move the read and write positions around the ring
  // several times.
  for (int round = 0; round < 4; ++round) {  // several laps around the ring
    for (int i = 0; i < 3; ++i) {
      const InternalLyric lyric = Lyric(std::to_string(round * 10 + i).c_str(), i);
      ASSERT_TRUE(queue.Push(&lyric));
    }
    const InternalLyric extra = Lyric("x");
    EXPECT_FALSE(queue.Push(&extra)) << "a full ring must not overwrite a waiting lyric";
    for (int i = 0; i < 3; ++i) {
      InternalLyric out{};
      ASSERT_TRUE(queue.Pop(&out));
      EXPECT_EQ(std::string(out.lyric), std::to_string(round * 10 + i));
      EXPECT_EQ(out.reserved1, i);
      EXPECT_EQ(out.reserved2, -i);
    }
    InternalLyric out{};
    EXPECT_FALSE(queue.Pop(&out));
  }
}

// PopFront returns a pointer into storage, not a copy. Unpop gives back the most recently popped
// lyric, so two unpops restore "b" and then "a" ahead of "c", and the count returns to 3.
TEST(LyricQueue, PopFrontAndUnpopGiveLyricsBackInOrder) {
  InternalLyric storage[4];
  LyricQueue queue(storage);
  for (const char* text : {"a", "b", "c"}) {
    const InternalLyric lyric = Lyric(text);
    queue.Push(&lyric);
  }
  const InternalLyric* first = queue.PopFront();
  const InternalLyric* second = queue.PopFront();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->lyric, "a");
  EXPECT_STREQ(second->lyric, "b");
  queue.Unpop();
  queue.Unpop();
  EXPECT_EQ(queue.count(), 3u);
  EXPECT_STREQ(queue.PopFront()->lyric, "a");
}

TEST(LyricQueue, EndMarkStaysUntilClear) {
  InternalLyric storage[2];
  LyricQueue queue(storage);
  const InternalLyric lyric = Lyric("a");
  queue.Push(&lyric);
  // Pushing null sets the end mark. AtEnd becomes true only once the mark is set and no lyric is
  // left queued.
  EXPECT_TRUE(queue.Push(nullptr));
  EXPECT_FALSE(queue.AtEnd()) << "a lyric is still queued";
  queue.PopFront();
  EXPECT_TRUE(queue.AtEnd());
  queue.Push(&lyric);  // lyrics after the end mark are still taken
  EXPECT_FALSE(queue.AtEnd());
  // Clear drops both the queued lyrics and the end mark.
  queue.Clear();
  EXPECT_FALSE(queue.endOfInput());
  EXPECT_EQ(queue.count(), 0u);
}

TEST(ResultQueue, KeepsOrderAndRefusesWhenFull) {
  InternalResult storage[2];
  ResultQueue queue(storage);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      InternalResult result{};
      result.count = round * 2 + i;
      ASSERT_TRUE(queue.Push(&result));
    }
    InternalResult extra{};
    EXPECT_FALSE(queue.Push(&extra));
    // When the ring is full, a null push is refused too.
    EXPECT_FALSE(queue.Push(nullptr));
    for (int i = 0; i < 2; ++i) {
      InternalResult out{};
      ASSERT_TRUE(queue.Pop(&out));
      EXPECT_EQ(out.count, round * 2 + i);
    }
  }
  InternalResult out{};
  EXPECT_FALSE(queue.Pop(&out));
}

}  // namespace
}  // namespace r2er
