// The expression library: breakpoint lists, preset files, the [VIBRATO] index and the
// library as the voice database hands it out.
#include <cmath>

#include "dbm/exp_lib_reader.h"
#include "dbm_test_env.h"
#include "dbmkit/definition_writer.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// X fields parse as doubles. An empty field ends the list, a field of spaces is skipped, and
// quotes and spaces are stripped. Text that does not parse, or is not finite, becomes 0. Clamping
// to 1.0 and 0.0 turns 1.5 into 1.0 and -1 into 0.0.
TEST(ExpLibLists, BreakpointListsParseClampAndStop) {
  struct XCase {
    const char16_t* text;
    std::vector<double> expected;
  } xs[] = {
      {u"0.5,1.5,-1", {0.5, 1.0, 0.0}},
      {u"0.1,,0.3", {0.1}},
      {u",0.3", {}},
      {u"0.1, ,0.3", {0.1, 0.3}},
      {u"\"0.2\" , 0.4,", {0.2, 0.4}},
      {u"abc,0.5", {0.0, 0.5}},
      {u"1e999,0.5", {0.0, 0.5}},  // not finite: 0
      {u"", {}},
  };
  for (const XCase& c : xs) {
    std::vector<double> out;
    ParseBPXList(c.text, &out);
    ClampBPXList(&out, 1.0, 0.0);
    EXPECT_EQ(out, c.expected) << Utf8(c.text);
  }
  // Y fields truncate toward zero (12.9 gives 12, -0.7 gives 0), saturate at the int32 limits, and
  // give 0 when not finite. ClampBPYList then limits each value to 0..127.
  struct YCase {
    const char16_t* text;
    std::vector<std::int32_t> parsed;
    std::vector<std::int32_t> clamped;
  } ys[] = {
      {u"10,200,-5", {10, 200, -5}, {10, 127, 0}},
      {u"12.9,-0.7", {12, 0}, {12, 0}},
      {u"1e20,-1e20", {2147483647, -2147483647 - 1}, {127, 0}},
      {u"1e999", {0}, {0}},
  };
  for (const YCase& c : ys) {
    std::vector<std::int32_t> out;
    ParseBPYList(c.text, &out);
    EXPECT_EQ(out, c.parsed) << Utf8(c.text);
    ClampBPYList(&out);
    EXPECT_EQ(out, c.clamped) << Utf8(c.text);
  }
}

// Flattens one breakpoint kind of a preset into (x, y) pairs; at() throws if that kind is absent.
std::vector<std::pair<double, int>> Curve(const ExpVibratoRecord& preset, int kind) {
  std::vector<std::pair<double, int>> out;
  for (const ExpVibratoPoint& p : preset.breakpoints.at(kind)) out.push_back({p.x, p.y});
  return out;
}

TEST(ExpLibLists, PresetFiles) {
  testsupport::TempDir dir;
  const std::string path = dir / "p.txt";
  const platform::wstring wpath = platform::Utf8ToUtf16Lenient(path);
  ExpVibratoRecord preset;

  // Depth gets a point (0, 300) from the first number, left unclamped, plus the clamped list pairs
  // (0.5, 10), (1.0, 127) and (0.0, 0). The second curve's x and y lists differ in length, so it
  // keeps only (0, 40).
  dbmkit::WritePlainFile(path, dbmkit::VibratoPresetText(300, 40, "0.5,1.5,-1", "10,200,-5",
                                                         "0.2,0.4", "30"));
  ASSERT_EQ(ReadVibratoPreset(wpath.c_str(), &preset), 1);
  auto depth = Curve(preset, 0);
  ASSERT_EQ(depth.size(), 4u);
  // The two points at x = 0 may come in either order.
  std::sort(depth.begin(), depth.begin() + 2);
  EXPECT_EQ(depth, (std::vector<std::pair<double, int>>{{0.0, 0}, {0.0, 300}, {0.5, 10}, {1.0, 127}}));
  EXPECT_EQ(Curve(preset, 1), (std::vector<std::pair<double, int>>{{0.0, 40}}));  // lengths differ

  // Section rules: keys before [PARAMETER] or after the next section are not read.
  dbmkit::WritePlainFile(path, "STARTDEPTH=1\n[parameter]\r\nSTARTRATE=2\r\n [OTHER]\nSTARTDEPTH=3\n");
  // Only STARTRATE=2 is read here and the result is 0. With both keys inside [PARAMETER] the
  // result is 1, and the same keys with no header give 0.
  EXPECT_EQ(ReadVibratoPreset(wpath.c_str(), &preset), 0);
  dbmkit::WritePlainFile(path, "[PARAMETER]\nSTARTDEPTH=1\nSTARTRATE=2\n");
  EXPECT_EQ(ReadVibratoPreset(wpath.c_str(), &preset), 1);
  dbmkit::WritePlainFile(path, "STARTDEPTH=1\nSTARTRATE=2\n");
  EXPECT_EQ(ReadVibratoPreset(wpath.c_str(), &preset), 0);
  // A missing file and a null path both give 0.
  EXPECT_EQ(ReadVibratoPreset(u"/nonexistent", &preset), 0);
  EXPECT_EQ(ReadVibratoPreset(nullptr, &preset), 0);
}

