// The settings file: fixtures encrypted by openssl (DES-CBC, legacy provider), read back
// through the settings reader, with the exact log lines, error texts and boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>

#include "json_translator/des_cbc.h"
#include "json_translator/json_translator.h"
#include "support/temp_dir.h"
#include "updater/settings.h"
#include "updater_utility/message_box.h"

namespace {

using namespace updater;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Lowercase hex with two digits per byte, high nibble first: the byte 0x4B becomes "4b". The
// openssl command takes its -K and -iv arguments in this form.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Encrypts with the openssl command (an independent DES implementation).
std::string OpenSslEncrypt(const TempDir& dir, const std::string& plain, const std::string& key,
                           bool pad = true) {
  WriteFile(dir / "plain.bin", plain);
  // The key doubles as the IV, as the reader expects. The legacy provider supplies DES and the
  // default provider the rest. With -nopad, openssl adds no padding, so the plaintext must already
  // be a multiple of 8 bytes.
  const std::string command = "openssl enc -des-cbc -provider legacy -provider default -K " +
                              Hex(key) + " -iv " + Hex(key) + (pad ? "" : " -nopad") + " -in '" +
                              (dir / "plain.bin") + "' -out '" + (dir / "cipher.bin") + "'";
  // A failed command is reported, but the output file is still read, so the test goes on with
  // whatever is there.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFile(dir / "cipher.bin");
}

// All eight members inside "kvo" are strings, so all eight reach the settings record.
const std::string kJson = R"({"kvo":{"application":"ruzudevirovov","platform":"x64","type":"vsti",)"
                          R"("eula_ja":"使用許諾契約書","eula_en":"End user licence","version":"1.2.0.0038",)"
                          R"("description_ja":"説明","description_en":"What is new"}})";

// The settings reader with a log and a box recorder.
struct Reader {
  // TempDir is declared first, so it is destroyed last, after the log that writes into it.
  TempDir dir;
  updater_utility::tiny_logger log;
  std::vector<updater_utility::box_request> boxes;
  // The presenter that was installed before, put back by the destructor so the recorder lambda
  // capturing this object never outlives it.
  updater_utility::box_presenter previous;
  UpdaterSettings settings;
  std::string last_error;
  Reader() {
    std::string error;
    EXPECT_TRUE(log.open(dir / "log.txt", error));
    previous = updater_utility::set_box_presenter(
        [this](const updater_utility::box_request& b) { boxes.push_back(b); });
  }
  ~Reader() { updater_utility::set_box_presenter(previous); }
  // A default-constructed settings_cipher reads files encrypted with kDefaultSettingsKey, as the
  // first test shows.
  bool Read(const std::string& cipher_text, const settings_cipher& cipher = {}) {
    WriteFile(dir / "settings.info", cipher_text);
    return read_settings(dir / "settings.info", cipher, log, settings, last_error);
  }
  // The log's messages without their prefixes.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const std::string text = ReadFile(dir / "log.txt");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      const std::size_t sep = line.find(" : ");
      out.push_back(line.substr(0, line.find(' ')) + " " + line.substr(sep + 3));
      start = end + 1;
    }
    return out;
  }
};

TEST(Settings, OpenSslFileIsReadIntoTheRecord) {
  Reader r;
  ASSERT_TRUE(r.Read(OpenSslEncrypt(r.dir, kJson, kDefaultSettingsKey)));
  EXPECT_EQ(r.settings.size(), 8u);
  EXPECT_EQ(r.settings.at("application"), "ruzudevirovov");
  EXPECT_EQ(r.settings.at("platform"), "x64");
  EXPECT_EQ(r.settings.at("version"), "1.2.0.0038");
  EXPECT_EQ(r.settings.at("eula_ja"), "使用許諾契約書");
  EXPECT_TRUE(r.last_error.empty());
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(r.Messages(), (std::vector<std::string>{"[INFO] Load settings ..."}));
}

// Only string values under the names the reader knows are kept: the number "version", the null
// "eula_ja" and the unknown "extra" all drop out.
TEST(Settings, MembersOfOtherTypesArePassedOver) {
  Reader r;
  ASSERT_TRUE(r.Read(OpenSslEncrypt(
      r.dir, R"({"kvo":{"application":"varnis","version":1.2,"eula_ja":null,"extra":"x"}})",
      kDefaultSettingsKey)));
  EXPECT_EQ(r.settings, (UpdaterSettings{{"application", "varnis"}}));
}

