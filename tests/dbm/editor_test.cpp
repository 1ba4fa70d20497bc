// The UVoice editor: each operation's rules and errors, discard and commit with items
// still held, and the configuration a commit leaves behind.
#include "dbm_test_env.h"
#include "fake_voice_lib.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// Fixture with ARIA, BETA and GAMMA in language 0 and ENG in language 1. The xsynth groups pair
// ARIA with BETA (G1) and GAMMA with ENG (G2), which is what SecondaryLibraryRules relies on. The
// editor is opened from the DBM2 object, and its starting list holds the four items (0,0), (0,1),
// (0,2) and (1,0).
class EditorTest : public DbmTest {
 protected:
  void SetUp() override {
    Install(Library("ARIA", 0, "Aria"));
    Install(Library("BETA", 0, "Beta"));
    Install(Library("GAMMA", 0, "Gamma"));
    Install(Library("ENG", 1, "Eng"));
    InstallExpLib();
    dbmkit::AddXSynthGroup("G1", {"ARIA", "BETA"});
    dbmkit::AddXSynthGroup("G2", {"GAMMA", "ENG"});
    // Init must return 0 before a DBM can be created; the ASSERT ends the test here if start-up
    // fails.
    ASSERT_EQ(Init(), 0u);
    dbm_.reset(DbmCreateDBM2());
    editor_.reset(dbm_->CreateUVoiceEditor());
    ASSERT_NE(editor_, nullptr);
  }
  // Releases the editor, then the DBM, then runs the base teardown, in reverse of the order SetUp
  // made them.
  void TearDown() override {
    editor_.reset();
    dbm_.reset();
    DbmTest::TearDown();
  }
  // The working item at (bank, program change).
  IUVoice2* Item(int bank, int programChange) {
    // Searches the editor's current working list on each call, so after a delete or a discard it
    // returns null for a pair no longer listed. The cast assumes each working item is an IUVoice2.
    IUVoiceList* list = editor_->GetUVoiceList();
    for (int i = 0; i < list->GetCount(); ++i) {
      IUVoice* u = list->GetUVoice(i);
      if (u->GetBankSelect() == bank && u->GetProgramChange() == programChange) {
        return static_cast<IUVoice2*>(u);
      }
    }
    return nullptr;
  }
  // Reads the editor's last error code; the tests read it right after each call, since it reads 0
  // again once a later call succeeds.
  std::uint32_t Error() { return editor_->GetLastErrorCode(); }

  Dbm2Holder dbm_;
  Editor2Holder editor_;
};

// The starting list holds one item per library, ordered by bank then program change: ARIA at index
// 0 and ENG at (1, 0) at index 3. Index 4 is past the end and gives null.
TEST_F(EditorTest, WorkingSetStartsAsTheVoiceDatabase) {
  IUVoiceList* list = editor_->GetUVoiceList();
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(Utf8(list->GetUVoice(0)->GetVoiceLibID()), "ARIA");  // (0, 0)
  EXPECT_EQ(Utf8(list->GetUVoice(3)->GetVoiceLibID()), "ENG");   // (1, 0)
  EXPECT_EQ(list->GetUVoice(4), nullptr);
  // Working items are copies, not the live items.
  EXPECT_NE(list->GetUVoice(0), dbm_->GetUVoice(0, 0));
}

// Items taken from the live database are not working items, so the editor refuses them just like
// null names, libraries and defaults. A successful call afterwards clears the code back to 0.
TEST_F(EditorTest, ForeignAndNullArgumentsAreRefused) {
  IUVoice* live = dbm_->GetUVoice(0, 0);
  EXPECT_EQ(editor_->SetUVoiceName(live, u"x"), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);
  EXPECT_EQ(editor_->DuplicateUVoice(live, u"x"), nullptr);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);
  EXPECT_EQ(editor_->SetUVoiceName(Item(0, 0), nullptr), 0);
  EXPECT_EQ(editor_->CreateUVoice(nullptr, u"x"), nullptr);
  EXPECT_EQ(editor_->SetDefaultUVoice(nullptr), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);
  EXPECT_EQ(Utf8(editor_->GetLastErrorMessage()), "Invalid parameter.");
  EXPECT_EQ(editor_->SetUVoiceName(Item(0, 0), u"ok"), 1);
  EXPECT_EQ(Error(), 0u);
}

