// The user's UVoice configuration at start-up: reading, reconciling with the installed
// libraries, library presets and their marks.
#include "dbm_test_env.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// Path of the user's UVoice configuration key, the parent of every UVoice subkey and of DEFAULT.
std::string Conf() { return dbmkit::UserAppKey() + "\\UVOICE_UCONF"; }

// Rows of one stored UVoice subkey.
std::vector<dbmkit::HiveRow> StoredUVoice(const std::string& subkey, const std::string& vbs,
                                          const std::string& vpc, const std::string& id,
                                          const std::string& id2 = "",
                                          const std::string& name = "Stored") {
  // Rows go to hive 1, the one DumpHive(1, ...) reads; every vPrm value is "7" and every vPrm2
  // value "9", so a read-back value shows which set it came from and whether it was read at all.
  const std::string key = Conf() + "\\" + subkey;
  std::vector<dbmkit::HiveRow> rows = {
      dbmkit::Text(1, key, "VBS", vbs), dbmkit::Text(1, key, "VPC", vpc),
      dbmkit::Text(1, key, "ID", id),   dbmkit::Text(1, key, "ID2", id2),
      dbmkit::Text(1, key, "UVOICE_NAME", name)};
  for (const char* n : {"BRE", "BRI", "CLE", "GEN"}) {
    rows.push_back(dbmkit::Text(1, key + "\\vPrm", n, "7"));
  }
  // vPrm2 carries VOL as a fifth name that vPrm does not have.
  for (const char* n : {"BRE", "BRI", "CLE", "GEN", "VOL"}) {
    rows.push_back(dbmkit::Text(1, key + "\\vPrm2", n, "9"));
  }
  return rows;
}

// Formats each UVoice in iterator order as bank/program:library id, with a trailing star on the
// default, so a whole configuration compares as one vector; the iterator is released before
// returning.
std::vector<std::string> Addresses(IDBM* dbm) {
  std::vector<std::string> out;
  IUVoiceIter* it = dbm->CreateUVoiceIterator();
  while (it->HasNext()) {
    IUVoice* u = it->Next();
    out.push_back(std::to_string(u->GetBankSelect()) + "/" + std::to_string(u->GetProgramChange()) +
                  ":" + Utf8(u->GetVoiceLibID()) + (u->IsDefault() ? "*" : ""));
  }
  it->Release();
  return out;
}

