// The reference host run as a program over a complete installation of the real modules:
// what it lists and what it converts.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "real_installation.h"
#include "support/temp_dir.h"

namespace integration {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when one line holds every part, in order.
bool HasLine(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& line : Lines(text)) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& part : parts) {
      at = line.find(part, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += part.size();
    }
    if (all) return true;
  }
  return false;
}

// The (lyric, phonemes) pairs of the "Phonemes:" section: each line is two blanks, the
// lyric, blanks, then the phonemes (which hold single blanks themselves).
std::vector<std::pair<std::string, std::string>> PhonemeLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool inSection = false;
  for (const std::string& line : Lines(text)) {
    if (line == "Phonemes:") {
      inSection = true;
      continue;
    }
    if (!inSection || line.rfind("  ", 0) != 0) continue;
    const std::size_t lyricEnd = line.find(' ', 2);
    const std::size_t phonemes = line.find_first_not_of(' ', lyricEnd);
    if (lyricEnd == std::string::npos || phonemes == std::string::npos) continue;
    pairs.emplace_back(line.substr(2, lyricEnd - 2), line.substr(phonemes));
  }
  return pairs;
}

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingFromBuild();
    if (missing.empty() && !std::filesystem::exists(HostPath())) missing = "osmira-host";
    if (!missing.empty()) GTEST_SKIP() << missing << " is not built";
    install_ = std::make_unique<RealInstallation>();
  }
  std::unique_ptr<RealInstallation> install_;
};

TEST_F(HostProgramTest, ListNamesTheInstalledModulesLibrariesAndUVoices) {
  const HostRun run = RunHost("list");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string& out = run.out;
  const std::string runtime = install_->Runtime();
  EXPECT_TRUE(HasLine(out, {"Engine: " + runtime + "/cx_ZAD4.so"})) << out;
  EXPECT_TRUE(HasLine(out, {"Voice database manager: " + runtime + "/cx_DUV4.so"})) << out;
  EXPECT_TRUE(HasLine(out, {"lyric module:", runtime + "/r2er/cx_z2av4_JPN.so"})) << out;
  EXPECT_TRUE(HasLine(out, {"lyric module:", runtime + "/r2er/cx_z2av4_ENG.so"})) << out;
  EXPECT_TRUE(HasLine(out, {"user dictionary:", runtime + "/udm/cx_udm4_ENG.so", "English"}))
      << out;
  EXPECT_TRUE(HasLine(out, {"Voice libraries: 2"})) << out;
  EXPECT_TRUE(HasLine(out, {"UVoices: 2"})) << out;
  for (const InstalledLibrary& library : InstalledLibraries()) {
    const std::string bank = std::to_string(library.languageId);
    EXPECT_TRUE(HasLine(out, {"[" + bank + "]", library.id, library.name,
                              "(" + install_->LibraryPath(library) + ")"}))
        << library.id << "\n" << out;
    EXPECT_TRUE(HasLine(out, {bank + "/0", library.name, "(voice library " + library.id + ")"}))
        << library.id << "\n" << out;
  }
  EXPECT_TRUE(HasLine(out, {"(voice library " + InstalledLibraries()[0].id + ")  default"}))
      << out;
  // Each language is labelled by its id; the cross-synthesis groups follow the UVoices.
  EXPECT_TRUE(HasLine(out, {"  language id 0"})) << out;
  EXPECT_TRUE(HasLine(out, {"  language id 1"})) << out;
  EXPECT_TRUE(HasLine(out, {"Cross-synthesis groups: "})) << out;
}

