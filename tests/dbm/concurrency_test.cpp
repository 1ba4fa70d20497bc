// One thread commits UVoice edits in a loop, one reads the voice database the way the
// engine does, one registers callbacks. Built as its own program so a ThreadSanitizer
// build can run it; it also runs under the other sanitizers.
#include <atomic>
#include <thread>

#include "dbm_test_env.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// Incremented by whichever thread runs the callbacks, and read by the main thread only after the
// joins.
std::atomic<int> g_notified{0};
// There are three distinct functions because registering the same function again keeps its first
// values. This way the registrar keeps adding different callbacks.
void CountA(std::uint64_t, std::uint64_t) { g_notified.fetch_add(1); }
void CountB(std::uint64_t, std::uint64_t) { g_notified.fetch_add(1); }
void CountC(std::uint64_t, std::uint64_t) { g_notified.fetch_add(1); }

TEST_F(DbmTest, CommitsReadsAndRegistrationsRunTogether) {
  Install(Library("ARIA", 0, "Aria"));
  Install(Library("BETA", 1, "Beta"));
  InstallExpLib();
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  Dbm2Holder dbm2(DbmCreateDBM2());
  // Only the committer sets done, after its last commit. The engine and registrar loop until then,
  // so they overlap every commit.
  std::atomic<bool> done{false};
  constexpr int kCommits = 25;

  std::thread committer([&] {
    EditorHolder editor(dbm->CreateUVoiceEditor());
    // Even rounds duplicate the first UVoice. Odd rounds delete the second one while more than two
    // remain, so the list both grows and shrinks. Every round also sets parameter 0 of the first
    // UVoice to i % 100 and commits.
    for (int i = 0; i < kCommits; ++i) {
      IUVoiceList* list = editor->GetUVoiceList();
      IUVoice* first = list->GetUVoice(0);
      if (i % 2 == 0) {
        editor->DuplicateUVoice(first, u"copy");
      } else if (list->GetCount() > 2) {
        editor->DeleteUVoice(list->GetUVoice(1));
      }
      editor->SetUVoiceParameter(first, 0, i % 100);
      editor->EndEdit(1);
      // Each commit must succeed while the other threads read and register.
      EXPECT_EQ(editor->GetLastErrorCode(), 0u);
    }
    done = true;
  });
  std::thread engine([&] {
    std::uint64_t sum = 0;
    // Each pass reads through both singletons. sum takes every result, so the reads are not
    // dropped, and at the end it shows a pass saw data. The null checks let a pass continue when a
    // lookup finds nothing.
    while (!done) {
      // What the engine's voice table reads.
      IVoiceLibIter* libs = dbm->CreateVoiceLibIterator();
      while (libs->HasNext()) sum += platform::WcsLen(libs->Next()->GetPath());
      libs->Release();
      if (IUVoice* u = dbm->GetUVoice(0, 0)) {
        IVoiceLib* lib = dbm->GetVoiceLib(u->GetVoiceLibID());
        sum += lib ? lib->GetLanguageID() : 0;
        sum += static_cast<std::uint64_t>(u->GetParameter(0));
      }
      if (IUVoice* d = dbm->GetDefaultUVoice()) sum += platform::WcsLen(d->GetName());
      IExpVibratoIter* vibratos = dbm->GetExpLib()->CreateVibratoIterator();
      while (vibratos->HasNext()) sum += vibratos->Next()->GetID();
      vibratos->Release();
      IUVoiceIter* uvoices = dbm2->CreateUVoiceIterator();
      sum += static_cast<std::uint64_t>(uvoices->GetCount());
      uvoices->Release();
      sum += static_cast<std::uint64_t>(dbm->IsProgramChangeFull(0));
    }
    EXPECT_GT(sum, 0u);
  });
  std::thread registrar([&] {
    // Cycles through the three callbacks. Each pass also reads the partner list beside the
    // registration, then yields so the other threads run.
    void (*fns[])(std::uint64_t, std::uint64_t) = {CountA, CountB, CountC};
    int i = 0;
    while (!done) {
      dbm2->RegisterCallback(fns[i++ % 3], 1, 2);
      dbm2->GetXSynthPartnerList(u"ARIA");
      std::this_thread::yield();
    }
  });
  committer.join();
  engine.join();
  registrar.join();
  // At least one commit ran a callback, which needs a registration before the last commit.
  EXPECT_GT(g_notified.load(), 0);
  // The last round has i = 24 with kCommits 25, so parameter 0 ends at 24 % 100 = 24.
  EXPECT_EQ(dbm->GetUVoice(0, 0)->GetParameter(0), (kCommits - 1) % 100);
}

}  // namespace
}  // namespace dbmtest
