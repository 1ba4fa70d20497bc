/*
 * Turns a loose path into a directory search and collects the names it finds, and also supplies
 * two wide-string helpers. ScanDirectory rewrites the path into a folder plus a last component.
 * When that component has '*' or '?', it lists the folder through the platform; otherwise it
 * checks the single entry with stat. It then filters the names and, when asked, sorts them.
 */
#include "voicedb/engine_strings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/filesystem.h"

int ScanDirectory(const char* path, std::vector<std::string>& names, ScanFilter filter,
                  ScanCompare compare) {
  names.clear();
  std::string search = path ? path : "";
  std::replace(search.begin(), search.end(), '\\', '/');
  if (search.empty() || search == ".") {
    search = "./*";
  } else if (search.back() == '/') {
    search += '*';
  } else if (search.size() >= 2 && search.compare(search.size() - 2, 2, "/.") == 0) {
    search.back() = '*';
  }

  std::size_t slash = search.rfind('/');
  std::string folder = slash == std::string::npos ? "." : search.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? search : search.substr(slash + 1);

  std::vector<std::string> found;
  if (last.find_first_of("*?") != std::string::npos) {
    // The platform lists in its fixed order (case-insensitive, then ordinal), "." and ".."
    // included, matching '*' and '?' as the system search does.
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, &entries, last.c_str())) return 0;
    for (platform::DirEntry& entry : entries) found.push_back(std::move(entry.name));
  } else {
    struct stat st;
    // A path without wildcards yields at most one name, its last component, and only when stat on
    // the full path succeeds.
    if (last.empty() || ::stat(search.c_str(), &st) != 0) return 0;
    found.push_back(last);
  }

  for (std::string& name : found) {
    if (filter != nullptr && filter(name.c_str()) == 0) continue;
    names.push_back(std::move(name));
  }
  if (compare != nullptr) {
    // stable_sort keeps the platform order among names the comparison calls equal.
    std::stable_sort(names.begin(), names.end(), [compare](const std::string& a, const std::string& b) {
      return compare(a.c_str(), b.c_str()) < 0;
    });
  }
  return static_cast<int>(names.size());
}

platform::wstring ReplaceAll(const platform::wchar* text, const platform::wchar* find,
                             const platform::wchar* replacement) {
  if (text == nullptr || find == nullptr || replacement == nullptr) return {};
  platform::wstring_view source = platform::wstring_view(text);
  platform::wstring_view pattern = platform::wstring_view(find);
  platform::wstring_view with = platform::wstring_view(replacement);
  if (pattern.empty()) return platform::wstring(source);
  platform::wstring out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = source.find(pattern, from);
    if (at == platform::wstring_view::npos) break;
    out.append(source.substr(from, at - from));
    out.append(with);
    // Resuming after the whole match keeps occurrences non-overlapping: replacing "aa" with "b" in
    // "aaa" gives "ba".
    from = at + pattern.size();
  }
  out.append(source.substr(from));
  return out;
}

int HasControlCharacter(const platform::wchar* text) {
  if (text == nullptr) return 0;
  for (const platform::wchar* p = text; *p != 0; ++p) {
    if (*p < 32) return 1;
  }
  return 0;
}