// Two groups of failure show here. Failures in decryption or parsing leave last_error empty and
// show the "settings file not found." box. JSON that parses but has the wrong shape sets
// last_error and logs, but shows no box. "20 bytes" is not a multiple of the 8-byte DES block. In
// "bad padding", the last byte 0x09 asks for nine padding bytes of 0x09, which the 'x' bytes
// before it are not.
TEST(Settings, FailuresLogBoxAndErrorTexts) {
  const struct {
    const char* what;
    std::string (*make)(const TempDir&);
    const char* last_error;
    const char* logged;  // regex of the ERROR line, or null for none
    bool box;
  } cases[] = {
      {"wrong key", [](const TempDir& d) { return OpenSslEncrypt(d, kJson, "WrongKey"); }, "",
       "\\[ERROR\\] encrypt failed\\. : line \\d+ : .*json_translator\\.cpp", true},
      {"bad padding",
       [](const TempDir& d) { return OpenSslEncrypt(d, std::string(15, 'x') + '\x09', kDefaultSettingsKey, false); },
       "", "\\[ERROR\\] encrypt failed\\. : line \\d+ : .*json_translator\\.cpp", true},
      {"20 bytes", [](const TempDir&) { return std::string(20, 'x'); }, "",
       "\\[ERROR\\] encrypt failed\\. : line \\d+ : .*json_translator\\.cpp", true},
      {"syntax error", [](const TempDir& d) { return OpenSslEncrypt(d, "{\"kvo\":", kDefaultSettingsKey); },
       "", "\\[ERROR\\] syntax error at line 1 near: .*", true},
      {"too deep",
       [](const TempDir& d) { return OpenSslEncrypt(d, std::string(100000, '['), kDefaultSettingsKey); },
       "",
       "\\[ERROR\\] syntax error : arrays and objects nested deeper than 64 levels : line \\d+ : "
       ".*json_translator\\.cpp",
       true},
      {"empty file", [](const TempDir&) { return std::string(); }, "", nullptr, true},
      {"top level array", [](const TempDir& d) { return OpenSslEncrypt(d, "[1]", kDefaultSettingsKey); },
       "setting file is broken", "\\[ERROR\\] setting file is broken", false},
      {"kvo missing", [](const TempDir& d) { return OpenSslEncrypt(d, "{\"other\":{}}", kDefaultSettingsKey); },
       "settings file is broken : application", "\\[ERROR\\] setting file is brokenapplication", false},
      {"kvo a string", [](const TempDir& d) { return OpenSslEncrypt(d, "{\"kvo\":\"x\"}", kDefaultSettingsKey); },
       "settings file is broken : application", "\\[ERROR\\] setting file is brokenapplication", false},
  };
  // A fresh Reader per case, so each case starts with an empty log and no recorded boxes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r;
    EXPECT_FALSE(r.Read(c.make(r.dir)));
    EXPECT_EQ(r.last_error, c.last_error);
    const auto messages = r.Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], "[INFO] Load settings ...");
    if (c.logged) {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_TRUE(std::regex_match(messages[1], std::regex(c.logged))) << messages[1];
    } else {
      EXPECT_EQ(messages.size(), 1u);
    }
    if (c.box) {
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text, u"settings file not found.");
      EXPECT_EQ(r.boxes[0].caption, u"error");
    } else {
      EXPECT_TRUE(r.boxes.empty());
    }
  }
}

// A missing file sets "file not found" and shows no box. A folder at the path instead leaves
// last_error empty and shows the box.
TEST(Settings, MissingFileAndUnreadableFile) {
  Reader r;
  EXPECT_FALSE(read_settings(r.dir / "absent.info", {}, r.log, r.settings, r.last_error));
  EXPECT_EQ(r.last_error, "file not found");
  EXPECT_TRUE(r.boxes.empty());

  // A folder where the file should be: the reader reports it and the box is shown.
  ASSERT_EQ(::mkdir((r.dir / "folder.info").c_str(), 0755), 0);
  // Cleared so the next expectation sees only what the folder read leaves behind.
  r.last_error.clear();
  EXPECT_FALSE(read_settings(r.dir / "folder.info", {}, r.log, r.settings, r.last_error));
  EXPECT_EQ(r.last_error, "");
  EXPECT_EQ(r.boxes.size(), 1u);
}