TEST(ExpLibLists, VibratoLines) {
  testsupport::TempDir dir;
  dbmkit::WritePlainFile(dir / "vib1.txt", dbmkit::VibratoPresetText(1, 2));
  ExpLibRecord record;
  record.folder = platform::Utf8ToUtf16Lenient(dir.path());
  // Only lines inside the trimmed [VIBRATO] header are read, up to the next section. A line needs
  // five fields with non-empty first, number and name fields, and its preset file must exist in
  // record.folder. Quotes around the name are stripped.
  const std::vector<platform::wstring> lines = {
      u"EXPDBNAME=x",
      u" [vibrato] ",
      u"a, 3, \"Normal\", vib1.txt, vib1",  // read
      u"a,4,Four,vib1.txt",                 // four fields: skipped
      u"a,5,Five,missing.txt,m",            // preset file missing: skipped
      u",6,Six,vib1.txt,v",                 // empty first field
      u"a,,Seven,vib1.txt,v",               // empty number
      u"a,8,\"\",vib1.txt,v",               // empty name
      u"a,9,Nine,vib1.txt,v9,extra",        // more fields ignored
      u"  [END]",
      u"a,10,Ten,vib1.txt,v10",             // after the section
  };
  // Returns 1 when at least one vibrato was read; a section with no usable line, or no lines at
  // all, gives 0.
  ASSERT_EQ(ReadVibratoList(lines, &record), 1);
  ASSERT_EQ(record.vibratos.size(), 2u);
  EXPECT_EQ(record.vibratos[0].number, 3);
  EXPECT_EQ(Utf8(record.vibratos[0].name.c_str()), "Normal");
  EXPECT_EQ(Utf8(record.vibratos[0].fileName.c_str()), "vib1");
  EXPECT_EQ(record.vibratos[1].number, 9);
  EXPECT_EQ(Utf8(record.vibratos[1].fileName.c_str()), "v9");
  EXPECT_EQ(ReadVibratoList({u"[VIBRATO]", u"a,4,Four,vib1.txt"}, &record), 0);
  EXPECT_EQ(ReadVibratoList({}, &record), 0);
}

