// The directory form of a chunk tree: one file per child, escaped names, natural order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "chunk_ids.h"
#include "support/temp_dir.h"
#include "voicedb/chunk_array.h"
#include "voicedb/chunk_name.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/path_functions.h"
#include "voicedb/resonance.h"

using voicedbtest::kArr;

namespace {

// Also true for directories, and for links whose target exists, because stat follows links.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Writes a default CResonance chunk at offset 0 of a new data file, to plant extra files in the
// directory form.
void WriteResonanceFile(const std::string& path) {
  auto file = CDataFile::Open(path, CDataFile::Mode::kWrite);
  CChunkStream stream(file.get(), 0);
  CResonance reso;
  reso.Write(stream);
}

}  // namespace

TEST(ChunkNames, EscapeAndUnescape) {
  // Letters that stay as they are pass through. Other bytes become their signed char value in
  // decimal between percent signs: 'A' is 65, '.' is 46, and byte 0xE3 is 227 - 256 = -29. A null
  // name gives "".
  EXPECT_EQ(EscapeChunkName("abc"), "abc");
  EXPECT_EQ(EscapeChunkName("A"), "%65%");
  EXPECT_EQ(EscapeChunkName("\xE3"), "%-29%");
  EXPECT_EQ(EscapeChunkName("ab.c"), "ab%46%c");
  EXPECT_EQ(EscapeChunkName(nullptr), "");
  const char* names[] = {"Alpha", "a b/c\\d", "\xE3\x81\x82", "%%", "x%65%y"};
  for (const char* name : names) EXPECT_EQ(UnescapeChunkName(EscapeChunkName(name).c_str()), name) << name;
  EXPECT_EQ(UnescapeChunkName("ab%46%c"), "ab.c");
  // Malformed sequences, such as a lone '%', one with no closing '%', or one without digits, are
  // copied through unchanged.
  EXPECT_EQ(UnescapeChunkName("50%"), "50%");
  EXPECT_EQ(UnescapeChunkName("%abc"), "%abc");
  EXPECT_EQ(UnescapeChunkName("%x%y"), "%x%y");
}

