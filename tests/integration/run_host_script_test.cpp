// scripts/run-host.sh, the main job's script, given a folder that holds no build: it says
// so in one line and exits non-zero, making nothing anywhere (it runs as root under
// `make run`, so a folder made from an empty build path would land in /).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "real_installation.h"
#include "support/temp_dir.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

// Runs the script with `arguments` (test-made paths in single quotes) from `folder`.
HostRun RunScript(const std::string& folder, const std::string& arguments) {
  return RunCommand("cd '" + folder + "' && bash '" OSMIRA_SOURCE_DIR "/scripts/run-host.sh' " + arguments);
}

TEST(RunHostScript, RefusesAFolderWithoutABuildAndMakesNothing) {
  struct Case {
    const char* name;
    std::string arguments;  // below the temporary folder "t", which the script runs in
    int status;
    const char* says;
  };
  testsupport::TempDir temp;
  const std::string t = temp.path();
  fs::create_directory(t + "/empty");
  testsupport::WriteFile(t + "/file", "not a folder");
  fs::create_directories(t + "/half/bin");
  testsupport::WriteFile(t + "/half/bin/osmira-host", "");
  const Case cases[] = {
      {"a folder that does not exist", "'" + t + "/missing'", 1, "is not a folder"},
      {"a relative name that does not exist", "missing", 1, "is not a folder"},
      {"an empty name", "''", 1, "is not a folder"},
      {"a file", "'" + t + "/file'", 1, "is not a folder"},
      {"an empty folder", "'" + t + "/empty'", 1, "holds no registered build"},
      {"a folder with only a host", "'" + t + "/half'", 1, "holds no registered build"},
      {"two folders", "'" + t + "/empty' '" + t + "/half'", 2, "one build folder at most"},
  };
  // The folders a run with an empty build path would make at the root.
  const bool homeDataExisted = fs::exists("/home/data"), homeDocumentsExisted = fs::exists("/home/Documents");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = RunScript(t, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Nothing is made in the folders it was given, nor beside them, nor at the root.
    EXPECT_TRUE(fs::is_empty(t + "/empty"));
    EXPECT_FALSE(fs::exists(t + "/missing"));
    EXPECT_FALSE(fs::exists(t + "/half/home"));
    EXPECT_FALSE(fs::exists(t + "/home"));
    if (!homeDataExisted && fs::exists("/home/data")) {
      ADD_FAILURE() << "/home/data was made";
      fs::remove_all("/home/data");
    }
    if (!homeDocumentsExisted && fs::exists("/home/Documents")) {
      ADD_FAILURE() << "/home/Documents was made";
      fs::remove_all("/home/Documents");
    }
  }
}

}  // namespace
}  // namespace integration
