// The reference-counted singletons, their shared last error and callbacks, the editor
// slot, and the iterators' snapshots.
#include "dbm_test_env.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// Records each callback's two values in call order. Other adds 1000 to its first value and drops
// the second, so its entries stand apart from Record's.
std::vector<std::pair<std::uint64_t, std::uint64_t>> g_calls;
void Record(std::uint64_t a, std::uint64_t b) { g_calls.push_back({a, b}); }
void Other(std::uint64_t a, std::uint64_t) { g_calls.push_back({a + 1000, 0}); }

// Every test starts from two libraries, ARIA in language 0 and BETA in language 1, plus the
// default expression library, initialised in-process.
class DbmObjectsTest : public DbmTest {
 protected:
  void SetUp() override {
    g_calls.clear();
    Install(Library("ARIA", 0, "Aria"));
    Install(Library("BETA", 1, "Beta"));
    InstallExpLib();
    ASSERT_EQ(Init(), 0u);
  }
};

TEST_F(DbmObjectsTest, SingletonsAreCountedAndShareOneLastError) {
  IMutableDBM* a = DbmCreateDBM();
  IMutableDBM* b = DbmCreateDBM();
  // Both creations return one object. Each is a separate reference and needs its own Release.
  ASSERT_EQ(a, b);
  IMutableDBM2* two = DbmCreateDBM2();
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->GetVoiceLib(nullptr), nullptr);
  EXPECT_EQ(a->GetLastErrorCode(), kResultDbmInvalidParameter);  // stored on the shared CDBM
  EXPECT_EQ(Utf8(a->GetLastErrorMessage()), "Invalid parameter.");
  EXPECT_EQ(a->GetUVoice(5, 5), nullptr);  // not found is no error
  // The not-found lookup through a reset the shared last error, so the second singleton now reads
  // 0.
  EXPECT_EQ(two->GetLastErrorCode(), 0u);
  // GetErrorMessage turns any given code into its text, not only the last error.
  EXPECT_EQ(Utf8(two->GetErrorMessage(0x83100483)), "Program change is full.");
  EXPECT_EQ(a->IsProgramChangeFull(128), 0);
  two->Release();
  a->Release();
  // One reference left: the object still answers.
  EXPECT_NE(b->GetVoiceLib(u"ARIA"), nullptr);
  // Terminate takes that reference; a host still holding another sees 0x83100421.
  IMutableDBM* held = DbmCreateDBM();
  DbmTerminate();
  // After Terminate, each call on the held object gives the empty answer (null or 0). Calls that
  // report an error store the not-initialised code.
  EXPECT_EQ(held->GetDefaultUVoice(), nullptr);
  EXPECT_EQ(held->GetLastErrorCode(), kResultDbmNotInitialized);
  EXPECT_EQ(held->IsProgramChangeFull(0), 0);
  EXPECT_EQ(held->CreateUVoiceEditor(), nullptr);
  EXPECT_EQ(held->GetLastErrorCode(), kResultDbmNotInitialized);
  held->Release();
}

TEST_F(DbmObjectsTest, CallbacksRunAfterEveryCommitThroughEitherSingleton) {
  DbmHolder dbm(DbmCreateDBM());
  Dbm2Holder dbm2(DbmCreateDBM2());
  // Registrations through either singleton land in one list. The second registration of Record is
  // ignored, so Record keeps 1 and 2.
  EXPECT_EQ(dbm2->RegisterCallback(Record, 1, 2), 0u);
  EXPECT_EQ(dbm->RegisterCallback(Record, 3, 4), 0u);  // same function: first values stay
  EXPECT_EQ(dbm->RegisterCallback(Other, 5, 6), 0u);
  EXPECT_EQ(dbm->RegisterCallback(nullptr, 0, 0), kResultDbmInvalidParameter);
  {
    EditorHolder editor(dbm->CreateUVoiceEditor());
    editor->EndEdit(1);
    editor->EndEdit(0);  // a discard calls nothing
  }
  {
    Editor2Holder editor(dbm2->CreateUVoiceEditor());
    editor->EndEdit(1);
  }
  // Each commit runs Record(1, 2) then Other, giving (1005, 0), in registration order. The discard
  // adds nothing, so two commits give four entries.
  EXPECT_EQ(g_calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                         {1, 2}, {1005, 0}, {1, 2}, {1005, 0}}));
}

