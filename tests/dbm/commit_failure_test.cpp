// Failures while the user configuration is written: the previous configuration stays
// whole and the UVoices stay as they were.
#include "dbm_test_env.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

class CommitFailureTest : public DbmTest {
 protected:
  void SetUp() override {
    Install(Library("ARIA", 0, "Aria"));
    Install(Library("BETA", 0, "Beta"));
    InstallExpLib();
    ASSERT_EQ(Init(), 0u);
    dbm_.reset(DbmCreateDBM());
    editor_.reset(dbm_->CreateUVoiceEditor());
  }
  void TearDown() override {
    editor_.reset();
    dbm_.reset();
    DbmTest::TearDown();
  }
  // One more UVoice in the working set, committed.
  // Returns the program change of the new UVoice.
  int CommitOneMore(const char16_t* name) {
    IUVoice* copy = editor_->DuplicateUVoice(editor_->GetUVoiceList()->GetUVoice(0), name);
    editor_->EndEdit(1);
    return copy->GetProgramChange();
  }

  DbmHolder dbm_;
  EditorHolder editor_;
};

TEST_F(CommitFailureTest, FailedDurableWriteKeepsTheConfiguration) {
  for (int n = 1; n <= 3; ++n) {
    const std::string before = UserDump();
    IUVoice* liveBefore = dbm_->GetUVoice(0, 0);
    // The nth durable hive write from now fails; one commit is one write.
    platform::reg::FailNthWriteForTesting(n);
    for (int i = 1; i < n; ++i) {
      CommitOneMore(u"ok");
      ASSERT_EQ(editor_->GetLastErrorCode(), 0u);
    }
    const std::string committed = UserDump();
    const int failed = CommitOneMore(u"fails");
    EXPECT_EQ(editor_->GetLastErrorCode(), kResultCannotWriteUVoiceConf) << n;
    EXPECT_EQ(Utf8(editor_->GetLastErrorMessage()), "Cannot write UVoice user conf.");
    EXPECT_EQ(UserDump(), committed) << n;
    if (n == 1) {
      EXPECT_EQ(committed, before);
      EXPECT_EQ(dbm_->GetUVoice(0, 0), liveBefore);  // the UVoices were not rebuilt
    }
    EXPECT_EQ(dbm_->GetUVoice(0, failed), nullptr) << n;
    platform::reg::FailNthWriteForTesting(0);
    editor_->EndEdit(0);
  }
}

TEST_F(CommitFailureTest, FailureAtAnyStepOfTheRewriteKeepsTheConfiguration) {
  editor_->DuplicateUVoice(editor_->GetUVoiceList()->GetUVoice(1), u"Second Beta");
  const std::string before = UserDump();
  IUVoice* live = dbm_->GetUVoice(0, 1);
  int n = 1;
  for (; n < 200; ++n) {
    FailUVoiceConfOperationForTesting(n);
    editor_->EndEdit(1);
    FailUVoiceConfOperationForTesting(0);
    if (editor_->GetLastErrorCode() == 0) break;
    EXPECT_EQ(editor_->GetLastErrorCode(), kResultCannotWriteUVoiceConf) << n;
    EXPECT_EQ(UserDump(), before) << n;
    EXPECT_EQ(dbm_->GetUVoice(0, 1), live) << n;
    EXPECT_EQ(dbm_->GetUVoice(0, 2), nullptr) << n;
  }
  // Key creations and value writes of three UVoices and the default: every one was tried.
  EXPECT_GT(n, 3 * 17);
  EXPECT_NE(UserDump(), before);
  ASSERT_NE(dbm_->GetUVoice(0, 2), nullptr);
  EXPECT_EQ(Utf8(dbm_->GetUVoice(0, 2)->GetName()), "Second Beta");
  EXPECT_EQ(Utf8(live->GetName()), "Beta");  // retired, still readable
}

TEST_F(DbmTest, FailedWriteAtStartUpFailsInitialize) {
  InstallMinimal();
  platform::reg::FailNthWriteForTesting(1);
  EXPECT_EQ(Init(), kResultCannotWriteUVoiceConf);
  EXPECT_FALSE(CDBMApp::Instance().IsInitialised());
  EXPECT_EQ(UserDump(), "");
  platform::reg::FailNthWriteForTesting(0);
  EXPECT_EQ(Init(), 0u);
}

}  // namespace
}  // namespace dbmtest
