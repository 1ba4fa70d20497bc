// File operations with rollback. Failures that root would never meet (a file that cannot
// be deleted, a copy that fails) are injected through the file-operation seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <map>

#include "support/temp_dir.h"
#include "updater_utility/file_operations.h"

namespace {

namespace fs = boost::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using namespace updater_utility;

// A log in a temporary folder whose text the test reads back.
struct Log {
  // The folder is declared before the logger, so it is created first and destroyed last, and the
  // log file's folder outlives the open logger.
  TempDir dir;
  tiny_logger log;
  Log() {
    std::string error;
    // The streamed error text shows why open failed; later text() calls would then find no file.
    EXPECT_TRUE(log.open(dir / "log.txt", error)) << error;
  }
  // Rereads the whole file on each call, so it shows every line written so far.
  std::string text() const { return ReadFile(dir / "log.txt"); }
};

// Every entry below a folder: relative path -> "file:<content>", "link:<target>" or "dir".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing root gives an empty map, so a tree that was removed compares equal to {}.
  if (!fs::exists(root)) return out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // symlink_status does not follow links, and the link test comes before the folder test, so a
    // link to a folder is recorded as "link:" rather than "dir".
    const fs::file_status st = fs::symlink_status(it->path());
    if (fs::is_symlink(st)) {
      // The stored target text is kept as written: a relative link made from "a.dll" reads back as
      // "link:a.dll", not as a full path.
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + ReadFile(it->path().string());
    }
  }
  return out;
}

void MakeTree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, content] : files) {
    // Parent folders are created for each entry; create_directories accepts folders that already
    // exist, so several files can share a subfolder.
    fs::create_directories((root / rel).parent_path());
    WriteFile((root / rel).string(), content);
  }
}

// Fails the given operation on the given path (once or always) for the scope.
class Inject {
 public:
  // With times = -1 every matching call fails. With times = 2 the first two matching calls fail
  // and later ones pass. count only grows on a match, because the op and path tests short-circuit
  // first.
  Inject(fs_operation op, fs::path path, int times = -1) {
    set_fs_failure_injector([op, path, times, count = 0](fs_operation o, const fs::path& p) mutable {
      if (o == op && p == path && (times < 0 || count++ < times)) {
        // The error is returned in place of the real operation's result, so the code under test
        // takes its failure path.
        return boost::system::error_code(EBUSY, boost::system::system_category());
      }
      return boost::system::error_code();
    });
  }
  // Clearing on scope exit keeps the failure from reaching later checks. A second Inject replaces
  // the first rather than adding to it.
  ~Inject() { set_fs_failure_injector({}); }
};

// Five files, two of them in a subfolder, so a copy has to create a folder as well as files.
const std::map<std::string, std::string> kEngine = {
    {"a.dll", "A"}, {"b.dat", "B"}, {"Engine/c.ddi", "C"}, {"Engine/d.ddb", "D"}, {"z.txt", "Z"}};

TEST(CopyDirectory, FailureAtTheThirdFileUndoesTheCopy) {
  // Third file in walk order: a.dll, b.dat, Engine/c.ddi.
  for (const bool collision : {true, false}) {
    SCOPED_TRACE(collision ? "collision" : "injected copy failure");
    TempDir dir;
    Log log;
    const fs::path src = dir / "src", dst = dir / "dst";
    MakeTree(src, kEngine);
    if (collision) MakeTree(dst, {{"Engine/c.ddi", "already here"}});
    const auto before = Tree(src);
    // In the collision pass the empty path matches no call, so only the existing destination file
    // causes the failure.
    Inject inject(fs_operation::copy, collision ? fs::path() : dst / "Engine/c.ddi");

    EXPECT_FALSE(copy_directory(src, dst, log.log, false));
    // A copy never changes the source, whichever way it fails.
    EXPECT_EQ(Tree(src), before);
    if (collision) {
      // The file that was already there survives the undo. Only the files this copy wrote are
      // removed.
      EXPECT_EQ(Tree(dst), (std::map<std::string, std::string>{{"Engine", "dir"},
                                                               {"Engine/c.ddi", "file:already here"}}));
      EXPECT_NE(log.text().find(" : copy_file : boost::fs::copy_file : File exists\n\n"),
                std::string::npos)
          << log.text();
    } else {
      // The copies are gone; the subfolder the copy created stays, with the top folder.
      EXPECT_EQ(Tree(dst), (std::map<std::string, std::string>{{"Engine", "dir"}}));
    }
  }
}

