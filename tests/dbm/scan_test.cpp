// The voice library scan: every way a library is rejected, precedence between keys and
// subkeys, and the published fields.
#include <functional>
#include <memory>

#include "dbm_test_env.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// One scan case: a label for failure messages, an edit to the CASE library's spec, and whether
// CASE should be listed.
struct ScanCase {
  const char* what;
  std::function<void(dbmkit::LibrarySpec&)> change;
  bool listed;
};

// Each case installs the library "CASE" next to a good library "GOOD" and tells whether
// "CASE" is listed.
TEST_F(DbmTest, ScanRejectsEachIncompleteLibrary) {
  // Rejected: INSTALLED 0, no DRP or PATH, a missing .ddb, .ddi or .uvd, a .uvd without OPENING,
  // and LANGID 128. Accepted: generations 3 and 4, trailing separators, an upper-case .DDB, LANGID
  // 127, and no LANGID (read as 0).
  const ScanCase cases[] = {
      {"complete generation 4", [](dbmkit::LibrarySpec&) {}, true},
      {"generation 3", [](dbmkit::LibrarySpec& s) { s.generation = 3; }, true},
      {"generation 4 under DATABASE41", [](dbmkit::LibrarySpec& s) { s.database41 = true; }, true},
      {"INSTALLED 0", [](dbmkit::LibrarySpec& s) { s.installed = 0; }, false},
      {"no DRP", [](dbmkit::LibrarySpec& s) { s.writeDrp = false; }, false},
      {"no PATH", [](dbmkit::LibrarySpec& s) { s.writePath = false; }, false},
      {"PATH with trailing separator", [](dbmkit::LibrarySpec& s) { s.pathSuffix = "/"; }, true},
      {"PATH with trailing backslash", [](dbmkit::LibrarySpec& s) { s.pathSuffix = "\\"; }, true},
      {"no .ddb", [](dbmkit::LibrarySpec& s) { s.ddb = false; }, false},
      {"no .ddi", [](dbmkit::LibrarySpec& s) { s.ddi = false; }, false},
      {"no .uvd", [](dbmkit::LibrarySpec& s) { s.uvd = false; }, false},
      {"upper-case .DDB", [](dbmkit::LibrarySpec& s) { s.ddbExtension = ".DDB"; }, true},
      {".uvd without OPENING",
       [](dbmkit::LibrarySpec& s) { s.uvdText = "VOICENAME=x\nBREATHINESS=1\nBRIGHTNESS=1\n"
                                                "CLEARNESS=1\nGENDER FACTOR=1\n"; },
       false},
      {"no LANGID value (language 0)", [](dbmkit::LibrarySpec& s) { s.writeLanguageId = false; }, true},
      {"LANGID 127", [](dbmkit::LibrarySpec& s) { s.languageId = 127; }, true},
      {"LANGID 128", [](dbmkit::LibrarySpec& s) { s.languageId = 128; }, false},
      {"folder missing", [](dbmkit::LibrarySpec& s) { s.subkey = "CASE"; s.id = "ELSEWHERE"; }, false},
  };
  // Each case gets a fresh registry and folder, so no case sees another's keys. GOOD keeps Init at
  // 0 when CASE is rejected, since with no valid library Init fails.
  for (const ScanCase& c : cases) {
    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
    dbmkit::LibrarySpec good = Library("GOOD");
    dbmkit::InstallLibrary(good, dir / "voices");
    dbmkit::LibrarySpec spec = Library("CASE", 0, "Case");
    c.change(spec);
    // Registry rows and folder are written separately. For "folder missing" the rows name
    // ELSEWHERE, while the folder is laid out under OTHER, so the registry points at a folder that
    // does not exist.
    dbmkit::FillHive(dbmkit::LibraryRows(spec, dir / "voices"));
    if (spec.id == "ELSEWHERE") spec.id = "OTHER";
    dbmkit::LayOutLibraryFolder(spec, dir / "voices");
    dbmkit::InstallExpressionLibrary(dir / "runtime", dbmkit::DefaultExpLib());
    ASSERT_EQ(Init(), 0u) << c.what;
    DbmHolder dbm(DbmCreateDBM());
    IVoiceLib* lib = dbm->GetVoiceLib(u"CASE");
    EXPECT_EQ(lib != nullptr, c.listed) << c.what;
    if (lib != nullptr) {
      // The extension keeps the case found in the folder, and a trailing separator on PATH does
      // not appear in the result.
      const std::string expectedPath =
          dir / "voices" + "/CASE/voice" + (spec.ddbExtension == ".DDB" ? ".DDB" : ".ddb");
      EXPECT_EQ(Utf8(lib->GetPath()), expectedPath) << c.what;
      EXPECT_EQ(lib->GetLanguageID(), spec.writeLanguageId ? spec.languageId : 0u) << c.what;
    }
    // The DBM is released before DbmTerminate so the next round's Init starts over.
    dbm.reset();
    DbmTerminate();
  }
}

