// osreg: reads and edits the runtime's registry hives from the command line.
//
//   osreg list KEY                 subkeys (with a trailing '\') and values of a key
//   osreg read KEY NAME            a value: text as it is, a dword in decimal, else hex bytes
//   osreg write KEY NAME TEXT      stores a text value, creating the key
//   osreg write-dword KEY NAME N   stores a 32-bit value (decimal, 0x hex, or negative)
//   osreg delete KEY [NAME]        deletes a value, or the key with everything below it
//   osreg dump HKLM|HKCU           the whole hive as sorted text
//   osreg path HKLM|HKCU           where the hive is stored
//
// KEY is HKLM\path or HKCU\path (HKEY_LOCAL_MACHINE\ and HKEY_CURRENT_USER\ too). An empty
// NAME ("") is the unnamed value. The hive folder is $OSMIRA_REGISTRY_DIR when set.
// Exit status: 0 done, 1 failed (the reason on standard error), 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/utf.h"
#include "platform/wide.h"

namespace {

namespace reg = platform::reg;
using platform::wstring;

// The usage text goes to standard error, and status 2 marks bad usage.
int Usage() {
  std::fputs(
      "usage: osreg list KEY\n"
      "       osreg read KEY NAME\n"
      "       osreg write KEY NAME TEXT\n"
      "       osreg write-dword KEY NAME N\n"
      "       osreg delete KEY [NAME]\n"
      "       osreg dump HKLM|HKCU\n"
      "       osreg path HKLM|HKCU\n"
      "KEY starts with HKLM\\ or HKCU\\ (or HKEY_LOCAL_MACHINE\\, HKEY_CURRENT_USER\\).\n",
      stderr);
  return 2;
}

// A status not listed here shows as "error"; Fail prints the numeric status beside it.
const char* Describe(reg::Status status) {
  switch (status) {
    case reg::kErrorFileNotFound: return "not found";
    case reg::kErrorAccessDenied: return "access denied";
    case reg::kErrorInvalidParameter: return "invalid parameter";
    case reg::kErrorBadKey: return "bad key name";
    case reg::kErrorBadHive: return "the hive file cannot be parsed";
    case reg::kErrorCantRead: return "cannot read the hive";
    case reg::kErrorCantWrite: return "cannot write the hive";
    case reg::kErrorKeyDeleted: return "the key was deleted";
    case reg::kErrorUnsupportedType: return "unsupported value type";
    case reg::kErrorOutOfMemory: return "out of memory";
    default: return "error";
  }
}

// Prints the operation, the wording and the numeric status. For a hive that cannot be parsed, it
// adds the hive's path and CheckHive's detail. Returns 1, the status for a failed command.
int Fail(const char* what, reg::Status status, reg::Root root) {
  std::fprintf(stderr, "osreg: %s: %s (%d)\n", what, Describe(status), static_cast<int>(status));
  if (status == reg::kErrorBadHive) {
    std::string detail;
    reg::CheckHive(root, &detail);
    std::fprintf(stderr, "osreg: %s: %s\n", reg::HivePath(root).c_str(), detail.c_str());
  }
  return 1;
}

bool ParseRootName(std::string_view name, reg::Root* root) {
  // Only these two roots are accepted, compared without regard to case.
  if (platform::StrICmp(name, "HKLM") == 0 || platform::StrICmp(name, "HKEY_LOCAL_MACHINE") == 0) {
    *root = reg::kLocalMachine;
    return true;
  }
  if (platform::StrICmp(name, "HKCU") == 0 || platform::StrICmp(name, "HKEY_CURRENT_USER") == 0) {
    *root = reg::kCurrentUser;
    return true;
  }
  return false;
}

// Splits "HKLM\path" into the root and the path below it.
bool ParseKey(std::string_view text, reg::Root* root, wstring* path) {
  // For "HKLM" alone, find gives npos, the whole text is the root, and the path is empty, which is
  // the root key itself. "HKLM\SOFTWARE\X" gives HKLM and "SOFTWARE\X".
  const std::size_t cut = text.find('\\');
  if (!ParseRootName(text.substr(0, cut), root)) return false;
  const std::string_view rest = cut == std::string_view::npos ? "" : text.substr(cut + 1);
  return platform::Utf8ToUtf16(rest, path);
}

std::string Narrow(platform::wstring_view text) { return platform::Utf16ToUtf8Lenient(text); }

std::string QuoteName(platform::wstring_view name) {
  // "@" stands for the unnamed value. Other names are quoted with backslash and quote escaped: a"b
  // shows as "a\"b".
  if (name.empty()) return "@";
  std::string out = "\"";
  for (const char c : Narrow(name)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string HexBytes(const std::vector<unsigned char>& data) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Four bytes hold two hex digits and the terminator; the output reads like "01,ff,00".
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// The value's data as the tool shows it.
std::string FormatData(std::uint32_t type, const std::vector<unsigned char>& data) {
  // Text types are shown up to their first NUL. An odd byte count cannot be UTF-16 and falls
  // through to hex.
  if ((type == reg::kSz || type == reg::kExpandSz) && data.size() % 2 == 0) {
    const wstring text = platform::Utf16FromLeBytes(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return Narrow(platform::wstring_view(text).substr(0, text.find(u'\0')));
  }
  if (type == reg::kDword && data.size() == 4) {
    // Little-endian: bytes 01 00 00 00 give 1. The last byte is widened before the 24-bit shift so
    // the result does not land in int's sign bit.
    const std::uint32_t n = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
    return std::to_string(n);
  }
  // Any other data shows as "hex(TYPE):" with its bytes, for example "hex(3):de,ad".
  return "hex(" + std::to_string(type) + "):" + HexBytes(data);
}

reg::Status ReadValue(const reg::Key& key, const wstring& name, std::uint32_t* type,
                      std::vector<unsigned char>* data) {
  // The first query, with no buffer, learns the size; the second fills the buffer. The vector is
  // then trimmed to the size that second call reports.
  std::uint32_t size = 0;
  reg::Status s = reg::QueryValue(key, name.c_str(), type, nullptr, &size);
  if (s != reg::kSuccess) return s;
  data->assign(size, 0);
  s = reg::QueryValue(key, name.c_str(), type, data->data(), &size);
  data->resize(size);
  return s;
}

int List(reg::Root root, const wstring& path) {
  reg::Key key;
  if (const reg::Status s = reg::OpenKey(root, path.c_str(), reg::View::kDefault, &key); s) {
    return Fail("list", s, root);
  }
  // One buffer of 65,536 units serves both the subkey and the value-name enumeration.
  std::vector<platform::wchar> name(1 << 16);
  for (std::uint32_t i = 0;; ++i) {
    auto units = static_cast<std::uint32_t>(name.size());
    const reg::Status s = reg::EnumKey(key, i, name.data(), &units);
    // kErrorNoMoreItems ends each enumeration normally; any other failure stops the listing.
    if (s == reg::kErrorNoMoreItems) break;
    if (s) return Fail("list", s, root);
    std::printf("%s\\\n", Narrow({name.data(), units}).c_str());
  }
  for (std::uint32_t i = 0;; ++i) {
    auto units = static_cast<std::uint32_t>(name.size());
    std::uint32_t type = 0;
    // EnumValue gives only the name and type here; the data is then read by name.
    reg::Status s = reg::EnumValue(key, i, name.data(), &units, &type, nullptr);
    if (s == reg::kErrorNoMoreItems) break;
    if (s) return Fail("list", s, root);
    const wstring valueName(name.data(), units);
    std::vector<unsigned char> data;
    if ((s = ReadValue(key, valueName, &type, &data))) return Fail("list", s, root);
    std::printf("%s=%s\n", QuoteName(valueName).c_str(), FormatData(type, data).c_str());
  }
  return 0;
}

int Read(reg::Root root, const wstring& path, const wstring& name) {
  reg::Key key;
  reg::Status s = reg::OpenKey(root, path.c_str(), reg::View::kDefault, &key);
  std::uint32_t type = 0;
  std::vector<unsigned char> data;
  // A failure to open the key and a failure to read the value are both reported as "read".
  if (s == reg::kSuccess) s = ReadValue(key, name, &type, &data);
  if (s) return Fail("read", s, root);
  std::printf("%s\n", FormatData(type, data).c_str());
  return 0;
}

bool ParseDword(const char* text, std::uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  // Base 0 takes decimal, 0x hex, and octal with a leading 0. The range accepts signed values down
  // to -2147483648 and unsigned values up to 0xFFFFFFFF, so "-1" is stored as 0xFFFFFFFF. Trailing
  // text is refused.
  const long long n = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || n < -2147483648LL || n > 0xFFFFFFFFLL) {
    return false;
  }
  *out = static_cast<std::uint32_t>(n);
  return true;
}

int Delete(reg::Root root, const wstring& path, const wstring* name) {
  reg::Key key;
  // With a name, only that value is deleted and the key stays.
  if (name) {
    reg::Status s = reg::OpenKey(root, path.c_str(), reg::View::kDefault, &key);
    if (s == reg::kSuccess) s = reg::DeleteValue(key, name->c_str());
    return s ? Fail("delete", s, root) : 0;
  }
  // A key is deleted through its parent: "A\B\C" opens "A\B" and deletes the tree "C", and "A"
  // opens the root's own path "" and deletes "A". An empty path or a trailing backslash leaves an
  // empty leaf, which is refused.
  const std::size_t cut = path.rfind(u'\\');
  const wstring parent = cut == wstring::npos ? wstring() : path.substr(0, cut);
  const wstring leaf = cut == wstring::npos ? path : path.substr(cut + 1);
  if (leaf.empty()) {
    std::fputs("osreg: delete: a root cannot be deleted\n", stderr);
    return 1;
  }
  reg::Status s = reg::OpenKey(root, parent.c_str(), reg::View::kDefault, &key);
  if (s == reg::kSuccess) s = reg::DeleteTree(key, leaf.c_str());
  return s ? Fail("delete", s, root) : 0;
}

int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view command = argv[1];
  reg::Root root;
  if (command == "dump" || command == "path") {
    // dump and path take a bare root name, not a key.
    if (argc != 3 || !ParseRootName(argv[2], &root)) return Usage();
    if (command == "path") {
      std::printf("%s\n", reg::HivePath(root).c_str());
      return 0;
    }
    std::string text;
    if (const reg::Status s = reg::ExportHive(root, &text); s) return Fail("dump", s, root);
    // The exported text is written byte for byte.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  wstring path, name;
  // Every other command needs a key as its second argument.
  if (!ParseKey(argv[2], &root, &path)) {
    std::fprintf(stderr, "osreg: not a key: %s\n", argv[2]);
    return Usage();
  }
  // The fourth argument is converted as a name for every command that has one, before the command
  // is matched.
  if (argc >= 4 && !platform::Utf8ToUtf16(argv[3], &name)) {
    std::fputs("osreg: the name is not valid UTF-8\n", stderr);
    return 2;
  }
  // Each command checks its own argument count; any mismatch falls through to Usage.
  if (command == "list" && argc == 3) return List(root, path);
  if (command == "read" && argc == 4) return Read(root, path, name);
  if (command == "delete" && (argc == 3 || argc == 4)) {
    return Delete(root, path, argc == 4 ? &name : nullptr);
  }
  if (command == "write" && argc == 5) {
    wstring text;
    if (!platform::Utf8ToUtf16(argv[4], &text)) {
      std::fputs("osreg: the text is not valid UTF-8\n", stderr);
      return 2;
    }
    const reg::Status s =
        reg::WriteString(root, path.c_str(), reg::View::kDefault, name.c_str(), text);
    return s ? Fail("write", s, root) : 0;
  }
  if (command == "write-dword" && argc == 5) {
    std::uint32_t value = 0;
    if (!ParseDword(argv[4], &value)) {
      std::fprintf(stderr, "osreg: not a 32-bit number: %s\n", argv[4]);
      return 2;
    }
    const reg::Status s =
        reg::WriteDword(root, path.c_str(), reg::View::kDefault, name.c_str(), value);
    return s ? Fail("write-dword", s, root) : 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that escapes Run is reported on standard error with status 1 instead of ending
  // the process uncaught.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osreg: %s\n", e.what());
    return 1;
  }
}
