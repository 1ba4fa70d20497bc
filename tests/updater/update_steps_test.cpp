// Steps of the update sequence called one at a time, for failures the program cannot reach
// through its sequence: the version check reads the registry through the platform's view,
// so a platform other than "x86" and "x64" ends the run there (the end-to-end case
// unknown_platform_stops_at_the_version_check); and the required update sets the
// Program Files error id only to replace it with its own at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <climits>
#include <cstdlib>
#include <memory>

#include "support/temp_dir.h"
#include "updater/updater.h"

namespace {

namespace fs = boost::filesystem;
using testsupport::TempDir;
using testsupport::TempRegistry;
using testsupport::WriteFile;

// Makes the folder the working folder for the scope.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) old_ = buffer;
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~ScopedWorkingFolder() {
    if (!old_.empty()) (void)::chdir(old_.c_str());
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string old_;
};

// "./settings.info" for the platform, encrypted with the default key by openssl.
void WriteStepSettings(const TempDir& dir, const std::string& platform) {
  WriteFile(dir / "plain.json",
            "{\"kvo\":{\"application\":\"ruzudevirovov\",\"platform\":\"" + platform +
                "\",\"type\":\"vsti\",\"version\":\"1.2.0.0\"}}");
  std::string key_hex;
  for (unsigned char c : std::string(updater::kDefaultSettingsKey)) {
    static const char* digits = "0123456789abcdef";
    key_hex += digits[c >> 4];
    key_hex += digits[c & 15];
  }
  const std::string command = "openssl enc -des-cbc -provider legacy -provider default -K " + key_hex +
                              " -iv " + key_hex + " -in '" + (dir / "plain.json") + "' -out '" +
                              (dir / updater::kSettingsFileName) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::remove(dir / "plain.json");
}

std::shared_ptr<updater::localize> Messages() {
  auto messages = std::make_shared<updater::localize>();
  messages->build_table();
  return messages;
}

TEST(UpdateSteps, UnknownPlatformFailsEachStepWithItsId) {
  TempRegistry registry;
  TempDir work;
  WriteStepSettings(work, "arm64");
  // What the steps would use on a known platform is there: only the platform stops them.
  fs::create_directories(work / "recent/Lumetra Studio VSTi");
  WriteFile(work / "recent/Lumetra Studio VSTi/engine.bin", "new engine");
  WriteFile(work / "recent/Lumetra Studio VSTi.so", "new plug-in");
  ScopedWorkingFolder in_work(work.path());
  const struct {
    const char* step;
    bool (updater::updater::*run)();
    const char16_t* id;
    const char* text;
  } rows[] = {
      {"engine_update_", &updater::updater::engine_update_, u"E00008", "engine_update_() : invalid platform"},
      {"vsti_update_", &updater::updater::vsti_update_, u"E00005", "unknown platform"},
      // The INSTALL value is read through the platform's view before the platform is
      // looked at: the backup's own invalid-platform id (E00011) is never reached.
      {"make_backup_", &updater::updater::make_backup_, u"E00009", "registry access failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    auto log = std::make_shared<updater_utility::tiny_logger>();
    std::string error;
    ASSERT_TRUE(log->open(work / "log.txt", error)) << error;
    updater::updater program(log, Messages(), updater::load_platform_config("/nonexistent-root"));
    ASSERT_TRUE(program.load_settings_());
    ASSERT_EQ(program.platform(), "arm64");
    EXPECT_FALSE((program.*row.run)());
    EXPECT_EQ(program.error_id(), platform::wstring(row.id));
    EXPECT_EQ(program.last_error(), row.text);
  }
  // Nothing was copied or moved.
  EXPECT_FALSE(fs::exists(work / "recent/Lumetra Studio VSTi.backup"));
  EXPECT_EQ(testsupport::ReadFile(work / "recent/Lumetra Studio VSTi.so"), "new plug-in");
  std::size_t entries = 0;
  for (fs::recursive_directory_iterator it(work.path()), end; it != end; ++it) ++entries;
  EXPECT_EQ(entries, 6u);  // settings, log, recent/, the engine folder, its file, the plug-in
}

TEST(UpdateSteps, ProgramFilesFolderThatCannotBeUsed) {
  TempDir dir;
  WriteFile(dir / "a-file", "x");
  for (const std::string& program_files : {std::string(), dir / "missing", dir / "a-file"}) {
    SCOPED_TRACE(program_files);
    updater::platform_config config = updater::load_platform_config("/nonexistent-root");
    config.program_files = program_files;
    updater::updater program(std::make_shared<updater_utility::tiny_logger>(), Messages(), config);
    EXPECT_EQ(program.find_vst_directory_(), "");
    EXPECT_EQ(program.error_id(), platform::wstring(u"E00015"));
    EXPECT_EQ(program.last_error(), "programfiles not found");
  }
  updater::platform_config config = updater::load_platform_config("/nonexistent-root");
  config.program_files = dir.path();
  updater::updater program(std::make_shared<updater_utility::tiny_logger>(), Messages(), config);
  EXPECT_EQ(program.find_vst_directory_(), dir / "VstPlugins");
  EXPECT_EQ(program.error_id(), platform::wstring(u"E00000"));
}

}  // namespace