TEST(CopyDirectory, MoveRestoresEveryFileWhenADeleteFails) {
  TempDir dir;
  Log log;
  const fs::path src = dir / "Lumetra Studio VSTi", dst = dir / "Lumetra Studio VSTi.backup";
  MakeTree(src, kEngine);
  const auto before = Tree(src);
  // Every copy succeeds; the failure comes while the source is being deleted after the copy.
  Inject inject(fs_operation::remove, src / "Engine/c.ddi");

  EXPECT_FALSE(copy_directory_with_rollback(src, dst, log.log));
  EXPECT_EQ(Tree(src), before);
  // After the undo, the destination folder is removed completely.
  EXPECT_FALSE(fs::exists(dst));
  const std::string text = log.text();
  EXPECT_NE(text.find("[INFO] "), std::string::npos);
  EXPECT_NE(text.find(" : called rollback\n\n"), std::string::npos) << text;
  // Each restore is logged as destination => source.
  EXPECT_NE(text.find(" : restore : \"" + (dst / "a.dll").string() + "\" => \"" +
                      (src / "a.dll").string() + "\"\n\n"),
            std::string::npos)
      << text;
  // b.dat was deleted before the failing deletion, so it also has to come back.
  EXPECT_NE(text.find("b.dat\"\n"), std::string::npos);
  // z.txt is never deleted, so it needs no restore entry.
  EXPECT_EQ(text.find("restore : \"" + (dst / "z.txt").string()), std::string::npos);
}

TEST(CopyDirectory, RollbackKeepsTheDestinationWhenASourceCannotComeBack) {
  TempDir dir;
  Log log;
  const fs::path src = dir / "src", dst = dir / "dst";
  MakeTree(src, kEngine);
  // The third deletion fails, and so does the copy back of the first file.
  set_fs_failure_injector([&](fs_operation op, const fs::path& p) {
    // Copies are matched by their destination path, so the copy back into src / "a.dll" is the one
    // that fails.
    const bool fail = (op == fs_operation::remove && p == src / "Engine/c.ddi") ||
                      (op == fs_operation::copy && p == src / "a.dll");
    return fail ? boost::system::error_code(EIO, boost::system::system_category())
                : boost::system::error_code();
  });
  EXPECT_FALSE(copy_directory_with_rollback(src, dst, log.log));
  set_fs_failure_injector({});
  EXPECT_FALSE(fs::exists(src / "a.dll"));
  // a.dll cannot be copied back, so the destination copy is the only one left and the undo leaves
  // it in place.
  EXPECT_EQ(ReadFile((dst / "a.dll").string()), "A");  // the only copy is kept
  EXPECT_EQ(ReadFile((src / "b.dat").string()), "B");
  EXPECT_NE(log.text().find("[ERROR] "), std::string::npos);
}

TEST(CopyDirectory, MoveCopiesLinksAsLinksAndRemovesTheSource) {
  TempDir dir;
  Log log;
  const fs::path src = dir / "src", dst = dir / "dst", outside = dir / "outside";
  MakeTree(src, kEngine);
  MakeTree(outside, {{"secret.txt", "S"}});
  // This link has an absolute target outside the tree; the one below has a relative target.
  fs::create_symlink(outside, src / "to-outside");
  fs::create_symlink("a.dll", src / "alias.dll");
  auto expected = Tree(src);

  EXPECT_TRUE(copy_directory_with_rollback(src, dst, log.log));
  // symlink_status also reports a leftover dangling link, so the check means nothing at all
  // remains at src.
  EXPECT_FALSE(fs::exists(fs::symlink_status(src)));
  EXPECT_EQ(Tree(dst), expected);
  // Removing the source does not follow its link, so the folder it points to keeps its contents.
  EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"secret.txt", "file:S"}}));

  // An empty folder moves too: nothing is copied and the source is gone.
  fs::create_directories(dir / "empty");
  EXPECT_TRUE(copy_directory_with_rollback(dir / "empty", dir / "empty.backup", log.log));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

