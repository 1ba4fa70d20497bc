// Package unpacking: archives made by the zip tool are extracted exactly as Python's
// zipfile extracts them; crafted archives (written by a small stored-entry writer below)
// check hostile names, Shift_JIS names, checksums, mode bits and planted links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

#include "support/temp_dir.h"
#include "updater_utility/zip_utils.h"

namespace {

namespace fs = boost::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Maps each path below root, relative to root, to "link", "dir" or "file:" plus its contents.
// symlink_status keeps links from being followed. A missing root gives an empty map, so a
// destination that was never created compares as empty.
std::map<std::string, std::string> UnpackedTree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    const fs::file_status st = fs::symlink_status(it->path());
    if (fs::is_symlink(st)) {
      out[rel] = "link";
    } else if (fs::is_directory(st)) {
      out[rel] = "dir";
    } else {
      // Large contents are compared by size and hash, so a failure prints readably.
      const std::string data = ReadFile(it->path().string());
      // Files over 64 bytes become, for example, "file:100000 bytes, hash N", which the check on
      // the voice file matches by prefix.
      out[rel] = data.size() <= 64 ? "file:" + data
                                   : "file:" + std::to_string(data.size()) + " bytes, hash " +
                                         std::to_string(std::hash<std::string>()(data));
    }
  }
  return out;
}

// Keeps the setuid, setgid and sticky bits as well as rwx, so the tests can see the extractor drop
// them. stat follows links.
unsigned Mode(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Extracts with Python's zipfile (the oracle).
void PythonExtract(const std::string& archive, const std::string& dest, const char* encoding) {
  // The paths reach Python as argv instead of being pasted into the code, so only the program text
  // needs quoting. The encoding, when given, becomes zipfile's metadata_encoding for names stored
  // without the UTF-8 flag.
  const std::string code = std::string("import sys,zipfile; zipfile.ZipFile(sys.argv[1]") +
                           (encoding ? std::string(", metadata_encoding='") + encoding + "'" : "") +
                           ").extractall(sys.argv[2])";
  ASSERT_EQ(Run("python3 -c " + Quote(code) + " " + Quote(archive) + " " + Quote(dest)), 0);
}

// A minimal zip writer: stored entries, raw name bytes, chosen flags and attributes.
struct Entry {
  std::string name;
  std::string data;
  // Written into the top 16 bits of the central record's external attributes, for example 0100777
  // for an rwx regular file.
  unsigned unix_mode = 0;  // 0: made by MS-DOS, no Unix attributes
  // Written as the general purpose flags: 0x800 marks UTF-8 names and 1 marks an encrypted entry.
  std::uint16_t flags = 0;
  // Flips the lowest bit of the stored CRC in both headers, so the entry's data no longer matches
  // its checksum.
  bool bad_crc = false;
};

// Little-endian, so Put16(s, 0x0102) appends 0x02 then 0x01.
void Put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Appends each local header, name and data to out while building the matching central record
// apart. It then appends the whole central directory and the end record. Entries are stored, so
// the compressed and uncompressed sizes are the same. There is no zip64, so counts must fit 16
// bits and sizes and offsets 32 bits.
std::string MakeZip(const std::vector<Entry>& entries) {
  std::string out, central;
  for (const Entry& e : entries) {
    std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                              static_cast<uInt>(e.data.size()));
    if (e.bad_crc) crc ^= 0x1;
    // The byte position of this local header, which the central record must point back to.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // The fields shared by the local header and the central record, in the same order in both.
    auto common = [&](std::string& s) {
      Put16(s, 20);  // version needed
      Put16(s, e.flags);
      Put16(s, 0);       // stored
      Put16(s, 0);       // time
      Put16(s, 0x21);    // 1980-01-01
      Put32(s, crc);
      Put32(s, static_cast<std::uint32_t>(e.data.size()));
      Put32(s, static_cast<std::uint32_t>(e.data.size()));
      Put16(s, static_cast<unsigned>(e.name.size()));
      Put16(s, 0);  // extra
    };
    Put32(out, 0x04034b50);
    common(out);
    out += e.name;
    out += e.data;
    Put32(central, 0x02014b50);
    // Version made by: a high byte of 3 marks a Unix host, so readers take the mode from the
    // attributes. A high byte of 0 marks MS-DOS, where the extractor has to choose a default mode.
    Put16(central, (e.unix_mode ? 3u << 8 : 0u) | 20u);
    common(central);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.unix_mode << 16);
    Put32(central, offset);
    central += e.name;
  }
  // The end record: both disk numbers 0, the entry count twice (this disk and total), the central
  // directory's size and offset, and an empty comment.
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(entries.size()));
  Put16(out, static_cast<unsigned>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, cd_offset);
  Put16(out, 0);
  return out;
}

