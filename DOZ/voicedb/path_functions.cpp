/*
 * Path helpers: extension lookup and replacement, directory checks and natural-order listing,
 * absolute paths, expansion of '$NAME' and '~' components, case-insensitive wildcard matching and
 * recursive deletion. The matcher parses a pattern once into literal, '?', bracket-set, '*' and
 * brace-group elements. It then advances a set of reachable text positions through them instead of
 * backtracking. RemoveDirectoryTree walks each level through ListDirectoryEntries, which builds on
 * ScanDirectory.
 */
#include "voicedb/path_functions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voicedb/engine_strings.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAbsolute(const char* p) {
  // A leading '/', '\' or '|', or ':' as second character as in "C:", counts as absolute.
  return p[0] == '/' || p[0] == '\\' || p[0] == '|' || (p[0] != '\0' && p[1] == ':');
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

const char* FindPathExtension(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
  // A separator forgets an earlier dot, so only a dot in the last component counts. "dir/x.tar.gz"
  // gives ".gz", while "a.b/c" gives a pointer to the terminating NUL.
  for (; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) dot = nullptr;
    else if (*p == '.') dot = p;
  }
  return dot != nullptr ? dot : p;
}

char* FindPathExtension(char* path) {
  return const_cast<char*>(FindPathExtension(static_cast<const char*>(path)));
}

std::string& ReplacePathExtension(std::string& path, const char* extension) {
  // Cuts at the extension, or at the end when there is none, then appends the new one. "a/b.wav"
  // with ".lab" becomes "a/b.lab", and a null extension only strips.
  std::size_t at = static_cast<std::size_t>(FindPathExtension(path.c_str()) - path.c_str());
  path.resize(at);
  if (extension != nullptr) path += extension;
  return path;
}

int IsDirectoryPath(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  struct stat st;
  return (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

int ListDirectoryEntries(const char* directory, std::vector<std::string>& names) {
  ScanDirectory(directory, names, nullptr, nullptr);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareNaturalOrder(a.c_str(), b.c_str()) < 0;
  });
  return static_cast<int>(names.size());
}

int CompareNaturalOrder(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  std::size_t i = 0, j = 0;
  for (;;) {
    // Outside digit runs, characters compare case-insensitively as unsigned bytes. The shorter
    // string sorts first because its NUL is smallest.
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      char ca = LowerAscii(a[i]);
      char cb = LowerAscii(b[j]);
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
      if (ca == '\0') return 0;
      ++i;
      ++j;
      continue;
    }
    while (a[i] == '0') ++i;
    while (b[j] == '0') ++j;
    while (IsDigit(a[i]) && a[i] == b[j]) {
      ++i;
      ++j;
    }
    int difference = 0;
    if (IsDigit(a[i]) && IsDigit(b[j])) difference = a[i] < b[j] ? -1 : 1;
    std::size_t restA = 0, restB = 0;
    while (IsDigit(a[i + restA])) ++restA;
    while (IsDigit(b[j + restB])) ++restB;
    if (restA != restB) return restA < restB ? -1 : 1;
    if (difference != 0) return difference;
    i += restA;
    j += restB;
  }
}

int MakeAbsolutePath(std::string& out, const char* path) {
  if (path == nullptr) return 0;
  if (IsAbsolute(path)) {
    out = path;
    return 0;
  }
  std::string base;
  const char* pwd = std::getenv("PWD");
  // PWD is used when set and at most 256 characters long; otherwise getcwd supplies the base.
  if (pwd != nullptr && *pwd != '\0' && std::strlen(pwd) <= 256) {
    base = pwd;
  } else {
    char buffer[4096];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) return 0;
    base = buffer;
  }
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() == '/') base.pop_back();
  const char* rest = path;
  // Leading "./" segments are dropped, and each leading "../" removes the base's last component.
  // Base "/home/u/proj" with "../data/x" gives "/home/u/data/x". Dot segments later in the path
  // stay.
  for (;;) {
    if (rest[0] == '.' && IsPathSeparator(rest[1])) {
      rest += 2;
    } else if (rest[0] == '.' && rest[1] == '.' && IsPathSeparator(rest[2])) {
      rest += 3;
      std::size_t slash = base.rfind('/');
      if (slash == std::string::npos) base.clear();
      else base.resize(slash);
    } else {
      break;
    }
  }
  out = base + "/" + rest;
  // Returns 1 only when a base was joined. A null path, an absolute path (copied unchanged) or a
  // getcwd failure returns 0.
  return 1;
}

