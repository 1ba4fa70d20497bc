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
  return p[0] == '/' || p[0] == '\\' || p[0] == '|' || (p[0] != '\0' && p[1] == ':');
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

const char* FindPathExtension(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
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

int MatchFrom(const char* text, const char* pattern, long& budget);

int MatchAlternatives(const char* text, const char* open, const char* close, long& budget) {
  const char* start = open + 1;
  int depth = 0;
  for (const char* p = start; p <= close; ++p) {
    bool split = false;
    if (p == close) {
      split = true;
    } else if (*p == '\\' && p[1] != '\0') {
      ++p;
    } else if (*p == '{') {
      ++depth;
    } else if (*p == '}') {
      --depth;
    } else if ((*p == ',' || *p == '|') && depth == 0) {
      split = true;
    }
    if (split) {
      std::string candidate(start, p);
      candidate += close + 1;
      if (MatchFrom(text, candidate.c_str(), budget)) return 1;
      start = p + 1;
    }
  }
  return 0;
}

int MatchFrom(const char* text, const char* pattern, long& budget) {
  if (--budget < 0) return 0;
  while (*pattern != '\0') {
    char pc = *pattern;
    if (pc == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return 1;
      for (const char* t = text;; ++t) {
        if (MatchFrom(t, pattern, budget)) return 1;
        if (budget < 0) return 0;
        if (*t == '\0') return 0;
      }
    }
    if (pc == '{') {
      const char* close = FindGroupEnd(pattern);
      if (close != nullptr) return MatchAlternatives(text, pattern, close, budget);
    }
    if (*text == '\0') return 0;
    if (pc == '?') {
      ++pattern;
      ++text;
      continue;
    }
    if (pc == '[') {
      bool matched = false;
      const char* after = MatchSet(pattern + 1, *text, &matched);
      if (after != nullptr) {
        if (!matched) return 0;
        pattern = after;
        ++text;
        continue;
      }
      // An unclosed '[' is an ordinary character.
    }
    if (pc == '\\' && pattern[1] != '\0') pc = *++pattern;
    if (LowerAscii(pc) != LowerAscii(*text)) return 0;
    ++pattern;
    ++text;
  }
  return *text == '\0' ? 1 : 0;
}

}  // namespace

int WildcardMatch(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  // The budget bounds the work on hostile patterns ("*a*a*a..." against long texts).
  long budget = 1000000;
  return MatchFrom(text, pattern, budget);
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
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) RemoveDirectoryTree(entry.c_str());
    else std::remove(entry.c_str());
  }
  return ::rmdir(folder.c_str()) == 0;
}
