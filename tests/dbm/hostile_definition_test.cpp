// Definition texts and the names they carry, made hostile: names leaving the library
// folder, FIFOs and oversized files in place of a text, and texts of very many lines.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>

#include "dbm/definition_text.h"
#include "dbm/exp_lib_reader.h"
#include "dbm/uvoice_definition.h"
#include "dbm_test_env.h"
#include "dbmkit/definition_writer.h"
#include "dbmkit/installation.h"
#include "support/allocation_counter.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

TEST(HostileDefinitions, VibratoFileNamesStayInsideTheLibraryFolder) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "lib/sub");
  dbmkit::WritePlainFile(dir / "lib/vib1.txt", dbmkit::VibratoPresetText(1, 2));
  dbmkit::WritePlainFile(dir / "lib/sub/vib2.txt", dbmkit::VibratoPresetText(1, 2));
  dbmkit::WritePlainFile(dir / "outside.txt", dbmkit::VibratoPresetText(1, 2));
  ExpLibRecord record;
  record.folder = platform::Utf8ToUtf16Lenient(dir / "lib");
  const std::vector<platform::wstring> lines = {
      u"[VIBRATO]",
      u"a,1,Up,../outside.txt,v1",
      u"a,2,Zero,../../../../../../../dev/zero,v2",
      u"a,3,Absolute," + platform::Utf8ToUtf16Lenient(dir / "outside.txt") + u",v3",
      u"a,4,Back,sub\\..\\..\\outside.txt,v4",
      u"a,5,Empty,sub//vib2.txt,v5",
      u"a,6,Inside,vib1.txt,v6",
      u"a,7,Sub,sub/vib2.txt,v7",
  };
  ASSERT_EQ(ReadVibratoList(lines, &record), 1);
  std::vector<int> numbers;
  for (const ExpVibratoRecord& v : record.vibratos) numbers.push_back(v.number);
  EXPECT_EQ(numbers, (std::vector<int>{6, 7}));
}

TEST(HostileDefinitions, NamesInsideAFolder) {
  for (const char16_t* good : {u"a.txt", u"sub/a.txt", u"sub\\a.txt", u"..a", u"a..b"}) {
    EXPECT_TRUE(IsNameInsideFolder(good)) << Utf8(good);
  }
  for (const char16_t* bad : {u"", u"/a", u"\\a", u"..", u"../a", u"a/../../b", u"a\\..\\b",
                              u"a//b", u"a/", u"c:a", u"sub/c:a"}) {
    EXPECT_FALSE(IsNameInsideFolder(bad)) << Utf8(bad);
  }
}

// A FIFO, a folder or an oversized file in place of a definition text is refused at once.
TEST(HostileDefinitions, OnlyRegularFilesOfBoundedSizeAreRead) {
  testsupport::TempDir dir;
  const std::string fifo = dir / "voice.uvd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<platform::wstring> lines;
  auto read = std::async(std::launch::async, [&] {
    return ReadTextFileLines(platform::Utf8ToUtf16Lenient(fifo).c_str(), true, &lines);
  });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the blocked reader before failing, so the test ends.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    FAIL() << "reading a FIFO blocked";
  }
  EXPECT_FALSE(read.get());

  EXPECT_FALSE(ReadTextFileLines(platform::Utf8ToUtf16Lenient(dir.path()).c_str(), true, &lines));

  const std::string big = dir / "big.uvd";
  dbmkit::WritePlainFile(big, "x");
  std::filesystem::resize_file(big, kMaxDefinitionFileBytes + 1);  // sparse: cheap to make
  EXPECT_FALSE(ReadTextFileLines(platform::Utf8ToUtf16Lenient(big).c_str(), true, &lines));
  std::filesystem::resize_file(big, 4);
  EXPECT_TRUE(ReadTextFileLines(platform::Utf8ToUtf16Lenient(big).c_str(), false, &lines));
}

// Splitting is one pass: a text of 320,000 short lines reads well inside a hang guard
// (copying the rest of the text per line took about a minute).
TEST(HostileDefinitions, ManyLinesSplitInOnePass) {
  platform::wstring text;
  for (int i = 0; i < 320000; ++i) text += u"a\n";
  const auto start = std::chrono::steady_clock::now();
  const std::vector<platform::wstring> lines = SplitDefinitionLines(text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(lines.size(), 320000u);
  EXPECT_LT(seconds, 10.0);
  // The text ends at the first empty line, as it always did.
  EXPECT_EQ(SplitDefinitionLines(u"a\nb\n\nc\n"), (std::vector<platform::wstring>{u"a", u"b"}));
  EXPECT_EQ(SplitDefinitionLines(u"a\nb"), (std::vector<platform::wstring>{u"a", u"b"}));
  EXPECT_TRUE(SplitDefinitionLines(u"").empty());
}

// Random damage to a scrambled .uvd and to a .ved (bit flips, cuts, long runs, NULs): each
// read ends with a result or a refusal, within bounded memory.
TEST(HostileDefinitions, RandomDamageNeverCrashesAndAllocationStaysBounded) {
  testsupport::TempDir dir;
  const std::int32_t defaults[5] = {1, 2, 3, 4, 5};
  std::string uvd;
  std::string error;
  ASSERT_TRUE(dbmkit::ScrambleDefinitionText(dbmkit::UVoiceDefinitionText("Aria", defaults), &uvd, &error)) << error;
  std::string ved;
  ASSERT_TRUE(dbmkit::ScrambleDefinitionText(dbmkit::ExpLibIndexText(dbmkit::DefaultExpLib()), &ved, &error)) << error;
  dbmkit::WritePlainFile(dir / "vib1.txt", dbmkit::VibratoPresetText(64, 50, "0.5", "80"));
  std::mt19937 random(77);
  for (int round = 0; round < 240; ++round) {
    std::string damaged = (round % 2 == 0) ? uvd : ved;
    switch (round / 2 % 4) {
      case 0:
        for (int i = 0; i < 3; ++i) damaged[random() % damaged.size()] ^= char(1u << (random() % 8));
        break;
      case 1:
        damaged.resize(random() % damaged.size());
        break;
      case 2:
        damaged.insert(random() % damaged.size(), 50000, "\n=,[\x8c"[random() % 6]);
        break;
      default:
        damaged.insert(random() % damaged.size(), 1, '\0');
        break;
    }
    const std::string path = dir / ((round % 2 == 0) ? "voice.uvd" : "exp.ved");
    dbmkit::WritePlainFile(path, damaged);
    testsupport::AllocationScope scope;
    if (round % 2 == 0) {
      VoiceLibRecord record;
      ReadUVoiceDefinition(platform::Utf8ToUtf16Lenient(path).c_str(), &record);
    } else {
      ExpLibRecord record;
      record.folder = platform::Utf8ToUtf16Lenient(dir.path());
      ReadExpLibIndex(platform::Utf8ToUtf16Lenient(path).c_str(), &record);
    }
    EXPECT_LE(scope.Stop().largest, 16 * damaged.size() + 65536) << "round " << round;
  }
}

}  // namespace
}  // namespace dbmtest