TEST(CopyDirectory, ValidationMessagesQuoteThePath) {
  TempDir dir;
  Log log;
  // Quotes and an ampersand check how the path is escaped in the log.
  const fs::path missing = dir / "say \"hi\" & go";
  EXPECT_FALSE(copy_directory(missing, dir / "dst", log.log, false));
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(copy_directory_validate(dir / "file", log.log));
  EXPECT_FALSE(copy_validate(dir / "nothing", log.log));
  EXPECT_FALSE(copy_file(dir / "nothing", dir / "copy", log.log));
  const std::string text = log.text();
  // Inside the quotes, " becomes &" and & becomes &&, so: say "hi" & go is logged as say &"hi&" &&
  // go.
  EXPECT_NE(text.find(" : copy_directory_validate : invalid params \"" + dir.path() +
                      "/say &\"hi&\" && go\"\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("copy_directory_validate : invalid params \"" + dir.path() + "/file\"\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("copy_validate : invalid params \"" + dir.path() + "/nothing\"\n\n"),
            std::string::npos);
  EXPECT_NE(text.find(" : copy_file : failed_validate\n\n"), std::string::npos);
  // The validation failures are logged as invalid params; none is reported as a filesystem error.
  EXPECT_EQ(text.find("boost::fs : "), std::string::npos);  // a missing path is not an error
  EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST(SafeMoveFile, ReplacesThroughATemporaryFileAndKeepsTheSource) {
  TempDir dir;
  Log log;
  const fs::path src = dir / "recent/Lumetra Studio VSTi.dll";
  const fs::path dst = dir / "vst/plugins/Lumetra Studio VSTi.dll";
  MakeTree(dir.path(), {{"recent/Lumetra Studio VSTi.dll", "new plug-in"}});

  // The last argument allows overwriting. With false, an existing destination makes the call fail,
  // as the next call shows.
  EXPECT_TRUE(safe_move_file_(src, dst, log.log, true));  // creates the missing folders
  EXPECT_EQ(ReadFile(dst.string()), "new plug-in");
  // The file is copied, not moved away: the source is still there for later calls.
  EXPECT_TRUE(fs::exists(src));

  WriteFile(dst.string(), "old plug-in");
  EXPECT_FALSE(safe_move_file_(src, dst, log.log, false));
  EXPECT_EQ(ReadFile(dst.string()), "old plug-in");
  EXPECT_TRUE(safe_move_file_(src, dst, log.log, true));
  EXPECT_EQ(ReadFile(dst.string()), "new plug-in");

  // A link at the destination is replaced, its target left alone.
  const fs::path target = dir / "target.dll";
  WriteFile(target.string(), "target");
  fs::remove(dst);
  fs::create_symlink(target, dst);
  // The link itself is replaced by a real file, so nothing is written through it.
  EXPECT_TRUE(safe_move_file_(src, dst, log.log, true));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dst)));
  EXPECT_EQ(ReadFile(target.string()), "target");

  {
    // The failed copy leaves the earlier content in place, as checked below.
    Inject inject(fs_operation::copy, dst);
    EXPECT_FALSE(safe_move_file_(src, dst, log.log, true));
  }
  EXPECT_FALSE(safe_move_file_(dir / "missing.dll", dst, log.log, true));
  // Neither failure changes the destination, whether it was the injected copy or the missing
  // source.
  EXPECT_EQ(ReadFile(dst.string()), "new plug-in");
  EXPECT_NE(log.text().find("[ERROR] "), std::string::npos);
  EXPECT_NE(log.text().find(" : safe_move_file_() : error : "), std::string::npos);
  // No temporary file is left behind.
  EXPECT_EQ(Tree(dst.parent_path()).size(), 1u);
}

}  // namespace