TEST_F(DbmTest, ExpressionLibraryAsHandedOut) {
  Install(Library("ARIA"));
  dbmkit::ExpLibSpec spec;
  // Quotes around EXPDBNAME are stripped, so the name reads My Exp.
  spec.name = "\"My Exp\"";
  spec.vibratos.push_back({"a,7,Deep,deep.txt,deepfile", "deep.txt",
                           dbmkit::VibratoPresetText(20, 30, "0.5", "40", "0.25,0.75", "1,2")});
  spec.vibratos.push_back({"b,2,Light,light.txt,lightfile", "light.txt",
                           dbmkit::VibratoPresetText(5, 6)});
  // ROOT_PATH with a trailing backslash.
  dbmkit::InstallExpressionLibrary(Root(), spec);
  // Even with a trailing backslash on ROOT_PATH, the path reads Root()/expdbdir/vexp1/exp.ddb.
  dbmkit::FillHive({dbmkit::Text(0, "SOFTWARE\\CantavisApi4\\COMMON", "ROOT_PATH", Root() + "\\")});
  ASSERT_EQ(Init(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  IExpLib* lib = dbm->GetExpLib();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(Utf8(lib->GetName()), "My Exp");
  EXPECT_EQ(Utf8(lib->GetPath()), Root() + "/expdbdir/vexp1/exp.ddb");
  IExpVibratoIter* it = lib->CreateVibratoIterator();
  ASSERT_NE(it, nullptr);
  ASSERT_EQ(it->GetCount(), 2);
  // Vibratos come in index order: 7, then 2.
  IExpVibrato* deep = it->Next();
  EXPECT_EQ(deep->GetID(), 7u);
  EXPECT_EQ(Utf8(deep->GetName()), "Deep");
  EXPECT_EQ(Utf8(deep->GetFileName()), "deepfile");
  IExpVibratoBPList* depth = deep->GetBPList(0);
  ASSERT_NE(depth, nullptr);
  // Depth is the start point (0, 20) plus the single list pair (0.5, 40). List 1 gets its start
  // point plus two list pairs, three in all. Kind 2 and point index 2 are past the end and give
  // null.
  ASSERT_EQ(depth->GetCount(), 2);
  EXPECT_EQ(depth->GetBP(0)->GetX(), 0.0);
  EXPECT_EQ(depth->GetBP(0)->GetY(), 20);
  EXPECT_EQ(depth->GetBP(1)->GetX(), 0.5);
  EXPECT_EQ(depth->GetBP(1)->GetY(), 40);
  EXPECT_EQ(depth->GetBP(2), nullptr);
  EXPECT_EQ(deep->GetBPList(1)->GetCount(), 3);
  EXPECT_EQ(deep->GetBPList(2), nullptr);
  EXPECT_EQ(it->Next()->GetID(), 2u);
  EXPECT_EQ(it->Next(), nullptr);
  // Copies outlive the voice database's own objects until the iterator is released.
  DbmTerminate();
  dbm.release();  // Terminate took the reference
  EXPECT_EQ(deep->GetBPList(0)->GetBP(1)->GetY(), 40);
  it->Release();
}

TEST_F(DbmTest, ExpressionLibraryFailuresFailTheStartUp) {
  // Each case gets its own registry and folder with a good ARIA library. Any missing piece of the
  // expression library still makes Init return kResultNoExpressionLibrary and leaves the app
  // uninitialised. The "no ROOT_PATH" case writes no expression library at all.
  struct Case {
    const char* what;
    std::function<void(dbmkit::ExpLibSpec&)> change;
    bool writeRoot;
  } cases[] = {
      {"no ROOT_PATH", [](dbmkit::ExpLibSpec&) {}, false},
      {"no .ddb", [](dbmkit::ExpLibSpec& s) { s.ddb = false; }, true},
      {"no .ddi", [](dbmkit::ExpLibSpec& s) { s.ddi = false; }, true},
      {"no .ved", [](dbmkit::ExpLibSpec& s) { s.ved = false; }, true},
      {"no EXPDBNAME", [](dbmkit::ExpLibSpec& s) { s.vedText = "[VIBRATO]\na,1,N,vib1.txt,v\n"; }, true},
      {"no usable preset", [](dbmkit::ExpLibSpec& s) { s.vibratos[0].line = "a,1,N,vib1.txt"; }, true},
  };
  for (const Case& c : cases) {
    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
    dbmkit::InstallLibrary(Library("ARIA"), dir / "voices");
    if (c.writeRoot) {
      dbmkit::ExpLibSpec spec = dbmkit::DefaultExpLib();
      c.change(spec);
      dbmkit::InstallExpressionLibrary(dir / "runtime", spec);
    }
    EXPECT_EQ(Init(), kResultNoExpressionLibrary) << c.what;
    EXPECT_FALSE(CDBMApp::Instance().IsInitialised()) << c.what;
  }
}

}  // namespace
}  // namespace dbmtest