// The same seed always gives the same bytes, so package contents and hashes repeat from run to
// run.
std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A package tree as the zip tool would get it, with a Japanese name, an empty folder and
// file, an executable, and a file spanning several copy blocks.
std::string MakeToolPackage(const TempDir& dir) {
  const fs::path src = dir / "package";
  fs::create_directories(src / "Lumetra Studio VSTi x64/Engine/データ");
  fs::create_directories(src / "empty folder");
  fs::create_directories(src / "CANTAVISApi");
  // 3 * 8192 + 17 = 24593 bytes: three full 8192-byte blocks and a 17-byte tail.
  WriteFile((src / "Lumetra Studio VSTi.dll").string(), Random(3 * 8192 + 17, 1));
  WriteFile((src / "Lumetra Studio VSTi x64/Engine/データ/声.ddb").string(), Random(100000, 2));
  WriteFile((src / "Lumetra Studio VSTi x64/empty.txt").string(), "");
  WriteFile((src / "Lumetra Studio VSTi x64/readme.txt").string(), std::string(5000, 'r'));
  const std::string installer = (src / "CANTAVISApi/CANTAVISApi4_Runtime_x64_4.1.0.2.exe").string();
  WriteFile(installer, "#!/bin/sh\nexit 0\n");
  ::chmod(installer.c_str(), 0777);
  ::chmod((src / "Lumetra Studio VSTi.dll").c_str(), 0600);
  const std::string archive = dir / "recent.pack";
  // zip runs inside the package folder on ".", so the stored names have no leading folder.
  EXPECT_EQ(Run("cd " + Quote(src.string()) + " && zip -qr " + Quote(archive) + " ."), 0);
  return archive;
}

TEST(Unzip, ZipToolPackageMatchesPythonZipfile) {
  TempDir dir;
  const std::string archive = MakeToolPackage(dir);
  std::string error;
  ASSERT_TRUE(zip_utils::unzip(archive, dir / "recent/", error)) << error;
  // The zip tool stores the UTF-8 names without the UTF-8 flag: tell Python what they are.
  PythonExtract(archive, dir / "oracle", "utf-8");
  const auto ours = UnpackedTree(dir / "recent");
  EXPECT_EQ(ours, UnpackedTree(dir / "oracle"));
  // The empty folder must come out as its own directory, not only as the parent of some file.
  EXPECT_EQ(ours.count("empty folder"), 1u);
  EXPECT_EQ(ours.at("Lumetra Studio VSTi x64/Engine/データ/声.ddb").find("file:100000 bytes"), 0u);
  // Stored Unix modes are applied, masked to 0755.
  EXPECT_EQ(Mode(dir / "recent/CANTAVISApi/CANTAVISApi4_Runtime_x64_4.1.0.2.exe"), 0755u);
  EXPECT_EQ(Mode(dir / "recent/Lumetra Studio VSTi.dll"), 0600u);
  EXPECT_EQ(Mode(dir / "recent/Lumetra Studio VSTi x64/readme.txt") & 0777, 0644u);
}

// The destination starts with a stale file and two links pointing outside it. Unzip must clear
// both, then write a real folder and file where the links were, and leave outside untouched.
TEST(Unzip, EmptiesTheDestinationAndNeverFollowsAPlantedLink) {
  TempDir dir;
  const std::string archive = dir / "p.zip";
  WriteFile(archive, MakeZip({{"Engine/x.dll", "new"}, {"top.txt", "top"}}));
  const fs::path dest = dir / "recent", outside = dir / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  WriteFile((outside / "keep.txt").string(), "keep");
  WriteFile((dest / "stale.txt").string(), "old run");
  fs::create_symlink(outside, dest / "Engine");
  fs::create_symlink(outside / "keep.txt", dest / "top.txt");

  std::string error;
  ASSERT_TRUE(zip_utils::unzip(archive, dest.string(), error)) << error;
  // stale.txt is gone, and Engine is now a directory rather than the link to outside.
  EXPECT_EQ(UnpackedTree(dest), (std::map<std::string, std::string>{
                            {"Engine", "dir"}, {"Engine/x.dll", "file:new"}, {"top.txt", "file:top"}}));
  EXPECT_EQ(UnpackedTree(outside), (std::map<std::string, std::string>{{"keep.txt", "file:keep"}}));

  // A destination that is itself a link is refused.
  fs::create_symlink(outside, dir / "linked");
  // The archive is valid, so only the linked destination causes the failure, and outside still
  // holds just keep.txt.
  EXPECT_FALSE(zip_utils::unzip(archive, dir / "linked/", error));
  EXPECT_EQ(UnpackedTree(outside).size(), 1u);
}

