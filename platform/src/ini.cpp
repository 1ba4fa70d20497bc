// INI file reader with the rules of the Windows profile functions.
#include "platform/ini.h"

#include <cstring>
#include <vector>

#include "platform/filesystem.h"
#include "platform/wide.h"

namespace platform {
namespace {

// kOther covers blank, comment and malformed lines, which every lookup skips.
struct IniLine {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string name;   // section name or key
  std::string value;  // entry value
};

bool IsIniBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsIniBlank(text[begin])) ++begin;
  while (end > begin && IsIniBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Quotes are removed only when the same quote ends the value. For example, 'abc' gives abc, while
// "abc' and a lone " stay unchanged.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Only a ';' as the first non-blank character starts a comment. Text after ']' is ignored, and a
// line without '=' is kOther. The value is trimmed before unquoting, so k = " a " keeps " a ".
IniLine ParseLine(const std::string& raw) {
  IniLine line;
  const std::string text = Trim(raw);
  if (text.empty() || text[0] == ';') return line;
  if (text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return line;
    line.kind = IniLine::kSection;
    line.name = Trim(text.substr(1, close - 1));
    return line;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return line;
  line.kind = IniLine::kEntry;
  line.name = Trim(text.substr(0, equals));
  line.value = Unquote(Trim(text.substr(equals + 1)));
  return line;
}

// A UTF-8 byte-order mark is skipped. A line ends at CR, LF or CR LF, and CR LF counts as one
// break.
std::vector<IniLine> ParseFile(const std::string& content) {
  std::vector<IniLine> lines;
  std::size_t pos = 0;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < content.size()) {
    std::size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    lines.push_back(ParseLine(content.substr(pos, end - pos)));
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() &&
        content[end + 1] == '\n') {
      ++end;
    }
    pos = end + 1;
  }
  return lines;
}

// The caller guarantees a capacity above 0. For example, "hello" with capacity 4 gives "hel" and
// returns 3.
std::size_t CopyText(const std::string& text, char* out, std::size_t capacity) {
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

// Names, each NUL-terminated, then a final NUL; cut to fit with the final double NUL kept.
// The count includes each name's NUL but not the final one.
std::size_t CopyList(const std::vector<std::string>& names, char* out, std::size_t capacity) {
  std::string joined;
  for (const std::string& name : names) {
    joined += name;
    joined.push_back('\0');
  }
  // For example, {"a","bc"} joins to "a\0bc\0" (5 bytes). With capacity 6 it fits and returns 5.
  // With capacity 5 it copies "a\0b", adds two NULs and returns 3.
  if (joined.size() + 1 <= capacity) {
    std::memcpy(out, joined.data(), joined.size());
    out[joined.size()] = '\0';
    if (joined.empty() && capacity >= 2) out[1] = '\0';
    return joined.size();
  }
  // A capacity of 1 holds only a single NUL.
  if (capacity < 2) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, joined.data(), capacity - 2);
  out[capacity - 2] = '\0';
  out[capacity - 1] = '\0';
  return capacity - 2;
}

}  // namespace

// The file is read and parsed on every call. A null section lists section names, and a null key
// lists the keys of the section. Section and key names match ignoring ASCII case, and the first
// matching key wins. A missing file gives an empty list or the default, with trailing spaces
// removed from the default.
std::size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* out, std::size_t capacity, const std::string& file) {
  if (!out || capacity == 0) return 0;
  std::string fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();

  std::string content;
  if (!ReadWholeFile(file, &content)) {
    if (!section || !key) return CopyList({}, out, capacity);
    return CopyText(fallback, out, capacity);
  }
  const std::vector<IniLine> lines = ParseFile(content);

  if (!section) {
    std::vector<std::string> names;
    for (const IniLine& line : lines) {
      if (line.kind == IniLine::kSection) names.push_back(line.name);
    }
    return CopyList(names, out, capacity);
  }

  bool inSection = false;
  bool sectionSeen = false;
  std::vector<std::string> keys;
  for (const IniLine& line : lines) {
    if (line.kind == IniLine::kSection) {
      // Once the first matching section ends, the scan stops, so later sections of the same name
      // are never consulted.
      if (sectionSeen) break;  // only the first matching section counts
      inSection = StrICmp(line.name, section) == 0;
      sectionSeen = inSection;
      continue;
    }
    if (!inSection || line.kind != IniLine::kEntry) continue;
    if (!key) {
      keys.push_back(line.name);
    } else if (StrICmp(line.name, key) == 0) {
      return CopyText(line.value, out, capacity);
    }
  }
  if (!key) return CopyList(keys, out, capacity);
  return CopyText(fallback, out, capacity);
}

// The buffer grows fourfold from 4096 until the result is shorter than the cut length, or 2^26
// units is reached. For example, a 5000-character value returns 4095 at 4096, then 5000 at 16384,
// and stops. A value exactly capacity-1 long costs one extra round.
std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* defaultValue) {
  std::string content;
  std::size_t capacity = 4096;
  // Grow until the value fits (a cut value is capacity-1 characters long).
  while (true) {
    std::vector<char> buffer(capacity);
    const std::size_t n =
        GetPrivateProfileString(section, key, defaultValue, buffer.data(), capacity, file);
    // A single value is cut at capacity-1, while a list keeps two final NULs and is cut at
    // capacity-2.
    const std::size_t cut = (section && key) ? capacity - 1 : capacity - 2;
    if (n < cut || capacity >= (std::size_t{1} << 26)) return std::string(buffer.data(), n);
    capacity *= 4;
  }
}

}  // namespace platform