TEST_F(EditorTest, ParametersAndNames) {
  IUVoice2* item = Item(0, 0);
  struct Case {
    std::uint32_t index;
    std::int32_t value;
    std::int32_t result;
    std::uint32_t error;
  } cases[] = {{2, 127, 1, 0}, {2, -127, 1, 0}, {2, 128, 0, kResultDbmInvalidParameter},
               {0, -128, 0, kResultDbmInvalidParameter}, {5, 0, 0, 0}, {4, 40, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(editor_->SetUVoiceParameter(item, c.index, c.value), c.result) << c.index;
    EXPECT_EQ(Error(), c.error) << c.index;
  }
  // The refused 128 left the value at -127, set by the second case.
  EXPECT_EQ(item->GetParameter(2), -127);
  EXPECT_EQ(editor_->SetUVoiceParameter2(item, 5, 100), 1);
  EXPECT_EQ(item->GetParameter2(5), 100);
  // Same pattern for the second parameter set: index 5 takes 100, index 6 fails silently, and 200
  // at index 0 is an invalid parameter.
  EXPECT_EQ(editor_->SetUVoiceParameter2(item, 6, 1), 0);
  EXPECT_EQ(Error(), 0u);
  EXPECT_EQ(editor_->SetUVoiceParameter2(item, 0, 200), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);
  // A 300-character name is accepted but stored cut to 260 characters.
  const platform::wstring longName(300, u'n');
  EXPECT_EQ(editor_->SetUVoiceName(item, longName.c_str()), 1);
  EXPECT_EQ(platform::WcsLen(item->GetName()), 260u);
}

TEST_F(EditorTest, CreateAndDuplicateUseTheLowestFreeProgramChange) {
  // Making BETA the default first shows that a duplicate does not inherit IsDefault. Bank 0
  // already holds program changes 0, 1 and 2, so the copy gets 3.
  editor_->SetDefaultUVoice(Item(0, 1));
  IUVoice* copy = editor_->DuplicateUVoice(Item(0, 1), u"Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetBankSelect(), 0);
  EXPECT_EQ(copy->GetProgramChange(), 3);
  EXPECT_EQ(copy->IsDefault(), 0);
  EXPECT_EQ(Utf8(copy->GetVoiceLibID()), "BETA");
  EXPECT_EQ(Utf8(copy->GetName()), "Copy");
  // A voice library of the test's own is read only through its interface.
  FakeVoiceLib fake(u"FAKE", 1, u"Fake Lib");
  IUVoice* created = editor_->CreateUVoice(&fake, u"Made");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetBankSelect(), 1);
  EXPECT_EQ(created->GetProgramChange(), 1);
  EXPECT_EQ(Utf8(created->GetVoiceLibName()), "Fake Lib");
  EXPECT_EQ(created->GetParameter(4), 10);
  EXPECT_EQ(static_cast<IUVoice2*>(created)->GetParameter2(5), 0);
  // Language 200 has no free program change; neither has a full bank.
  FakeVoiceLib far(u"FAR", 200);
  EXPECT_EQ(editor_->CreateUVoice(&far, u"x"), nullptr);
  EXPECT_EQ(Error(), kResultProgramChangeFull);
  // The working set holds 6 items (4, the copy and the created one). Bank 1 holds 2, so 126
  // duplicates fill its 128 program changes, giving 132 = 4 + 128.
  while (editor_->DuplicateUVoice(Item(1, 0), u"fill") != nullptr) {
  }
  EXPECT_EQ(editor_->GetUVoiceList()->GetCount(), 4 + 128);
  // With bank 1 full, both create and duplicate fail with kResultProgramChangeFull.
  EXPECT_EQ(editor_->CreateUVoice(&fake, u"x"), nullptr);
  EXPECT_EQ(Error(), kResultProgramChangeFull);
  EXPECT_EQ(editor_->DuplicateUVoice(Item(1, 0), u"x"), nullptr);
  EXPECT_EQ(Error(), kResultProgramChangeFull);
}

TEST_F(EditorTest, DeleteRules) {
  // (0, 0) ARIA is the default; every library has one UVoice.
  EXPECT_EQ(editor_->DeleteUVoice(Item(0, 0)), 0);
  EXPECT_EQ(Error(), kResultCannotDeleteDefaultUVoice);
  EXPECT_EQ(editor_->DeleteUVoice(Item(0, 1)), 0);
  EXPECT_EQ(Error(), kResultCannotDeleteUniqueUVoice);
  // Library ids are compared ignoring case.
  FakeVoiceLib lower(u"beta", 0);
  // The fake "beta" library in language 0 gives BETA a second UVoice, at (0, 3). BETA's item is
  // then no longer unique, so deleting it succeeds.
  IUVoice* other = editor_->CreateUVoice(&lower, u"lower");
  ASSERT_NE(other, nullptr);
  IUVoice* beta = Item(0, 1);
  EXPECT_EQ(editor_->DeleteUVoice(beta), 1);
  // The deleted item stays readable and is no longer a working item.
  EXPECT_EQ(Utf8(beta->GetName()), "Beta");
  EXPECT_EQ(editor_->SetUVoiceName(beta, u"x"), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);
  // Four again: one item created, one deleted.
  EXPECT_EQ(editor_->GetUVoiceList()->GetCount(), 4);
}

TEST_F(EditorTest, SecondaryLibraryRules) {
  // A secondary library is refused when it is the primary itself, in another language or in
  // another group; only BETA, in G1 with ARIA, is accepted.
  IUVoice2* aria = Item(0, 0);
  EXPECT_EQ(editor_->SetSecondaryVoiceLib(aria, dbm_->GetVoiceLib(u"ARIA")), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);  // same as the primary
  EXPECT_EQ(editor_->SetSecondaryVoiceLib(aria, dbm_->GetVoiceLib(u"ENG")), 0);
  EXPECT_EQ(Error(), kResultDbmInvalidParameter);  // another language
  EXPECT_EQ(editor_->SetSecondaryVoiceLib(aria, dbm_->GetVoiceLib(u"GAMMA")), 0);
  EXPECT_EQ(Error(), kResultUVoiceMismatch);       // another group
  EXPECT_EQ(Utf8(editor_->GetLastErrorMessage()), "Mismatch Primary/Secondary UVoices.");
  EXPECT_EQ(editor_->SetSecondaryVoiceLib(aria, dbm_->GetVoiceLib(u"BETA")), 1);
  EXPECT_EQ(Utf8(aria->GetSecondaryVoiceLibID()), "BETA");
  EXPECT_EQ(Utf8(aria->GetSecondaryVoiceLibName()), "Beta");
  // EndEdit(1) commits, so the live item at (0, 0) then carries BETA. The working item stays
  // editable, and a null library clears the id to empty.
  editor_->EndEdit(1);
  ASSERT_EQ(Error(), 0u);
  EXPECT_EQ(Utf8(static_cast<IUVoice2*>(dbm_->GetUVoice(0, 0))->GetSecondaryVoiceLibID()), "BETA");
  EXPECT_EQ(editor_->SetSecondaryVoiceLib(aria, nullptr), 1);
  EXPECT_EQ(Utf8(aria->GetSecondaryVoiceLibID()), "");
}

TEST_F(EditorTest, DiscardAndCommitKeepHeldItemsAlive) {
  IUVoice* live = dbm_->GetUVoice(0, 0);
  IUVoice* working = Item(0, 0);
  IUVoiceList* list = editor_->GetUVoiceList();
  editor_->SetUVoiceName(working, u"Edited");
  IUVoice* added = editor_->DuplicateUVoice(working, u"Added");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(list->GetCount(), 5);
  // EndEdit(0) discards: the same list object is refilled from the database and drops back to 4.
  // The held items keep their edited values but are refused by the editor.
  editor_->EndEdit(0);
  EXPECT_EQ(Error(), 0u);
  // The list shows the voice database again; the items held before are still readable.
  EXPECT_EQ(editor_->GetUVoiceList(), list);
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_EQ(Utf8(working->GetName()), "Edited");
  EXPECT_EQ(Utf8(added->GetName()), "Added");
  EXPECT_EQ(Utf8(Item(0, 0)->GetName()), "Aria");
  EXPECT_EQ(editor_->SetUVoiceName(working, u"x"), 0);  // no longer a working item
  // Commit: the live items are replaced, the old ones stay readable.
  IUVoice2* fresh = Item(0, 0);
  editor_->SetUVoiceParameter(fresh, 4, 40);
  editor_->SetUVoiceName(fresh, u"Committed");
  // The commit puts a new object at (0, 0), while the old live pointer still reads the old name.
  editor_->EndEdit(1);
  EXPECT_EQ(Error(), 0u);
  IUVoice* replaced = dbm_->GetUVoice(0, 0);
  EXPECT_NE(replaced, live);
  EXPECT_EQ(Utf8(replaced->GetName()), "Committed");
  EXPECT_EQ(Utf8(live->GetName()), "Aria");
  EXPECT_EQ(Item(0, 0), fresh);  // a commit keeps the working items
  EXPECT_EQ(replaced->GetParameter(4), 40);
  // Opening is not stored: after the next start it is 0.
  editor_.reset();
  dbm_.reset();
  ASSERT_EQ(Restart(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  EXPECT_EQ(Utf8(dbm->GetUVoice(0, 0)->GetName()), "Committed");
  EXPECT_EQ(dbm->GetUVoice(0, 0)->GetParameter(4), 0);
}

// A library unknown to the database is accepted in the working set, but the commit refuses the
// whole set. The configuration dump is unchanged and nothing appears at (0, 3).
TEST_F(EditorTest, CommitRejectsInconsistentWorkingSets) {
  FakeVoiceLib unknown(u"UNKNOWN", 0);
  ASSERT_NE(editor_->CreateUVoice(&unknown, u"x"), nullptr);
  const std::string before = ConfDump();
  editor_->EndEdit(1);
  EXPECT_EQ(Error(), kResultInconsistentUVoiceConfs);
  EXPECT_EQ(Utf8(editor_->GetLastErrorMessage()), "Inconsistent UVoice user confs exist.");
  EXPECT_EQ(ConfDump(), before);
  EXPECT_EQ(dbm_->GetUVoice(0, 3), nullptr);
}

TEST_F(EditorTest, EditorAfterTerminateAnswersNotInitialised) {
  IUVoice2* item = Item(0, 0);
  // After DbmTerminate the editor answers every call with kResultDbmNotInitialized and its list is
  // null, yet an item it handed out stays readable.
  DbmTerminate();
  dbm_.release();  // the reference Terminate took
  EXPECT_EQ(editor_->SetUVoiceName(item, u"x"), 0);
  EXPECT_EQ(Error(), kResultDbmNotInitialized);
  EXPECT_EQ(editor_->GetUVoiceList(), nullptr);
  editor_->EndEdit(1);
  EXPECT_EQ(Error(), kResultDbmNotInitialized);
  EXPECT_EQ(Utf8(item->GetName()), "Aria");  // still the editor's item
}

}  // namespace
}  // namespace dbmtest