int ExpandPathVariables(std::string& out, const char* path) {
  out.clear();
  if (path == nullptr) return 0;
  int count = 0;
  const char* p = path;
  while (true) {
    const char* end = p;
    while (*end != '\0' && !IsPathSeparator(*end)) ++end;
    std::string component(p, end);
    const char* value = nullptr;
    // Each component between separators is examined alone, and an unset variable leaves it as
    // written. An absolute value discards what was built so far, so "x/$HOME/y" with HOME
    // "/home/u" gives "/home/u/y".
    if (component.size() > 1 && component[0] == '$') {
      value = std::getenv(component.c_str() + 1);
    } else if (component == "~") {
      value = std::getenv("HOME");
    }
    if (value != nullptr) {
      ++count;
      if (IsAbsolute(value)) out = value;
      else out += value;
    } else {
      out += component;
    }
    if (*end == '\0') break;
    // Every separator is written as '/'. The count includes substitutions and also each '\'
    // separator.
    if (*end == '\\') ++count;
    out += '/';
    p = end + 1;
  }
  return count;
}

namespace {

// Matches one bracket set at `pattern` (just after '['). Returns the position after the
// closing ']' and sets `matched`; null when the set is not closed.
const char* MatchSet(const char* pattern, char c, bool* matched) {
  const char* p = pattern;
  bool negate = false;
  // After an optional '!' or '^', a ']' in first position is a member rather than the end.
  if (*p == '!' || *p == '^') {
    negate = true;
    ++p;
  }
  bool hit = false;
  bool first = true;
  char lc = LowerAscii(c), uc = UpperAscii(c);
  while (*p != '\0' && (*p != ']' || first)) {
    first = false;
    char lo = *p;
    if (lo == '\\' && p[1] != '\0') lo = *++p;
    ++p;
    char hi = lo;
    if (*p == '-' && p[1] != '\0' && p[1] != ']') {
      hi = p[1];
      p += 2;
      if (hi == '\\' && *p != '\0') hi = *p++;
    }
    auto in = [lo, hi](char x) {
      return static_cast<unsigned char>(x) >= static_cast<unsigned char>(lo) &&
             static_cast<unsigned char>(x) <= static_cast<unsigned char>(hi);
    };
    // Testing the character and both its ASCII cases makes sets case-insensitive, so "[a-c]"
    // accepts 'B'.
    if (in(c) || in(lc) || in(uc)) hit = true;
  }
  if (*p != ']') return nullptr;
  *matched = hit != negate;
  return p + 1;
}

// Position of the '}' closing the group that opens at `open`, or null.
const char* FindGroupEnd(const char* open) {
  int depth = 0;
  for (const char* p = open; *p != '\0'; ++p) {
    if (*p == '\\' && p[1] != '\0') {
      ++p;
    } else if (*p == '{') {
      ++depth;
    } else if (*p == '}') {
      if (--depth == 0) return p;
    }
  }
  return nullptr;
}

// A pattern parsed into elements. Matching runs over sets of text positions (which
// positions an element can end at, given where it may start), so its work is bounded by
// the pattern's length times the text's length whatever the pattern: no backtracking.
struct PatternElement;
using PatternSequence = std::vector<PatternElement>;

struct PatternElement {
  enum Kind { kLiteral, kAny, kSet, kStar, kGroup } kind = kLiteral;
  char literal = 0;
  const char* set = nullptr;  // just after the '[' of a closed set
  std::vector<PatternSequence> alternatives;
};

// Parses [p, end) into a sequence.
PatternSequence ParsePattern(const char* p, const char* end) {
  PatternSequence out;
  while (p < end) {
    PatternElement e;
    const char c = *p;
    if (c == '*') {
      while (p < end && *p == '*') ++p;
      e.kind = PatternElement::kStar;
      out.push_back(std::move(e));
      continue;
    }
    if (c == '{') {
      const char* close = FindGroupEnd(p);
      if (close != nullptr && close < end) {
        e.kind = PatternElement::kGroup;
        const char* start = p + 1;
        int depth = 0;
        // Alternatives split at ',' or '|' only outside nested braces, and each is parsed
        // recursively. "{wav,{aif,aiff}}" has two alternatives, the second itself a group.
        for (const char* q = start; q <= close; ++q) {
          bool split = false;
          if (q == close) {
            split = true;
          } else if (*q == '\\' && q[1] != '\0') {
            ++q;
          } else if (*q == '{') {
            ++depth;
          } else if (*q == '}') {
            --depth;
          } else if ((*q == ',' || *q == '|') && depth == 0) {
            split = true;
          }
          if (split) {
            e.alternatives.push_back(ParsePattern(start, q));
            start = q + 1;
          }
        }
        out.push_back(std::move(e));
        p = close + 1;
        continue;
      }
    }
    if (c == '?') {
      e.kind = PatternElement::kAny;
      out.push_back(std::move(e));
      ++p;
      continue;
    }
    if (c == '[') {
      bool unused = false;
      // MatchSet runs on a dummy character only to find where the set closes. A set closing beyond
      // `end` is not taken as a set.
      const char* after = MatchSet(p + 1, 'a', &unused);
      if (after != nullptr && after <= end) {
        e.kind = PatternElement::kSet;
        e.set = p + 1;
        out.push_back(std::move(e));
        p = after;
        continue;
      }
      // An unclosed '[' is an ordinary character.
    }
    // A '\' makes the next character literal; an unclosed '{' or '[' also lands here as a literal.
    if (c == '\\' && p + 1 < end) ++p;
    e.literal = *p++;
    out.push_back(std::move(e));
  }
  return out;
}

using Positions = std::vector<char>;  // positions[i]: the match can stand before text[i]

Positions Advance(const PatternSequence& sequence, const std::string& text, Positions at) {
  const std::size_t n = text.size();
  for (const PatternElement& e : sequence) {
    Positions next(n + 1, 0);
    bool any = false;
    switch (e.kind) {
      case PatternElement::kStar: {
        // A star reaches every position from the first reachable one to the end, covering zero or
        // more characters at once.
        std::size_t first = 0;
        while (first <= n && !at[first]) ++first;
        for (std::size_t i = first; i <= n; ++i) next[i] = 1;
        any = first <= n;
        break;
      }
      case PatternElement::kGroup:
        // A group's result is the union of the positions its alternatives reach from the same
        // starting set.
        for (const PatternSequence& alternative : e.alternatives) {
          const Positions reached = Advance(alternative, text, at);
          for (std::size_t i = 0; i <= n; ++i) {
            if (reached[i]) next[i] = 1, any = true;
          }
        }
        break;
      default:
        for (std::size_t i = 0; i < n; ++i) {
          if (!at[i]) continue;
          bool ok = false;
          if (e.kind == PatternElement::kAny) {
            ok = true;
          } else if (e.kind == PatternElement::kSet) {
            MatchSet(e.set, text[i], &ok);
          } else {
            ok = LowerAscii(e.literal) == LowerAscii(text[i]);
          }
          if (ok) next[i + 1] = 1, any = true;
        }
        break;
    }
    at = std::move(next);
    // Once nothing is reachable, later elements cannot change that, so the all-zero set is
    // returned.
    if (!any) break;
  }
  return at;
}

}  // namespace

int WildcardMatch(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const std::string subject(text);
  const PatternSequence parsed = ParsePattern(pattern, pattern + std::strlen(pattern));
  Positions start(subject.size() + 1, 0);
  start[0] = 1;
  // The match must consume the whole text, so only the final position counts: "Take01.WAV" matches
  // "take*.wav".
  return Advance(parsed, subject, std::move(start))[subject.size()] ? 1 : 0;
}

bool RemoveDirectoryTree(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::string folder = path;
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  std::vector<std::string> names;
  ListDirectoryEntries((folder + "/").c_str(), names);
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    std::string entry = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is removed as a file rather than
    // descended into. Entries that cannot be examined are skipped.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) RemoveDirectoryTree(entry.c_str());
    else std::remove(entry.c_str());
  }
  // The result reflects only the final rmdir; any entry left behind makes it fail.
  return ::rmdir(folder.c_str()) == 0;
}
