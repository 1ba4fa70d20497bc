// The debug text-file writer: numbered paths, first-use opening, per-line flushing, and
// its refusals (indices outside 0 .. 1,023, long or null names, names leaving the folder).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extras/debug_text_files.h"
#include "support/temp_dir.h"

namespace {

TEST(DebugTextFiles, WritesNumberedFilesFlushedPerLine) {
  testsupport::TempDir dir;
  DebugTextFiles files(dir.path().c_str(), "trace", "txt");
  ASSERT_TRUE(files.Usable());
  EXPECT_FALSE(files.IsOpen(7));
  EXPECT_EQ(files.Write(7, "first line\n"), 0);
  EXPECT_TRUE(files.IsOpen(7));
  // Flushed at once: readable while the file is still open.
  EXPECT_EQ(testsupport::ReadFile(dir / "trace007.txt"), "first line\n");
  EXPECT_EQ(files.Write(7, "second\n"), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "trace007.txt"), "first line\nsecond\n");

  // Four-digit indices keep all their digits; the highest index is 1,023.
  EXPECT_EQ(files.Write(1023, "last\n"), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "trace1023.txt"), "last\n");
  EXPECT_EQ(files.PathOf(0), dir.path() + "/trace000.txt");

  // A null text writes the message buffer, cut at its last byte.
  char* message = files.MessageBuffer();
  std::memset(message, 'x', DebugTextFiles::kMessageSize);
  EXPECT_EQ(files.Write(3, nullptr), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "trace003.txt"), std::string(DebugTextFiles::kMessageSize - 1, 'x'));

  // Open truncates and replaces the handle.
  EXPECT_EQ(files.Open(7), 0);
  EXPECT_EQ(files.Write(7, "again\n"), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "trace007.txt"), "again\n");
}

TEST(DebugTextFiles, RefusesBadIndicesAndNames) {
  testsupport::TempDir dir;
  DebugTextFiles files(dir.path().c_str(), "t", "log");
  for (int index : {-1, 1024, 5000, -2147483647 - 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(files.Write(index, "x"), EOF);
    EXPECT_EQ(files.Open(index), -1);
    EXPECT_FALSE(files.IsOpen(index));
  }

  const std::string longName(DebugTextFiles::kNameSize, 'n');
  const std::string longest(DebugTextFiles::kNameSize - 1, 'n');
  struct Case {
    const char* folder;
    const char* prefix;
    const char* extension;
    bool usable;
  } cases[] = {
      {dir.path().c_str(), longName.c_str(), "log", false},
      {dir.path().c_str(), "t", longName.c_str(), false},
      {longName.c_str(), "t", "log", false},
      {nullptr, "t", "log", false},
      {dir.path().c_str(), nullptr, "log", false},
      {dir.path().c_str(), "t", nullptr, false},
      {dir.path().c_str(), "../escape", "log", false},
      {dir.path().c_str(), "t", "log/../x", false},
      {dir.path().c_str(), longest.c_str(), "log", true},
  };
  for (const Case& c : cases) {
    DebugTextFiles refused(c.folder, c.prefix, c.extension);
    EXPECT_EQ(refused.Usable(), c.usable);
    if (!c.usable) {
      EXPECT_EQ(refused.Write(0, "x"), EOF);
      EXPECT_TRUE(refused.PathOf(0).empty());
    }
  }

  // A folder that does not exist: the file cannot be opened, the handle stays null.
  DebugTextFiles missing((dir / "missing").c_str(), "t", "log");
  EXPECT_EQ(missing.Write(1, "x"), EOF);
  EXPECT_FALSE(missing.IsOpen(1));
}

}  // namespace