TEST(ChunkDirectory, SaveAndReadBackTheDirectoryForm) {
  RegisterVoiceDbChunkClasses();
  testsupport::TempDir temp;
  const std::string rootPath = temp / "singer";
  {
    CChunkArray root(kArr, 1, 0, 4);
    root.SetName(rootPath.c_str());
    // Storage kind 1 makes the array save in directory form: a .dat file plus a folder holding one
    // file per child, named by its escaped name.
    root.SetStorageKind(1);
    const std::int32_t sizes[] = {2};
    auto* model = new CHMM(1, 1, sizes);
    // Element 1 of stream 0 is set to 9.0 so the read-back at the check on model can prove that
    // the child's contents survived.
    model->GetStreamVectors(0)[1] = 9.0;
    model->SetName("Alpha");
    model->SetChanged(1);
    root.AddChild(model);
    for (const char* name : {"gamma", "beta"}) {
      auto* reso = new CResonance();
      reso->SetName(name);
      reso->SetChanged(1);
      root.AddChild(reso);
    }
    auto* sub = new CChunkArray(kArr, 1, 0, 4);
    sub->SetName("sub");
    sub->SetStorageKind(1);
    auto* leaf = new CResonance();
    leaf->SetName("leaf");
    leaf->SetChanged(1);
    sub->AddChild(leaf);
    root.AddChild(sub);
    ASSERT_EQ(root.Save(0), kChunkOk);
    // A successful save clears the changed flag.
    EXPECT_EQ(root.IsChanged(), 0u);
  }
  EXPECT_TRUE(Exists(rootPath + ".dat"));
  EXPECT_TRUE(Exists(rootPath + "/%65%lpha"));
  EXPECT_TRUE(Exists(rootPath + "/beta"));
  EXPECT_TRUE(Exists(rootPath + "/sub.dat"));
  EXPECT_TRUE(Exists(rootPath + "/sub/leaf"));

  // Files the reader ignores, and one whose name carries an escape and an extension.
  for (const char* ignored : {"notes.txt", "x.INF", "y.new", "z.array"}) WriteResonanceFile(rootPath + "/" + ignored);
  ::mkdir((rootPath + "/junk").c_str(), 0755);
  // Read back as "ab.c": the escape is decoded and the extension dropped.
  WriteResonanceFile(rootPath + "/ab%46%c.xyz");
  // Names a tool wrote unescaped come in natural order.
  WriteResonanceFile(rootPath + "/p10");
  // Natural order puts p2 before p10, unlike plain byte order.
  WriteResonanceFile(rootPath + "/p2");

  CChunkArray back(kArr, 1, 0, 4);
  back.SetName(rootPath.c_str());
  auto file = CDataFile::Open(rootPath + ".dat", CDataFile::Mode::kRead);
  ASSERT_TRUE(file);
  CChunkStream stream(file.get(), 0);
  ASSERT_EQ(back.Read(stream), kChunkOk);
  // Seven names: Alpha, ab.c, beta, gamma, p2, p10 and sub. The four ignored files and the junk
  // folder are not counted.
  ASSERT_EQ(back.GetChildCount(), 7);
  const char* expected[] = {"Alpha", "ab.c", "beta", "gamma", "p2", "p10", "sub"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(back.GetChild(i)->GetName(), expected[i]);
  auto* model = dynamic_cast<CHMM*>(back.GetChild(0));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetStreamVectors(0)[1], 9.0);
  auto* sub = dynamic_cast<CChunkArray*>(back.GetChild(6));
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->GetChildCount(), 1);
  EXPECT_STREQ(sub->GetChild(0)->GetName(), "leaf");
  auto dataStream = back.OpenDataFile();
  EXPECT_NE(dataStream, nullptr);

  // A changed child replaces its file; a deleted child loses its file and directory.
  back.GetChild(3)->SetChanged(1);
  // Saving a deleted child array removes its folder and its .dat file, and drops it from the
  // children, so the count goes from 7 to 6.
  sub->MarkDeleted();
  ASSERT_EQ(back.Save(0), kChunkOk);
  EXPECT_FALSE(Exists(rootPath + "/sub"));
  EXPECT_FALSE(Exists(rootPath + "/sub.dat"));
  EXPECT_FALSE(Exists(rootPath + "/gamma.new"));
  EXPECT_EQ(back.GetChildCount(), 6);

  CChunkArray again(kArr, 1, 0, 4);
  again.SetName(rootPath.c_str());
  auto file2 = CDataFile::Open(rootPath + ".dat", CDataFile::Mode::kRead);
  CChunkStream stream2(file2.get(), 0);
  // A fresh reader sees the same six children, gamma included.
  ASSERT_EQ(again.Read(stream2), kChunkOk);
  EXPECT_EQ(again.GetChildCount(), 6);
  EXPECT_NE(again.FindChild("gamma"), nullptr);

  EXPECT_TRUE(RemoveDirectoryTree(rootPath.c_str()));
  EXPECT_FALSE(Exists(rootPath));
}

TEST(ChunkDirectory, ChunkPathRules) {
  CChunkArray root(kArr, 1, 0, 4);
  root.SetName("/lib/Voice");
  auto* inFile = new CResonance();
  inFile->SetName("x");
  inFile->SetOffset(40);
  auto* own = new CChunkArray(kArr, 1, 0, 4);
  own->SetName("Part");
  root.AddChild(inFile);
  root.AddChild(own);
  std::string path;
  // A root array's path is its name with a trailing '/'. A child stored in its parent's file
  // (offset 40) gets the parent's name without the slash. A child array gets the parent folder,
  // its escaped name and '/', so "Part" becomes "%80%art/".
  ASSERT_TRUE(root.GetChunkPath(path));
  EXPECT_EQ(path, "/lib/Voice/");
  ASSERT_TRUE(inFile->GetChunkPath(path));
  EXPECT_EQ(path, "/lib/Voice");
  ASSERT_TRUE(own->GetChunkPath(path));
  EXPECT_EQ(path, "/lib/Voice/%80%art/");
  // The 260-character root and five levels of 200 characters make a path of over 1260 characters.
  // Both the string form and the fixed-buffer form return false.
  root.SetName(std::string(1030, 'a').substr(0, 260).c_str());
  CChunkArray* parent = &root;
  for (int i = 0; i < 5; ++i) {
    auto* child = new CChunkArray(kArr, 1, 0, 4);
    child->SetName(std::string(200, 'B').c_str());
    parent->AddChild(child);
    parent = child;
  }
  EXPECT_FALSE(parent->GetChunkPath(path));
  char buffer[kChunkPathCapacity];
  EXPECT_FALSE(parent->GetChunkPath(buffer, sizeof(buffer)));
}