TEST_F(DbmTest, EveryLibraryFailingGivesNoValidVoiceLibraries) {
  // The only voice library lacks its .ddi, so Init fails with kResultNoVoiceLibraries although the
  // expression library is present.
  dbmkit::LibrarySpec spec = Library("ARIA");
  spec.ddi = false;
  Install(spec);
  InstallExpLib();
  EXPECT_EQ(Init(), kResultNoVoiceLibraries);
}

TEST_F(DbmTest, FirstKeyAndFirstSubkeyWin) {
  // Generation 3 and generation 4 with the same id: generation 3 wins, no presets read.
  dbmkit::LibrarySpec v3 = Library("SAME", 0, "Three");
  v3.generation = 3;
  Install(v3);
  dbmkit::LibrarySpec v4 = Library("SAME", 0, "Four");
  // The generation-4 entry carries a preset, but it is never read because generation 3 wins, so
  // LibraryPresets stays empty.
  v4.presets.push_back({"P1", "Preset", "SAME", {}, {}});
  dbmkit::FillHive(dbmkit::LibraryRows(v4, Voices()));
  // Two generation-2 subkeys with one ORGID: the first enumerated counts.
  dbmkit::LibrarySpec a = Library("OLD", 0, "Aria");
  a.generation = 2;
  a.subkey = "A_FIRST";
  Install(a);
  dbmkit::LibrarySpec b = a;
  b.subkey = "B_SECOND";
  // The second subkey points at a missing path; OLD is still listed because only the first subkey
  // counts.
  b.pathSuffix = "/missing";
  dbmkit::FillHive(dbmkit::LibraryRows(b, Voices()));
  // A generation-3 id longer than 16 characters is skipped.
  dbmkit::LibrarySpec longId = Library("ABCDEFGHIJKLMNOPQ");
  longId.generation = 3;
  Install(longId);
  // A generation-2 ORGID longer than 16 characters is skipped too (not cut).
  dbmkit::LibrarySpec longOrg = Library("ABCDEFGHIJKLMNOP");
  longOrg.generation = 2;
  longOrg.subkey = "LONGORG";
  longOrg.orgId = "ABCDEFGHIJKLMNOPQ";
  Install(longOrg);
  InstallExpLib();
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  IVoiceLib* same = dbm->GetVoiceLib(u"SAME");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->GetGeneration(), 3u);
  EXPECT_EQ(Utf8(same->GetName()), "Three");
  EXPECT_TRUE(CDBMApp::Instance().LibraryPresets().empty());
  IVoiceLib* old = dbm->GetVoiceLib(u"OLD");
  ASSERT_NE(old, nullptr);
  // A generation-2 library's name gets (V2) appended.
  EXPECT_EQ(Utf8(old->GetName()), "Aria(V2)");
  EXPECT_EQ(old->GetGeneration(), 2u);
  EXPECT_EQ(dbm->GetVoiceLib(u"ABCDEFGHIJKLMNOPQ"), nullptr);
  EXPECT_EQ(dbm->GetVoiceLib(u"ABCDEFGHIJKLMNOP"), nullptr);
  EXPECT_EQ(dbm->GetVoiceLib(u"same"), nullptr);  // ids are case-sensitive
}

TEST_F(DbmTest, VoiceLibraryIteratorOrdersIdsByCodeUnit) {
  // The registry folds case, so "a" and "A" live under different generations' keys.
  Install(Library("B"));
  Install(Library("a"));
  dbmkit::LibrarySpec upper = Library("A");
  upper.generation = 3;
  Install(upper);
  InstallExpLib();
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  IVoiceLibIter* it = dbm->CreateVoiceLibIterator();
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->GetCount(), 3);
  std::string order;
  while (it->HasNext()) order += Utf8(it->Next()->GetID());
  // Ordering by UTF-16 code unit puts 'A' (0x41) and 'B' (0x42) before 'a' (0x61).
  EXPECT_EQ(order, "ABa");
  EXPECT_EQ(it->Next(), nullptr);
  // Next past the end returns null rather than wrapping; Reset starts again from the first id.
  it->Reset();
  EXPECT_EQ(Utf8(it->Next()->GetID()), "A");
  it->Release();
}

}  // namespace
}  // namespace dbmtest
