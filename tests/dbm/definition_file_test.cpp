// Definition text files and the .uvd reader: scrambling, line and key rules, hostile input.
#include <gtest/gtest.h>

#include <random>

#include "dbm/definition_text.h"
#include "dbm/uvoice_definition.h"
#include "dbmkit/definition_writer.h"
#include "platform/utf.h"
#include "support/temp_dir.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

// Converts to UTF-8 for comparisons and readable failure messages.
std::string U8(const platform::wstring& text) { return platform::Utf16ToUtf8Lenient(text); }

TEST(DefinitionFile, ScramblingRoundTripsAsciiAndRefusesBytesThatWouldNotReadBack) {
  // Every byte from 1 to 127. NUL is left out, since a NUL ends the text when read.
  std::string all;
  for (int b = 1; b < 128; ++b) all.push_back(static_cast<char>(b));
  std::string scrambled, error;
  ASSERT_TRUE(dbmkit::ScrambleDefinitionText(all, &scrambled, &error)) << error;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto plain = static_cast<unsigned char>(all[i]);
    const auto stored = static_cast<unsigned char>(scrambled[i]);
    // Bytes 0..32 are stored unchanged. Every other byte is stored as a value above 32.
    if (plain <= 32) {
      EXPECT_EQ(stored, plain);  // control characters, line ends and the blank stay visible
    } else {
      EXPECT_GT(stored, 32);
    }
  }
  std::string back = scrambled;
  // Unscrambling the stored bytes gives the input back exactly.
  UnscrambleDefinitionBytes(&back);
  EXPECT_EQ(back, all);
  // A byte that scrambles into 0..32 is refused by the writer.
  const char bad = static_cast<char>(kDefinitionScrambleMask ^ 0x0A);
  EXPECT_FALSE(dbmkit::ScrambleDefinitionText(std::string("A") + bad, &scrambled, &error));
  EXPECT_NE(error.find("offset 1"), std::string::npos);
  // Three-byte UTF-8 (Japanese) reads back.
  EXPECT_TRUE(dbmkit::ScrambleDefinitionText("VOICENAME=\xE3\x81\x82", &scrambled, &error));
}

// One case: text written as a definition file, a generation set on the record, then the return
// value and the fields that were read.
struct UvdCase {
  const char* what;
  std::string text;
  int generation;
  int expected;        // ReadUVoiceDefinition result
  std::string name;    // expected name when read
  // breathiness is defaultParameter[0] and opening is defaultParameter[4].
  int breathiness;
  int opening;
};

