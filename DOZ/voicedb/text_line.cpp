/*
 * Comment-stripped line reading over a CTextReader, number extraction from a given position, and
 * lookup of a double-quoted value by key. These helpers hold no state. Callers pass a position
 * back into ParseNumberAt to walk a line number by number.
 */
#include "voicedb/text_line.h"

#include <charconv>
#include <cstring>

#include "voicedb/text_reader.h"

bool ReadTextLine(CTextReader& reader, std::string& line) {
  if (!reader.ReadLine(line)) return false;
  std::size_t hash = line.find('#');
  if (hash == std::string::npos) return true;
  // The loop stops at 1, so "  # x" trims only from 2 down to 1 and becomes " ".
  std::size_t end = hash;
  while (end > 1 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  line.resize(end);
  return true;
}

// For "a -1.5 b" from 0, the run is "1.5" at 3..5, the '-' at 2 joins it, the value is -1.5 and
// the answer is 6.
std::size_t ParseNumberAt(const std::string& text, std::size_t start, double& value) {
  static const char kNumberCharacters[] = "1234567890.";
  if (start >= text.size()) return kNoTextPosition;
  std::size_t first = text.find_first_of(kNumberCharacters, start);
  if (first == std::string::npos) return kNoTextPosition;
  std::size_t end = text.find_first_not_of(kNumberCharacters, first);
  std::size_t runEnd = end == std::string::npos ? text.size() : end;
  std::size_t begin = first;
  // The '-' only counts when it lies at or after start.
  if (begin > start && text[begin - 1] == '-') --begin;  // a sign right before the digits
  const char* p = text.data() + begin;
  const char* last = text.data() + runEnd;
  value = 0.0;
  double parsed = 0.0;
  // Fixed format takes no exponent. A lone "." fails and leaves 0.0, and "1.2.3" stops after
  // "1.2".
  auto result = std::from_chars(p, last, parsed, std::chars_format::fixed);
  if (result.ec == std::errc()) value = parsed;
  // A following call starting at this position answers kNoTextPosition.
  return end == std::string::npos ? text.size() + 1 : end;
}

bool ReadQuotedAttribute(const std::string& line, const char* key, std::string& value) {
  if (key == nullptr || *key == '\0') return false;
  std::size_t keyLength = std::strlen(key);
  std::size_t from = 0;
  while (true) {
    std::size_t at = line.find(key, from);
    if (at == std::string::npos) return false;
    bool startOk = at == 0 || line[at - 1] == '\t' || line[at - 1] == ' ' || line[at - 1] == '(' ||
                   line[at - 1] == ',';
    std::size_t after = at + keyLength;
    bool endOk = after == line.size() || line[after] == '\t' || line[after] == ' ' || line[after] == '=';
    if (startOk && endOk) {
      // The first two quotes after the key give the value, so `name="a"` yields a.
      std::size_t open = line.find('"', at);
      if (open == std::string::npos) return false;
      std::size_t close = line.find('"', open + 1);
      if (close == std::string::npos) return false;
      value.assign(line, open + 1, close - open - 1);
      return true;
    }
    // A match inside a longer word, as "xname", is skipped by searching again one place further
    // on.
    from = at + 1;
  }
}