// A missing configuration gives the built-in key and IV with no note.
TEST(Settings, CipherComesFromATrustedConfiguration) {
  Reader r;
  std::string note;
  settings_cipher def = load_settings_cipher(r.dir / "absent.conf", note);
  EXPECT_EQ(def.key, "Kq7wZ3pX");
  EXPECT_EQ(def.iv, "Kq7wZ3pX");
  EXPECT_TRUE(note.empty());

  const std::string conf = r.dir / "update.conf";
  WriteFile(conf, "[settings]\nkey=Zz9yXw8V\niv=Zz9yXw8V\n");
  ::chmod(conf.c_str(), 0644);
  // The file is trusted only when root owns it, so the configured key is used only when the test
  // runs as root.
  if (::geteuid() == 0) {
    const settings_cipher cipher = load_settings_cipher(conf, note);
    EXPECT_EQ(cipher.key, "Zz9yXw8V");
    EXPECT_TRUE(note.empty()) << note;
    ASSERT_TRUE(r.Read(OpenSslEncrypt(r.dir, kJson, "Zz9yXw8V"), cipher));
    EXPECT_EQ(r.settings.at("type"), "vsti");
  }
  // Writable by others: not trusted, the built-in value stays.
  ::chmod(conf.c_str(), 0666);
  note.clear();
  EXPECT_EQ(load_settings_cipher(conf, note).key, "Kq7wZ3pX");
  EXPECT_FALSE(note.empty());
  // A key of the wrong length is ignored with a note.
  ::chmod(conf.c_str(), 0600);
  WriteFile(conf, "[settings]\nkey=short\n");
  note.clear();
  // As root, the file is trusted, so it is the 5-byte key that is refused, since DES needs 8
  // bytes; otherwise the file's owner alone would already refuse it.
  if (::geteuid() == 0) {
    EXPECT_EQ(load_settings_cipher(conf, note).key, "Kq7wZ3pX");
    EXPECT_FALSE(note.empty());
  }
}

// des_cbc_decrypt() returns "" for a key or IV that is not 8 bytes and for an empty ciphertext.
TEST(DesCbc, RejectsBadShapesAndSweepsHostileCiphertexts) {
  TempDir dir;
  const std::string cipher = OpenSslEncrypt(dir, kJson, kDefaultSettingsKey);
  EXPECT_EQ(updater_utility::des_cbc_decrypt(cipher, kDefaultSettingsKey, kDefaultSettingsKey), kJson);
  EXPECT_EQ(updater_utility::des_cbc_decrypt(cipher, "short", kDefaultSettingsKey), "");
  EXPECT_EQ(updater_utility::des_cbc_decrypt(cipher, kDefaultSettingsKey, "toolongiv"), "");
  EXPECT_EQ(updater_utility::des_cbc_decrypt("", kDefaultSettingsKey, kDefaultSettingsKey), "");
  // Every block-aligned cut either fails or gives a prefix of the plaintext.
  for (std::size_t cut = 8; cut < cipher.size(); cut += 8) {
    const std::string plain =
        updater_utility::des_cbc_decrypt(cipher.substr(0, cut), kDefaultSettingsKey, kDefaultSettingsKey);
    EXPECT_EQ(kJson.compare(0, plain.size(), plain), 0) << cut;
    updater_utility::json_translator reader;
    WriteFile(dir / "cut.info", cipher.substr(0, cut));
    EXPECT_FALSE(reader.load(dir / "cut.info", kDefaultSettingsKey, kDefaultSettingsKey));
  }
  // Damaged ciphertexts load or fail, never crash; a huge file is refused before it is read.
  std::mt19937 gen(11);
  for (int round = 0; round < 64; ++round) {
    std::string damaged = cipher;
    // XOR with a value from 1 to 255 always changes the chosen byte.
    damaged[gen() % damaged.size()] ^= static_cast<char>(1 + gen() % 255);
    // The file is cut to a whole number of blocks, between 1 and size/8 of them, so it keeps the
    // cipher's block shape.
    WriteFile(dir / "damaged.info", damaged.substr(0, 8 * (1 + gen() % (damaged.size() / 8))));
    updater_utility::json_translator reader;
    // The result is ignored: this loop checks only that damaged input loads or fails without
    // crashing.
    reader.load(dir / "damaged.info", kDefaultSettingsKey, kDefaultSettingsKey);
  }
  // kMaxFileBytes + 8 bytes: the file is refused for its size before decryption.
  WriteFile(dir / "huge.info", std::string(updater_utility::json_translator::kMaxFileBytes + 8, 'x'));
  updater_utility::json_translator reader;
  EXPECT_FALSE(reader.load(dir / "huge.info", kDefaultSettingsKey, kDefaultSettingsKey));
  // rfind(prefix, 0) == 0 checks that the error text starts with the prefix.
  EXPECT_EQ(reader.last_error_text().rfind("file too large : line ", 0), 0u) << reader.last_error_text();
}

}  // namespace
