#include "dbm/definition_text.h"

#include "platform/filesystem.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

void UnscrambleDefinitionBytes(std::string* bytes) {
  for (char& c : *bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > kDefinitionScrambleLimit) c = static_cast<char>(byte ^ kDefinitionScrambleMask);
  }
}

std::vector<wstring> SplitDefinitionLines(const wstring& text) {
  std::vector<wstring> lines;
  wstring rest = text;
  for (;;) {
    auto [line, tail] = SplitAtFirst(rest.c_str(), u'\n');
    if (line.empty()) break;
    lines.push_back(std::move(line));
    rest = std::move(tail);
  }
  return lines;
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
  return ToUpperString(TrimBlanks(line).c_str()) == header;
}

void AddDefinitionKeyLine(const wstring& line, DefinitionKeyMap* keys) {
  if (line.find(u'=') == wstring::npos) return;
  auto [rawKey, rawValue] = SplitAtFirst(line.c_str(), u'=');
  wstring key = ToUpperString(TrimAndUnquote(rawKey).c_str());
  wstring value = TrimAndUnquote(rawValue);
  if (key.empty() || value.empty()) return;
  keys->emplace(std::move(key), std::move(value));
}

bool ReadTextFileLines(const wchar* path, bool scrambled, std::vector<wstring>* lines) {
  lines->clear();
  if (path == nullptr) return false;
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ToNative(path), &bytes)) return false;
  // The text ends at its first NUL byte, as a NUL-terminated buffer would.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  if (scrambled) UnscrambleDefinitionBytes(&bytes);
  *lines = SplitDefinitionLines(AnsiToWide(bytes.c_str()));
  return true;
}

bool ReadDefinitionText(const wchar* path, DefinitionText* out) {
  out->keys.clear();
  if (!ReadTextFileLines(path, true, &out->lines)) return false;
  for (const wstring& line : out->lines) AddDefinitionKeyLine(line, &out->keys);
  return true;
}

}  // namespace Osmira4