TEST_F(DbmObjectsTest, OneEditorAtATimeAndItKeepsItsCreatorAlive) {
  IMutableDBM* dbm = DbmCreateDBM();
  Dbm2Holder dbm2(DbmCreateDBM2());
  // Only one editor exists across both singletons. While it lives, either CreateUVoiceEditor
  // returns null with the editor-exists code.
  IUVoiceEditor* editor = dbm->CreateUVoiceEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(dbm->CreateUVoiceEditor(), nullptr);
  EXPECT_EQ(dbm->GetLastErrorCode(), kResultEditorExists);
  EXPECT_EQ(Utf8(dbm->GetLastErrorMessage()), "IUVoiceEditor has been already exist.");
  EXPECT_EQ(dbm2->CreateUVoiceEditor(), nullptr);
  EXPECT_EQ(dbm2->GetLastErrorCode(), kResultEditorExists);
  // The host gives back its reference; the editor still reports to its creator.
  dbm->Release();
  dbm2.reset();
  dbm2.reset(DbmCreateDBM2());
  dbm2->RegisterCallback(Record, 7, 8);
  editor->EndEdit(1);
  EXPECT_EQ(g_calls.size(), 1u);
  // Releasing the editor frees the slot, so the next creation succeeds.
  editor->Release();
  Editor2Holder next(dbm2->CreateUVoiceEditor());
  EXPECT_NE(next, nullptr);
}

TEST_F(DbmObjectsTest, UVoiceIteratorOrdersAndKeepsItsSnapshot) {
  DbmHolder dbm(DbmCreateDBM());
  {
    EditorHolder editor(dbm->CreateUVoiceEditor());
    IUVoice* aria = dbm->GetUVoice(0, 0);
    ASSERT_NE(aria, nullptr);
    IUVoiceList* list = editor->GetUVoiceList();
    IUVoice* workingAria = list->GetUVoice(0);
    IUVoice* workingBeta = list->GetUVoice(1);
    // Fill (0, 1) .. (0, 7) and (1, 1) .. (1, 5), then delete all but (0, 2), (0, 7), (1, 5).
    for (int i = 0; i < 7; ++i) editor->DuplicateUVoice(workingAria, u"a");
    for (int i = 0; i < 5; ++i) editor->DuplicateUVoice(workingBeta, u"b");
    editor->SetDefaultUVoice(list->GetUVoice(2));
    std::vector<IUVoice*> doomed;
    // Collects first and deletes afterwards, so that deleting does not shift the list while it is
    // being walked by index.
    for (int i = 0; i < list->GetCount(); ++i) {
      IUVoice* u = list->GetUVoice(i);
      const auto address = std::make_pair(u->GetBankSelect(), u->GetProgramChange());
      if (address != std::make_pair(0, 2) && address != std::make_pair(0, 7) &&
          address != std::make_pair(1, 5)) {
        doomed.push_back(u);
      }
    }
    // Each delete answers 1. The originals at (0, 0) and (1, 0) are among the deleted, leaving
    // three.
    for (IUVoice* u : doomed) EXPECT_EQ(editor->DeleteUVoice(u), 1);
    editor->EndEdit(1);
    ASSERT_EQ(editor->GetLastErrorCode(), 0u);
    // aria was taken from the live set before the commit. The commit retired it, yet its name
    // still reads.
    EXPECT_EQ(Utf8(aria->GetName()), "Aria");  // a retired item is still readable
  }
  IUVoiceIter* it = dbm->CreateUVoiceIterator();
  // The three survivors come out ordered by bank, then by program change.
  ASSERT_EQ(it->GetCount(), 3);
  std::string order;
  while (it->HasNext()) {
    IUVoice* u = it->Next();
    order += std::to_string(u->GetBankSelect()) + "/" + std::to_string(u->GetProgramChange()) + " ";
  }
  EXPECT_EQ(order, "0/2 0/7 1/5 ");
  // Past the end, Next gives null and HasNext gives 0. Reset starts again from the first item.
  EXPECT_EQ(it->Next(), nullptr);
  EXPECT_EQ(it->HasNext(), 0);
  it->Reset();
  IUVoice* first = it->Next();
  EXPECT_EQ(first->GetProgramChange(), 2);
  // A later commit does not change what the iterator holds.
  {
    EditorHolder editor(dbm->CreateUVoiceEditor());
    // Index 0 of the working list is the (0, 2) UVoice. After the commit the live lookup shows the
    // new name, but the iterator's item keeps "a" from its snapshot.
    editor->SetUVoiceName(editor->GetUVoiceList()->GetUVoice(0), u"Renamed");
    editor->EndEdit(1);
  }
  EXPECT_EQ(Utf8(dbm->GetUVoice(0, 2)->GetName()), "Renamed");
  EXPECT_EQ(Utf8(first->GetName()), "a");
  it->Release();
}

}  // namespace
}  // namespace dbmtest