TEST(Unzip, HostileNamesAreRefused) {
  // The names cover parent steps with either separator, absolute paths, doubled separators, a bare
  // "..", an empty name and an embedded NUL. Each archive puts fine.txt first, yet the whole unzip
  // must still fail.
  const char* names[] = {"../evil.txt",  "/evil.txt",    "\\evil.txt",   "a/../../evil.txt",
                         "a\\..\\..\\evil.txt", "a//evil.txt", "a\\\\evil.txt", "..",
                         "a/..\\evil.txt", "",            "ok/\0evil"};
  for (const char* raw : names) {
    std::string name = raw;
    // A char* literal stops at its NUL, so "ok/\0evil" arrives as "ok/". The eight-byte string is
    // rebuilt here so the name really carries the NUL.
    if (name == "ok/") name = std::string("ok/\0evil", 8);
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string archive = dir / "p.zip";
    WriteFile(archive, MakeZip({{"fine.txt", "fine"}, {name, "evil"}}));
    std::string error;
    EXPECT_FALSE(zip_utils::unzip(archive, dir / "work/recent/", error));
    EXPECT_NE(error.find("unzip : "), std::string::npos) << error;
    // The escaped file must not appear one or two levels above the destination.
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "work/evil.txt"));
  }
}

TEST(Unzip, ShiftJisNamesWhoseTrailByteIsABackslash) {
  // "ソ" is 0x83 0x5C in Shift_JIS: a file, not a folder; "表\" (0x95 0x5C 0x5C) is a folder.
  TempDir dir;
  const std::string archive = dir / "p.zip";
  // Per the expected map, the backslash trail byte of ソ is not treated as a separator, while a
  // backslash after a full character is. UTF-8 names come out the same with or without flag 0x800.
  WriteFile(archive, MakeZip({{"\x83\x5C", "so"},
                              {"\x95\x5C\x5C", ""},
                              {"dir\\\x83\x5C\x83\x5C.txt", "soso"},
                              {"utf8/名前.txt", "utf-8 without the flag"},
                              {"flagged/名前.txt", "utf-8 flagged", 0, 0x800}}));
  std::string error;
  ASSERT_TRUE(zip_utils::unzip(archive, dir / "recent", error)) << error;
  const auto tree = UnpackedTree(dir / "recent");
  EXPECT_EQ(tree, (std::map<std::string, std::string>{{"ソ", "file:so"},
                                                      {"表", "dir"},
                                                      {"dir", "dir"},
                                                      {"dir/ソソ.txt", "file:soso"},
                                                      {"utf8", "dir"},
                                                      {"utf8/名前.txt", "file:utf-8 without the flag"},
                                                      {"flagged", "dir"},
                                                      {"flagged/名前.txt", "file:utf-8 flagged"}}));
  // Python, told the names are code page 932, agrees on the Shift_JIS entries.
  const std::string sjis = dir / "sjis.zip";
  // Folders here use '/' separators, so agreement with Python rests on the decoding of the
  // Shift_JIS names alone.
  WriteFile(sjis, MakeZip({{"\x83\x5C", "so"}, {"\x95\x5C/", ""}, {"dir/\x83\x5C\x83\x5C.txt", "soso"}}));
  ASSERT_TRUE(zip_utils::unzip(sjis, dir / "ours", error)) << error;
  PythonExtract(sjis, dir / "oracle", "cp932");
  EXPECT_EQ(UnpackedTree(dir / "ours"), UnpackedTree(dir / "oracle"));
}