// --help prints the usage on standard output and succeeds, with what a first run needs
// without the sources: the score format and its limits, the registry variable, the default
// runtime, the language ids and the exit status.
TEST_F(HostProgramTest, HelpPrintsTheUsageOnStandardOutput) {
  for (const char* arguments : {"--help", "render --help"}) {
    SCOPED_TRACE(arguments);
    const HostRun help = RunHost(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(HasLine(help.out, {"usage: osmira-host", "list"})) << help.out;
    for (const std::vector<std::string>& parts : std::vector<std::vector<std::string>>{
             {"note C4 1", "pitch", "length", "lyric"},
             {"tempo 120"},
             {"rest 0.5", "a rest at the end is rendered"},
             {"under one hour; a note is sung from 5.8 ms to 16.38 s"},
             {"of at most 16 MiB"},
             {"6.2 hours at 96,000 Hz), is written as RF64"},
             {"OSMIRA_REGISTRY_DIR", "registry"},
             {"default runtime/Osmira4.so under"},
             {"0 Japanese, 1 English, 2 Spanish, 3 Catalan, 4 Korean, 5 Mandarin"},
             {"Exit status: 0 success; 1"}}) {
      EXPECT_TRUE(HasLine(help.out, parts)) << parts[0] << "\n" << help.out;
    }
    EXPECT_EQ(help.out.find("score_file.h"), std::string::npos) << "no pointer to a source file";
    EXPECT_EQ(help.err, "");
  }
}

// A wrong command line fails with status 2: the first line of standard error says what was
// wrong, the usage follows, and nothing is printed on standard output.
TEST_F(HostProgramTest, AUsageErrorSaysWhatWasWrongFirst) {
  struct Case {
    const char* arguments;
    const char* said;
  };
  for (const Case& c : {
           Case{"render s.score out.wav 22050", "the rate must be 44100, 48000 or 96000, not '22050'"},
           Case{"render s.score out.wav --gain", "--gain takes a value in dB"},
           Case{"render s.score out.wav --gain loud", "--gain takes a number of dB from -96 to 96, not 'loud'"},
           Case{"render s.score out.wav --gain 3 --normalize", "--gain and --normalize cannot be given together"},
           Case{"render s.score out.wav --gain 1 --gain 2", "--gain is given twice; give one gain"},
           Case{"render s.score", "render takes a score file, an output file and at most a rate"},
           // An empty name used to render into "./.part", a user's own file of that name.
           Case{"render s.score ''", "the output file name is empty"},
           Case{"export s.score --normalize", "--normalize is an option of render only"},
           Case{"sing", "unknown command 'sing'"},
       }) {
    SCOPED_TRACE(c.arguments);
    const HostRun run = RunHost(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_GE(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], std::string("osmira-host: ") + c.said);
    EXPECT_EQ(lines[1].rfind("usage: osmira-host", 0), 0u) << run.err;
  }
}

TEST_F(HostProgramTest, ConvertsJapaneseAndEnglishLines) {
  const HostRun japanese = RunHost("convert 0 \xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89");  // さくら
  ASSERT_EQ(japanese.status, 0) << japanese.out << japanese.err;
  EXPECT_TRUE(HasLine(japanese.out, {"Syllables: \xE3\x81\x95 \xE3\x81\x8F \xE3\x82\x89"}))
      << japanese.out;
  const std::vector<std::pair<std::string, std::string>> kana{
      {"\xE3\x81\x95", "s a"}, {"\xE3\x81\x8F", "k M"}, {"\xE3\x82\x89", "4 a"}};
  EXPECT_EQ(PhonemeLines(japanese.out), kana) << japanese.out;

  // The English module reads its built-in dictionary next to it in the runtime folder.
  const HostRun english = RunHost("convert 1 hello");
  ASSERT_EQ(english.status, 0) << english.out << english.err;
  const std::vector<std::pair<std::string, std::string>> hello{{"hel-", "h @"},
                                                               {"lo", "l0 @U"}};
  EXPECT_EQ(PhonemeLines(english.out), hello) << english.out;
}

// What convert cannot convert is refused, saying why, with nothing on standard output: a
// language id outside 0..127 (4294967296 used to be cut to 0 and converted as Japanese), a
// lyric that is not UTF-8 (it used to convert to U+FFFD and succeed) and a language without
// a lyric module. Each message begins its line with "osmira-host: ".
TEST_F(HostProgramTest, ConvertRefusesWhatItCannotConvert) {
  struct Case {
    std::string arguments;
    int status;
    std::string said;
  };
  const std::string badId = "osmira-host: convert takes a language id 0..127 (0 Japanese, 1 English, ...), not '";
  const std::vector<Case> cases = {
      {"4294967296 \xE3\x81\x8B", 2, badId + "4294967296'"},
      {"128 a", 2, badId + "128'"},
      {"-1 a", 2, badId + "-1'"},
      {"99999999999999999999 a", 2, badId + "99999999999999999999'"},
      {"1x a", 2, badId + "1x'"},
      {"'' a", 2, badId + "'"},
      {"0 '\xE3\x81\x8B\xFF'", 2, "osmira-host: the lyric text is not valid UTF-8 (a malformed sequence at byte 4, 0xFF)"},
      {"1 'ab\xE3\x81'", 2, "osmira-host: the lyric text is not valid UTF-8 (a malformed sequence at byte 3, 0xE3)"},
      {"0 '\xC0\xAF'", 2, "osmira-host: the lyric text is not valid UTF-8 (a malformed sequence at byte 1, 0xC0)"},
      {"127 a", 1, "osmira-host: no converter for language 127: 0x83100102"},
      {"3 a", 1, "osmira-host: no converter for language 3: 0x83100102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const HostRun run = RunHost("convert " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    // The host's message begins its line (the engine's own lines read "osmira engine: ").
    EXPECT_TRUE(run.err.rfind(c.said, 0) == 0 || run.err.find("\n" + c.said) != std::string::npos) << run.err;
  }
}

// The installation's machine hive with every line of a value named `name` given `text`.
std::string WithValue(const std::string& hive, const std::string& name, const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(hive)) {
    out += line.rfind("\"" + name + "\"=", 0) == 0 ? "\"" + name + "\"=\"" + text + "\"" : line;
    out += "\n";
  }
  return out;
}

// When the runtime does not start, the host prints the runtime's own message and then
// what it looked at: the registry file, the runtime folder and the voice libraries.
TEST_F(HostProgramTest, AStartUpFailureNamesWhatTheHostLookedAt) {
  const char* registryDir = std::getenv("OSMIRA_REGISTRY_DIR");
  ASSERT_NE(registryDir, nullptr);
  const std::string hive = testsupport::ReadFile(std::string(registryDir) + "/machine.reg");
  ASSERT_NE(hive.find("\"ROOT_PATH\"="), std::string::npos);
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string hive;  // "" for a registry folder without hives
    std::vector<std::string> said;
    std::string dataFolder = "";  // the user data folder (XDG_DATA_HOME); "" as installed
  };
  const std::string gone = dir / "gone";
  // A user data folder below a file: the user dictionary folder cannot be made.
  const std::string file = dir / "file";
  testsupport::WriteFile(file, "");
  const std::string dictionaries = file + "/data/CantavisApi4/{0F5E3A2C-7B41-4D9A-B6E8-3C21D0A4F719}/UDIC/1";
  const std::vector<Case> cases = {
      {"no registry", "",
       {"Initialize failed: 0x83100004 Invalid environment.",
        "registry: " + (dir / "no registry") + "/machine.reg (no such file",
        "runtime folder: none (no ROOT_PATH"}},
      {"no runtime folder", WithValue(hive, "ROOT_PATH", gone + "/"),
       {"Initialize failed: 0x83100402 Cannot load DBM module.", "runtime folder: " + gone + " (no such folder)",
        "voice database manager: " + gone + "/cx_DUV4.so (no such file)"}},
      {"no voice folder", WithValue(hive, "PATH", gone),
       {"Initialize failed: 0x83100411 No valid voice libraries are not installed.",
        "runtime folder: " + install_->Runtime() + "\n", "  " + InstalledLibraries()[0].id + " in " + gone + "/" +
        InstalledLibraries()[0].id + " (no such folder)"}},
      {"no user data folder", hive,
       {"Initialize failed: 0x83100208 Initialize UDM failed.",
        "user dictionary folder of language 1: " + dictionaries + " (cannot be made: " + file + " is not a folder)",
        "user data folder: " + file + "/data (XDG_DATA_HOME"},
       file + "/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    std::filesystem::create_directories(folder);
    if (!c.hive.empty()) testsupport::WriteFile(folder + "/machine.reg", c.hive);
    HostRun run;
    {
      testsupport::ScopedEnv registry("OSMIRA_REGISTRY_DIR", folder.c_str());
      testsupport::ScopedEnv data("XDG_DATA_HOME", c.dataFolder.empty() ? std::getenv("XDG_DATA_HOME") : c.dataFolder.c_str());
      run = RunHost("list");
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
  }
}

}  // namespace
}  // namespace integration
