/*
 * Reads definition text files. The file is read whole up to a size limit, cut at its first NUL,
 * optionally unscrambled byte by byte, converted from ANSI to wide text and split into lines.
 * ReadDefinitionText then collects KEY=VALUE lines into a map with upper-cased keys. Further
 * helpers match section headers and check that a relative name stays inside its folder.
 */
#include "dbm/definition_text.h"

#include "platform/filesystem.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

void UnscrambleDefinitionBytes(std::string* bytes) {
  for (char& c : *bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes at or below kDefinitionScrambleLimit pass through unchanged; only higher bytes are
    // XORed with the mask.
    if (byte > kDefinitionScrambleLimit) c = static_cast<char>(byte ^ kDefinitionScrambleMask);
  }
}

std::vector<wstring> SplitDefinitionLines(const wstring& text) {
  // One pass over the text: the text ends at its first NUL, and an empty line ends it too.
  std::vector<wstring> lines;
  const platform::wstring_view s = platform::View(text.c_str());
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find(u'\n', start);
    if (end == platform::wstring_view::npos) end = s.size();
    // An empty line stops the split: "A\n\nB" gives only "A", and a trailing '\n' ends the loop
    // because start reaches the size.
    if (end == start) break;
    lines.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsNameInsideFolder(const wstring& name) {
  if (name.empty() || name.front() == u'/' || name.front() == u'\\') return false;
  std::size_t start = 0;
  // Using <= lets a trailing separator produce an empty last part, which is rejected: "a/" splits
  // into "a" and "", so it fails, while "a/b" passes.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"/\\", start);
    if (end == wstring::npos) end = name.size();
    const platform::wstring_view part(name.data() + start, end - start);
    // Empty parts, "..", and any ':' (as in a drive prefix) make the name leave or escape the
    // folder.
    if (part.empty() || part == u".." || part.find(u':') != platform::wstring_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

wstring TrimBlanks(const wstring& text) { return TrimLeft(TrimRight(text.c_str()).c_str()); }

wstring TrimAndUnquote(const wstring& text) {
  return ReplaceChar(TrimBlanks(text).c_str(), u'"', 0);
}

bool StartsSection(const wstring& line) {
  const wstring trimmed = TrimLeft(line.c_str());
  return !trimmed.empty() && trimmed[0] == u'[';
}

bool IsSectionHeader(const wstring& line, const wstring& header) {
  // Only the line is upper-cased, so the header must be given in upper case.
  return ToUpperString(TrimBlanks(line).c_str()) == header;
}

void AddDefinitionKeyLine(const wstring& line, DefinitionKeyMap* keys) {
  if (line.find(u'=') == wstring::npos) return;
  // Split at the first '=', so a value may itself contain '='.
  auto [rawKey, rawValue] = SplitAtFirst(line.c_str(), u'=');
  wstring key = ToUpperString(TrimAndUnquote(rawKey).c_str());
  wstring value = TrimAndUnquote(rawValue);
  if (key.empty() || value.empty()) return;
  // emplace keeps the first value when a key repeats.
  keys->emplace(std::move(key), std::move(value));
}

bool ReadTextFileLines(const wchar* path, bool scrambled, std::vector<wstring>* lines) {
  lines->clear();
  if (path == nullptr) return false;
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ToNative(path), &bytes, kMaxDefinitionFileBytes)) {
    return false;
  }
  // The text ends at its first NUL byte, as a NUL-terminated buffer would.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  if (scrambled) UnscrambleDefinitionBytes(&bytes);
  *lines = SplitDefinitionLines(AnsiToWide(bytes.c_str()));
  return true;
}

bool ReadDefinitionText(const wchar* path, DefinitionText* out) {
  out->keys.clear();
  // The raw lines are kept alongside the key map, so callers can also scan sections.
  if (!ReadTextFileLines(path, true, &out->lines)) return false;
  for (const wstring& line : out->lines) AddDefinitionKeyLine(line, &out->keys);
  return true;
}

}  // namespace Osmira4