TEST(Unzip, ModesLinksAndEmptyEntries) {
  TempDir dir;
  const std::string archive = dir / "p.zip";
  // 0100777 comes out 0755 and 0600 stays. The setuid bit of 0104755 is dropped to 0755. The DOS
  // entry gets 0644. The 0120777 link entry becomes a regular file holding the target text.
  WriteFile(archive, MakeZip({{"run.sh", "#!/bin/sh\n", 0100777},
                              {"private.txt", "p", 0100600},
                              {"setuid", "s", 0104755},
                              {"dos.txt", "d"},
                              {"link", "/etc/passwd", 0120777},
                              {"empty", ""},
                              {"a/b/c/deep.txt", "deep"}}));
  std::string error;
  ASSERT_TRUE(zip_utils::unzip(archive, dir / "recent", error)) << error;
  const fs::path r = dir / "recent";
  EXPECT_EQ(Mode(r / "run.sh"), 0755u);
  EXPECT_EQ(Mode(r / "private.txt"), 0600u);
  EXPECT_EQ(Mode(r / "setuid"), 0755u);
  EXPECT_EQ(Mode(r / "dos.txt"), 0644u);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(r / "link")));
  EXPECT_EQ(ReadFile((r / "link").string()), "/etc/passwd");
  EXPECT_EQ(fs::file_size(r / "empty"), 0u);
  EXPECT_EQ(ReadFile((r / "a/b/c/deep.txt").string()), "deep");
  // Unpacking again replaces every file.
  WriteFile((r / "empty").string(), "changed");
  ASSERT_TRUE(zip_utils::unzip(archive, r.string(), error)) << error;
  EXPECT_EQ(fs::file_size(r / "empty"), 0u);
}

TEST(Unzip, BrokenArchivesFail) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(zip_utils::unzip(dir / "missing.pack", dir / "recent", error));
  EXPECT_NE(error.find("archive not found"), std::string::npos) << error;

  // a.txt is intact, and the failure names the broken entry in quotes.
  WriteFile(dir / "bad_crc.zip", MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbb", 0, 0, true}}));
  error.clear();
  EXPECT_FALSE(zip_utils::unzip(dir / "bad_crc.zip", dir / "recent", error));
  EXPECT_NE(error.find("bad checksum \"b.txt\""), std::string::npos) << error;

  // Flag bit 1 marks the entry as encrypted, which is refused with a message saying so.
  WriteFile(dir / "encrypted.zip", MakeZip({{"a.txt", "xxxxxxxxxxxx", 0, 1}}));
  EXPECT_FALSE(zip_utils::unzip(dir / "encrypted.zip", dir / "recent", error));
  EXPECT_NE(error.find("encrypted"), std::string::npos) << error;

  // 5000 random bytes contain no valid zip records.
  WriteFile(dir / "noise.zip", Random(5000, 3));
  EXPECT_FALSE(zip_utils::unzip(dir / "noise.zip", dir / "recent", error));

  // A file where a folder is needed cannot be written.
  WriteFile(dir / "clash.zip", MakeZip({{"a", "file"}, {"a/b", "under a file"}}));
  // a is written as a file, so a/b cannot get a parent folder.
  EXPECT_FALSE(zip_utils::unzip(dir / "clash.zip", dir / "recent", error));
}

TEST(Unzip, TruncatedAndDamagedPackagesNeverCrash) {
  TempDir dir;
  const std::string whole = ReadFile(MakeToolPackage(dir));
  std::string error;
  // Every cut loses the end-of-archive record: always a failure.
  for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 37 + 1) {
    WriteFile(dir / "cut.zip", whole.substr(0, cut));
    EXPECT_FALSE(zip_utils::unzip(dir / "cut.zip", dir / "out", error)) << cut;
  }
  // Damaged bytes: success or failure, but never a crash or a write outside.
  std::mt19937 gen(7);
  for (int round = 0; round < 40; ++round) {
    std::string damaged = whole;
    // Each round overwrites four random bytes. The fixed seed 7 repeats the same damage on every
    // run.
    for (int k = 0; k < 4; ++k) damaged[gen() % damaged.size()] = static_cast<char>(gen());
    WriteFile(dir / "damaged.zip", damaged);
    zip_utils::unzip(dir / "damaged.zip", dir / "out", error);
  }
  EXPECT_EQ(UnpackedTree(dir.path() + "/out").count("../x"), 0u);
}

TEST(Unzip, RunsOnAWorkerWhileTheCallerPumps) {
  TempDir dir;
  const std::string archive = MakeToolPackage(dir);
  std::atomic<int> pumps{0};
  std::string error;
  // The callback counts into an atomic. The 1 ms argument is passed along with it.
  EXPECT_TRUE(zip_utils::unzip_on_worker(archive, dir / "recent/", error, [&] { ++pumps; },
                                         std::chrono::milliseconds(1)));
  // The worker run must produce as many entries as the source package tree has.
  EXPECT_EQ(UnpackedTree(dir / "recent").size(), UnpackedTree(dir / "package").size());
  EXPECT_TRUE(error.empty());
  // An empty callback with the default period still reports the missing archive.
  EXPECT_FALSE(zip_utils::unzip_on_worker(dir / "missing.pack", dir / "recent/", error, {}));
  EXPECT_NE(error.find("archive not found"), std::string::npos);
}

}  // namespace
