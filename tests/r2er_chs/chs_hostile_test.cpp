// Hostile records against cx_z2av4_CHS, run under the sanitizers: lyrics without a
// terminator, text the code page cannot express, lone surrogates, lists with no room.
// Records and lists live on the heap at their exact size, so any write past them shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "claimed_module.h"

namespace r2er::testing {
namespace {

class MandarinHostile : public ClaimedModuleTest {
 protected:
  MandarinHostile() : ClaimedModuleTest(R2ER_CHS_MODULE) {}
};

TEST_F(MandarinHostile, OddLyricsGiveOneResultEach) {
  const std::u16string lyrics[] = {
      std::u16string(32, u'z'),     // no terminator: read as 31 units
      std::u16string(32, u'中'),    // 31 two-byte characters, cut to whole ones
      u"\xd800zh",  u"a\xdc00", u"\U0001F600", u"ㄅ\xd800", u"\x00e9", std::u16string(31, u'ㄥ'),
  };
  for (const std::u16string& lyric : lyrics) {
    auto record = Record(lyric);
    ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
    const std::vector<NoteResult> results = Drain();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_LE(results[0].count, 1);
  }
  module_->put(kHandle, nullptr);
  auto list = List();
  EXPECT_EQ(module_->get(kHandle, list.get()), kEndOfInput);
}

TEST_F(MandarinHostile, SyllablesNeverPassTheList) {
  auto list = List();
  list->count = 31;
  auto record = Record(u"中文字");
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(list->count, 32);
  EXPECT_EQ(std::u16string(list->texts[31]), u"中");
  for (const std::int32_t count : {33, -1, 1 << 30}) {
    list = List();
    list->count = count;
    EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), kFailed) << count;
  }
  list = List();
  record = Record(std::u16string(32, u'x'));
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(std::u16string(list->texts[0]), std::u16string(31, u'x'));
}

TEST_F(MandarinHostile, RandomRecordsStayInBounds) {
  const char16_t alphabet[] = {u'z', u'h', u'a', u'n', u'g', u'-', u' ', u'3', u'0', u'ㄅ',
                               u'ㄨ', u'ㄥ', u'ㄩ', u'一', u'ˇ', u'中', 0xD800, 0xDC00, 0x3000};
  std::uint32_t state = 4242;
  for (int round = 0; round < 300; ++round) {
    std::u16string units;
    for (int i = 0; i < 32; ++i) {
      state = state * 1103515245u + 12345u;
      units.push_back(alphabet[(state >> 16) % std::size(alphabet)]);
    }
    units.resize(1 + round % 32);
    auto record = Record(units);
    auto list = List();
    module_->getSyllable(kHandle, record.get(), list.get(), round % 2);
    ASSERT_GE(list->count, 0);
    ASSERT_LE(list->count, 32);
    ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
    ASSERT_EQ(Drain().size(), 1u) << "one result per note";
  }
}

}  // namespace
}  // namespace r2er::testing