TEST(DefinitionFile, UVoiceDefinitionRules) {
  const std::string tail = "BREATHINESS=-20\nBRIGHTNESS=2\nCLEARNESS=3\nGENDER FACTOR=4\nOPENING=5\n";
  // A complete file returns 1, and generation 2 appends "(V2)" to the name. A failing file returns
  // 0 but keeps what was read before stopping. For example, the blank-line case keeps Aria and
  // breathiness 1 while opening stays 0. In the CR LF case, lines read whole mean "\r\n\r\n"
  // counts as no blank line, so OPENING=7 is reached.
  const UvdCase cases[] = {
      {"plain", "VOICENAME=Aria\n" + tail, 4, 1, "Aria", -20, 5},
      {"generation 2 suffix", "VOICENAME=Aria\n" + tail, 2, 1, "Aria(V2)", -20, 5},
      {"lower-case key, blanks, quotes", "  voicename  =  \" Big Aria \" \n" + tail, 4, 1,
       " Big Aria ", -20, 5},
      {"first key wins", "VOICENAME=First\n" + tail + "VOICENAME=Second\n", 4, 1, "First", -20, 5},
      {"blank line stops reading", "VOICENAME=Aria\nBREATHINESS=1\nBRIGHTNESS=2\nCLEARNESS=3\n"
                                   "GENDER FACTOR=4\n\nOPENING=5\n", 4, 0, "Aria", 1, 0},
      {"CR LF lines are read whole", "VOICENAME=Aria\r\nBREATHINESS=1\r\nBRIGHTNESS=2\r\n"
                                     "CLEARNESS=3\r\nGENDER FACTOR=4\r\n\r\nOPENING=7\r\n", 4, 1,
       "Aria", 1, 7},
      {"non-numeric value reads 0", "VOICENAME=Aria\nBREATHINESS=abc\nBRIGHTNESS=2\nCLEARNESS=3\n"
                                    "GENDER FACTOR=4\nOPENING=5\n", 4, 1, "Aria", 0, 5},
      {"missing key", "VOICENAME=Aria\nBREATHINESS=1\n", 4, 0, "Aria", 1, 0},
      {"missing name", tail, 4, 0, "", 0, 0},
      {"empty value adds nothing", "VOICENAME=\"\"\n" + tail, 4, 0, "", 0, 0},
      {"line without '='", "VOICENAME Aria\n" + tail, 4, 0, "", 0, 0},
      {"empty file", "", 4, 0, "", 0, 0},
      {"NUL ends the text", std::string("VOICENAME=Aria\n") + '\0' + tail, 4, 0, "Aria", 0, 0},
      {"invalid UTF-8 gives no text", "VOICENAME=\xE3\x81\n" + tail, 4, 0, "", 0, 0},
  };
  testsupport::TempDir dir;
  for (const UvdCase& c : cases) {
    const std::string path = dir / "x.uvd";
    dbmkit::WriteDefinitionFile(path, c.text);
    // Each case gets a fresh record, so values from an earlier case cannot carry over.
    VoiceLibRecord record;
    record.generation = static_cast<std::uint32_t>(c.generation);
    const platform::wstring wpath = platform::Utf8ToUtf16Lenient(path);
    EXPECT_EQ(ReadUVoiceDefinition(wpath.c_str(), &record), c.expected) << c.what;
    EXPECT_EQ(U8(record.name), c.name) << c.what;
    EXPECT_EQ(record.defaultParameter[0], c.breathiness) << c.what;
    EXPECT_EQ(record.defaultParameter[4], c.opening) << c.what;
  }
  VoiceLibRecord record;
  // A missing file and a null path both return 0.
  EXPECT_EQ(ReadUVoiceDefinition(u"/nonexistent/x.uvd", &record), 0);
  EXPECT_EQ(ReadUVoiceDefinition(nullptr, &record), 0);
}

TEST(DefinitionFile, HostileBytesNeverCrashTheReader) {
  testsupport::TempDir dir;
  const std::string path = dir / "h.uvd";
  const platform::wstring wpath = platform::Utf8ToUtf16Lenient(path);
  std::string good;
  ASSERT_TRUE(dbmkit::ScrambleDefinitionText(
      "VOICENAME=\"Aria\"\nBREATHINESS=1\nBRIGHTNESS=2\nCLEARNESS=3\nGENDER FACTOR=4\nOPENING=5\n",
      &good, nullptr));
  // Every prefix of a valid scrambled file is read, from empty to whole. complete counts the
  // prefixes returning 1, and the whole file is at least one.
  int complete = 0;
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    testsupport::WriteFile(path, good.substr(0, cut));
    VoiceLibRecord record;
    complete += ReadUVoiceDefinition(wpath.c_str(), &record);
  }
  EXPECT_GE(complete, 1);  // only cuts that keep every key read
  // A fixed seed gives the same 200 random files, 0 to 299 bytes long, on every run. Results are
  // ignored: both readers only have to return.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    testsupport::WriteFile(path, bytes);
    VoiceLibRecord record;
    ReadUVoiceDefinition(wpath.c_str(), &record);
    DefinitionText text;
    ReadDefinitionText(wpath.c_str(), &text);
  }
}

}  // namespace
}  // namespace dbmtest