TEST_F(DbmTest, StoredUVoicesAreReadAndReconciled) {
  Install(Library("ARIA", 0, "Aria"));
  Install(Library("BETA", 1, "Beta"));
  Install(Library("GAMMA", 0, "Gamma"));  // no group with ARIA
  InstallExpLib();
  // Each stored subkey carries one reconciliation case named in its trailing comment; the bank
  // must lie in 0 to 127, so 128 and -1 are both rejected.
  std::vector<dbmkit::HiveRow> rows;
  auto add = [&](std::vector<dbmkit::HiveRow> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  add(StoredUVoice("UVOICE_1", "0", "5", "ARIA", "GAMMA", "Kept"));   // secondary dropped
  add(StoredUVoice("UVOICE_2", "0", "5", "BETA"));                   // same address: later subkey lost
  add(StoredUVoice("UVOICE_3", "128", "1", "ARIA"));                 // bank out of range
  add(StoredUVoice("UVOICE_4", "-1", "1", "ARIA"));                  // negative bank
  add(StoredUVoice("UVOICE_5", "0", "9", "REMOVED"));                // library not installed
  add(StoredUVoice("ANYNAME", "0", "7", "ARIA", "", "Any"));         // any subkey name counts
  rows.push_back(dbmkit::Text(1, Conf() + "\\DEFAULT", "VBS", "3"));  // names no UVoice
  rows.push_back(dbmkit::Text(1, Conf() + "\\DEFAULT", "VPC", "3"));
  dbmkit::FillHive(rows);
  ASSERT_EQ(Init(), 0u);
  // ARIA keeps 0/5 and 0/7, BETA loses the clash at 0/5, and BETA and GAMMA, left without UVoices,
  // each get a new one at program 0 of banks 1 and 0; the stored DEFAULT 3/3 names nothing, so the
  // default ends up at 0/5.
  DbmHolder dbm(DbmCreateDBM());
  // ANYNAME enumerates first (0/7), UVOICE_1 gives 0/5; BETA and GAMMA get new UVoices.
  EXPECT_EQ(Addresses(dbm.get()),
            (std::vector<std::string>{"0/0:GAMMA", "0/5:ARIA*", "0/7:ARIA", "1/0:BETA"}));
  // The cast to IUVoice2 reaches the secondary-library accessors and the second parameter set.
  IUVoice2* kept = static_cast<IUVoice2*>(dbm->GetUVoice(0, 5));
  EXPECT_EQ(Utf8(kept->GetName()), "Kept");
  EXPECT_EQ(Utf8(kept->GetVoiceLibName()), "Aria");
  // GAMMA shares no group with ARIA, so the stored secondary is dropped and reads back empty.
  EXPECT_EQ(Utf8(kept->GetSecondaryVoiceLibID()), "");
  // With the secondary dropped, index 5 of the second set reads 0 although every stored vPrm2 row
  // holds "9".
  EXPECT_EQ(kept->GetParameter2(5), 0);
  // Index 0 of the first set reads the stored "7".
  EXPECT_EQ(kept->GetParameter(0), 7);
  EXPECT_EQ(kept->GetParameter(4), 0);  // opening is not stored
  EXPECT_EQ(kept->GetParameter(5), 0);
  // The configuration was rewritten: REMOVED is gone, the new UVoices are there.
  const std::string conf = ConfDump();
  EXPECT_EQ(conf.find("REMOVED"), std::string::npos);
  // BETA under UVOICE_4 can only come from a rewrite, since the stored UVOICE_4 held the
  // negative-bank ARIA entry.
  EXPECT_NE(conf.find("UVOICE_4 : ID = \"BETA\""), std::string::npos);
  // The rewritten DEFAULT names 0/5, replacing the stored 3/3 that matched no UVoice.
  EXPECT_NE(conf.find("DEFAULT : VBS = \"0\""), std::string::npos);
  EXPECT_NE(conf.find("DEFAULT : VPC = \"5\""), std::string::npos);
}

TEST_F(DbmTest, StoredDefaultIsReadAndAnEditedDefaultSurvivesARestart) {
  Install(Library("ARIA", 0, "Aria"));
  InstallExpLib();
  // Three ARIA UVoices at programs 2, 5 and 9.
  std::vector<dbmkit::HiveRow> rows = StoredUVoice("UVOICE_1", "0", "2", "ARIA", "", "Two");
  for (auto more : {StoredUVoice("UVOICE_2", "0", "5", "ARIA", "", "Five"),
                    StoredUVoice("UVOICE_3", "0", "9", "ARIA", "", "Nine")}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // The default names the second UVoice in order, not the first.
  rows.push_back(dbmkit::Text(1, Conf() + "\\DEFAULT", "VBS", "0"));
  rows.push_back(dbmkit::Text(1, Conf() + "\\DEFAULT", "VPC", "5"));
  dbmkit::FillHive(rows);
  ASSERT_EQ(Init(), 0u);
  {
    DbmHolder dbm(DbmCreateDBM());
    EXPECT_EQ(Addresses(dbm.get()), (std::vector<std::string>{"0/2:ARIA", "0/5:ARIA*", "0/9:ARIA"}));
    // The stored default 0/5 is honoured even though 0/2 comes first.
    ASSERT_NE(dbm->GetDefaultUVoice(), nullptr);
    EXPECT_EQ(dbm->GetDefaultUVoice()->GetProgramChange(), 5);

    // The editor moves the default to the last UVoice; the commit stores it.
    EditorHolder editor(dbm->CreateUVoiceEditor());
    ASSERT_NE(editor, nullptr);
    IUVoiceList* list = editor->GetUVoiceList();
    IUVoice* last = nullptr;
    // The target is searched in the editor's own list, not through dbm, so SetDefaultUVoice gets
    // an object from that list.
    for (int i = 0; i < list->GetCount(); ++i) {
      if (list->GetUVoice(i)->GetProgramChange() == 9) last = list->GetUVoice(i);
    }
    ASSERT_NE(last, nullptr);
    // A nonzero result means the default moved; EndEdit(1) then commits, and an error code of 0
    // means the commit went through.
    EXPECT_NE(editor->SetDefaultUVoice(last), 0);
    editor->EndEdit(1);
    EXPECT_EQ(editor->GetLastErrorCode(), 0u);
  }
  // Reading the default back after Restart shows the commit reached the hive, not only the live
  // objects.
  ASSERT_EQ(Restart(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  ASSERT_NE(dbm->GetDefaultUVoice(), nullptr);
  EXPECT_EQ(dbm->GetDefaultUVoice()->GetProgramChange(), 9);
  EXPECT_EQ(Addresses(dbm.get()), (std::vector<std::string>{"0/2:ARIA", "0/5:ARIA", "0/9:ARIA*"}));
}

TEST_F(DbmTest, DroppedSecondaryAloneDoesNotRewrite) {
  Install(Library("ARIA"));
  Install(Library("GAMMA"));
  InstallExpLib();
  // UVOICE_1 pairs ARIA with GAMMA though no group joins them, and no DEFAULT is stored.
  std::vector<dbmkit::HiveRow> rows = StoredUVoice("UVOICE_1", "0", "0", "ARIA", "GAMMA");
  const auto more = StoredUVoice("UVOICE_2", "0", "1", "GAMMA");
  rows.insert(rows.end(), more.begin(), more.end());
  dbmkit::FillHive(rows);
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  EXPECT_EQ(Utf8(static_cast<IUVoice2*>(dbm->GetUVoice(0, 0))->GetSecondaryVoiceLibID()), "");
  // The live UVoice has lost its secondary, yet the stored ID2 still names GAMMA and no DEFAULT
  // key was added, so neither the dropped secondary nor the missing default made start-up rewrite
  // the configuration.
  EXPECT_NE(ConfDump().find("ID2 = \"GAMMA\""), std::string::npos);
  EXPECT_EQ(ConfDump().find("DEFAULT"), std::string::npos);
}

TEST_F(DbmTest, FullBankStopsTheCompletionPassButNotTheStartUp) {
  Install(Library("AAA", 0));
  Install(Library("NEW", 0));
  Install(Library("ZZZ", 1));  // after NEW in id order: gets nothing either
  InstallExpLib();
  std::vector<dbmkit::HiveRow> rows;
  // Programs 0 to 127 of bank 0 all go to AAA, so NEW, installed for bank 0 as well, finds no free
  // program.
  for (int pc = 0; pc < 128; ++pc) {
    const auto one = StoredUVoice("UVOICE_" + std::to_string(pc + 1), "0", std::to_string(pc), "AAA");
    rows.insert(rows.end(), one.begin(), one.end());
  }
  dbmkit::FillHive(rows);
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  // Bank 0 is full, bank 1 has room, and a bank past 127 such as 200 reports not full rather than
  // failing.
  EXPECT_EQ(dbm->IsProgramChangeFull(0), 1);
  EXPECT_EQ(dbm->IsProgramChangeFull(1), 0);
  EXPECT_EQ(dbm->IsProgramChangeFull(200), 0);
  // ZZZ would fit in bank 1 but has no UVoice because the completion pass stopped at NEW; start-up
  // still returned 0.
  EXPECT_EQ(dbm->GetUVoice(1, 0), nullptr);
  // Every commit now fails until NEW and ZZZ have UVoices.
  EditorHolder editor(dbm->CreateUVoiceEditor());
  ASSERT_NE(editor, nullptr);
  editor->EndEdit(1);
  // The commit is refused while installed libraries lack UVoices, even with no edits made.
  EXPECT_EQ(editor->GetLastErrorCode(), kResultInconsistentUVoiceConfs);
  // All 128 listed UVoices belong to AAA; removing one frees a program in bank 0 for NEW, ZZZ fits
  // in bank 1, and the same commit then succeeds.
  IUVoice* first = editor->GetUVoiceList()->GetUVoice(1);
  EXPECT_EQ(editor->DeleteUVoice(first), 1);
  EXPECT_NE(editor->CreateUVoice(dbm->GetVoiceLib(u"NEW"), u"New"), nullptr);
  EXPECT_NE(editor->CreateUVoice(dbm->GetVoiceLib(u"ZZZ"), u"Zed"), nullptr);
  editor->EndEdit(1);
  EXPECT_EQ(editor->GetLastErrorCode(), 0u);
}

TEST_F(DbmTest, LibraryPresetsBecomeUVoicesOnce) {
  dbmkit::LibrarySpec primary = Library("PRIM", 2, "Prim");
  dbmkit::PresetSpec p1{"P1", "Preset One", "SEC", {1, 2, 3, 4}, {5, 6, 7, 8, 9}};
  dbmkit::PresetSpec p2{"P2", "Preset Two", "SEC2", {}, {}};
  dbmkit::PresetSpec samePair{"P2b", "Same pair as P1", "SEC", {}, {}};  // pair exists: skipped
  dbmkit::PresetSpec later{"P3", "Later", "LATER", {}, {}};   // secondary not installed yet
  dbmkit::PresetSpec noId2{"P4", "No secondary", "", {}, {}};
  primary.presets = {p1, p2, samePair, later, noId2};
  Install(primary);
  Install(Library("SEC", 2, "Sec"));
  Install(Library("SEC2", 2, "Sec2"));
  InstallExpLib();
  // All four libraries share group G, so every preset secondary here is a valid partner once
  // installed.
  dbmkit::AddXSynthGroup("G", {"PRIM", "SEC", "SEC2", "LATER"});
  ASSERT_EQ(Init(), 0u);
  {
    DbmHolder dbm(DbmCreateDBM());
    // After the library UVoices at programs 0 to 2, P1 and P2 take programs 3 and 4; P2b repeats
    // P1's pair, P3 waits for LATER, and P4, without a secondary, never becomes a UVoice, not even
    // after the restart below.
    EXPECT_EQ(Addresses(dbm.get()),
              (std::vector<std::string>{"2/0:PRIM*", "2/1:SEC", "2/2:SEC2", "2/3:PRIM", "2/4:PRIM"}));
    IUVoice2* one = static_cast<IUVoice2*>(dbm->GetUVoice(2, 3));
    EXPECT_EQ(Utf8(one->GetName()), "Preset One");
    EXPECT_EQ(Utf8(one->GetSecondaryVoiceLibID()), "SEC");
    EXPECT_EQ(Utf8(one->GetSecondaryVoiceLibName()), "Sec");
    // The preset's values reach the UVoice: index 3 of the first set reads 4, index 5 of the
    // second set reads 9 and index 4 reads 0.
    EXPECT_EQ(one->GetParameter(3), 4);
    EXPECT_EQ(one->GetParameter2(5), 9);
    EXPECT_EQ(one->GetParameter2(4), 0);
  }
  // Only applied presets are marked, one subkey per preset under its primary library; P2b, P3 and
  // P4 have no mark.
  const std::string marks = dbmkit::DumpHive(1, dbmkit::UserAppKey() + "\\RegisteredPresets");
  EXPECT_EQ(marks, dbmkit::UserAppKey() + "\\RegisteredPresets\n" + dbmkit::UserAppKey() +
                       "\\RegisteredPresets\\PRIM\n" + dbmkit::UserAppKey() +
                       "\\RegisteredPresets\\PRIM\\P1\n" + dbmkit::UserAppKey() +
                       "\\RegisteredPresets\\PRIM\\P2\n");

  // The user deletes the UVoice of P1 and commits: P1 does not come back.
  {
    DbmHolder dbm(DbmCreateDBM());
    EditorHolder editor(dbm->CreateUVoiceEditor());
    IUVoice* fromP1 = nullptr;
    IUVoiceList* list = editor->GetUVoiceList();
    for (int i = 0; i < list->GetCount(); ++i) {
      if (Utf8(list->GetUVoice(i)->GetName()) == "Preset One") fromP1 = list->GetUVoice(i);
    }
    // Deleting P1's UVoice frees program 3 and leaves the pair PRIM and SEC unused.
    ASSERT_EQ(editor->DeleteUVoice(fromP1), 1);
    editor->EndEdit(1);
    ASSERT_EQ(editor->GetLastErrorCode(), 0u);
  }
  // LATER gets installed: its preset is applied at the next start; so is P2b, whose pair no
  // UVoice uses any more. P1 stays away.
  Install(Library("LATER", 2));
  // On this start LATER's own UVoice fills the freed program 3, then P2b, whose pair is free
  // again, and P3 take programs 5 and 6; P1 is still marked and does not return.
  ASSERT_EQ(Restart(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  EXPECT_EQ(Addresses(dbm.get()),
            (std::vector<std::string>{"2/0:PRIM*", "2/1:SEC", "2/2:SEC2", "2/3:LATER", "2/4:PRIM",
                                      "2/5:PRIM", "2/6:PRIM"}));
  EXPECT_EQ(Utf8(dbm->GetUVoice(2, 4)->GetName()), "Preset Two");
  EXPECT_EQ(Utf8(dbm->GetUVoice(2, 5)->GetName()), "Same pair as P1");
  EXPECT_EQ(Utf8(dbm->GetUVoice(2, 6)->GetName()), "Later");
}

TEST_F(DbmTest, PresetsNeedGroups) {
  dbmkit::LibrarySpec primary = Library("PRIM", 0);
  primary.presets = {{"P1", "One", "SEC", {}, {}}};
  Install(primary);
  Install(Library("SEC", 0));
  InstallExpLib();
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  // Without any group, PRIM and SEC get only their own two UVoices, the preset is not applied and
  // no mark is written.
  EXPECT_EQ(Addresses(dbm.get()).size(), 2u);
  EXPECT_EQ(dbmkit::DumpHive(1, dbmkit::UserAppKey() + "\\RegisteredPresets"), "");
}

TEST_F(DbmTest, PresetPairFromTwoGroupsIsAppliedThenItsSecondaryDropped) {
  dbmkit::LibrarySpec primary = Library("PRIM", 0);
  primary.presets = {{"P1", "One", "SEC", {}, {0, 0, 0, 0, 50}}};
  Install(primary);
  Install(Library("SEC", 0));
  InstallExpLib();
  // PRIM and SEC sit in different groups, so they are not a pair, yet the preset is applied at the
  // first start-up, at program 2.
  dbmkit::AddXSynthGroup("G1", {"PRIM"});
  dbmkit::AddXSynthGroup("G2", {"SEC"});
  ASSERT_EQ(Init(), 0u);
  {
    DbmHolder dbm(DbmCreateDBM());
    EXPECT_EQ(Utf8(static_cast<IUVoice2*>(dbm->GetUVoice(0, 2))->GetSecondaryVoiceLibID()), "SEC");
  }
  // Restart reads the stored UVoice back; its secondary is dropped, and index 5 of the second set,
  // which the preset set to 50, now reads 0.
  ASSERT_EQ(Restart(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  IUVoice2* uvoice = static_cast<IUVoice2*>(dbm->GetUVoice(0, 2));
  ASSERT_NE(uvoice, nullptr);
  EXPECT_EQ(Utf8(uvoice->GetSecondaryVoiceLibID()), "");
  EXPECT_EQ(uvoice->GetParameter2(5), 0);
}

}  // namespace
}  // namespace dbmtest
