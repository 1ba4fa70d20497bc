// The file-backed registry: the hive model, its text syntax, the per-file cache and the
// locked atomic rewrite. See registry.h for the semantics callers rely on.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/shell_folders.h"
#include "platform/unique_fd.h"
#include "platform/utf.h"

namespace platform::reg {
namespace {

// ---------------------------------------------------------------------------------------
// The hive model: a tree of keys, each with values; names unique ignoring case, kept
// sorted in enumeration order (case-insensitive, then ordinal).

struct Value {
  wstring name;
  std::uint32_t type = kNone;
  std::string data;  // the stored bytes, exactly as set
};

struct Node {
  wstring name;
  std::vector<Value> values;
  std::vector<Node> children;
};

constexpr std::string_view kHeaderLine = "Windows Registry Editor Version 5.00";
constexpr std::size_t kMaxHiveFileBytes = std::size_t{256} << 20;
constexpr wstring_view kWow64Node = u"Wow6432Node";

// Names are unique ignoring case, so the case-insensitive comparison alone orders them
// (the ordinal tie-break of the enumeration order never applies inside one key).
template <class T>
auto LowerBound(std::vector<T>& items, wstring_view name) {
  return std::lower_bound(items.begin(), items.end(), name, [](const T& item, wstring_view n) {
    return WcsICmp(item.name, n) < 0;
  });
}

template <class T>
T* FindNamed(std::vector<T>& items, wstring_view name) {
  auto it = LowerBound(items, name);
  return (it != items.end() && WcsICmp(it->name, name) == 0) ? &*it : nullptr;
}

template <class T>
const T* FindNamed(const std::vector<T>& items, wstring_view name) {
  return FindNamed(const_cast<std::vector<T>&>(items), name);
}

// Returns the item with this name, inserting it (with this spelling) when missing.
template <class T>
T& FindOrInsert(std::vector<T>& items, wstring_view name, bool* inserted) {
  auto it = LowerBound(items, name);
  if (it != items.end() && WcsICmp(it->name, name) == 0) {
    *inserted = false;
    return *it;
  }
  *inserted = true;
  T item;
  item.name = wstring(name);
  return *items.insert(it, std::move(item));
}

// A name can be stored in the text syntax when it is valid UTF-16 without line breaks.
bool IsStorableName(wstring_view name) {
  if (name.find_first_of(u"\r\n") != wstring_view::npos) return false;
  std::string utf8;
  return Utf16ToUtf8(name, &utf8);
}

// Stored value bytes: a kSz is its UTF-16LE units and a terminating NUL, a kDword its four
// little-endian bytes.
std::string SzBytes(wstring_view text) {
  std::string bytes = Utf16ToLeBytes(text);
  bytes.append(2, '\0');
  return bytes;
}

std::string DwordBytes(std::uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

std::uint32_t DwordOf(std::string_view bytes) {
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  return n;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// ---------------------------------------------------------------------------------------
// Key paths

using Components = std::vector<wstring_view>;

Status SplitKeyPath(wstring_view path, Components* out) {
  out->clear();
  if (path.empty()) return kSuccess;
  if (path.back() == u'\\') path.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const wstring_view part = path.substr(start, end == wstring_view::npos ? wstring_view::npos
                                                                           : end - start);
    if (part.empty()) return kErrorBadKey;
    out->push_back(part);
    if (out->size() > kMaxKeyDepth) return kErrorBadKey;
    if (end == wstring_view::npos) return kSuccess;
    start = end + 1;
  }
}

bool IsValidRoot(Root root) { return root == kLocalMachine || root == kCurrentUser; }

// The 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE is SOFTWARE\Wow6432Node.
void ApplyView(Root root, View view, Components* parts) {
  if (view != View::k32 || root != kLocalMachine || parts->empty()) return;
  if (WcsICmp((*parts)[0], u"SOFTWARE") != 0) return;
  if (parts->size() > 1 && WcsICmp((*parts)[1], kWow64Node) == 0) return;
  parts->insert(parts->begin() + 1, kWow64Node);
}

// Resolves base + '\' + sub (either may be empty) in a view to a normalized key path.
Status ResolvePath(Root root, wstring_view base, const wchar* sub, View view, wstring* out) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  wstring full(base);
  Components parts;
  const wstring_view subView = platform::View(sub);
  if (!subView.empty()) {
    if (subView.front() == u'\\') return kErrorBadKey;
    if (!full.empty()) full += u'\\';
    full.append(subView);
  }
  if (const Status s = SplitKeyPath(full, &parts); s != kSuccess) return s;
  ApplyView(root, view, &parts);
  if (parts.size() > kMaxKeyDepth) return kErrorBadKey;
  out->clear();
  for (const wstring_view part : parts) {
    if (!out->empty()) *out += u'\\';
    out->append(part);
  }
  return kSuccess;
}

// Walks the path's components in place (no copy, no allocation).
const Node* FindNode(const Node& hive, wstring_view path) {
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const Node* node = &hive;
  std::size_t start = 0;
  std::size_t depth = 0;
  while (start < path.size() || (start == path.size() && start > 0)) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    const wstring_view part = path.substr(start, end - start);
    if (part.empty() || ++depth > kMaxKeyDepth) return nullptr;
    node = FindNamed(node->children, part);
    if (!node) return nullptr;
    if (end == path.size()) break;
    start = end + 1;
  }
  return node;
}

Node* FindNode(Node& hive, wstring_view path) {
  return const_cast<Node*>(FindNode(static_cast<const Node&>(hive), path));
}

// Calls visit(part) for each component of `path` as ResolvePath would give it (the 32-bit
// view's Wow6432Node put in after SOFTWARE), without building the path; stops early when
// visit answers false. Answers kErrorBadKey where ResolvePath would, else kSuccess.
template <class Visit>
Status WalkInView(Root root, const wchar* path, View view, Visit&& visit) {
  wstring_view rest = platform::View(path);
  if (!rest.empty() && rest.front() == u'\\') return kErrorBadKey;
  if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  std::size_t depth = 0;
  bool first = true, insertWow = false, going = true;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(u'\\'), rest.size());
    const wstring_view part = rest.substr(0, end);
    if (part.empty()) return kErrorBadKey;
    if (insertWow) {
      insertWow = false;
      if (WcsICmp(part, kWow64Node) != 0) {
        if (++depth > kMaxKeyDepth) return kErrorBadKey;
        if (going) going = visit(kWow64Node);
      }
    }
    if (++depth > kMaxKeyDepth) return kErrorBadKey;
    if (going) going = visit(part);
    if (first && view == View::k32 && root == kLocalMachine && WcsICmp(part, u"SOFTWARE") == 0) {
      insertWow = true;
    }
    first = false;
    rest = end == rest.size() ? wstring_view() : rest.substr(end + 1);
  }
  if (insertWow && going) {
    if (++depth > kMaxKeyDepth) return kErrorBadKey;
    visit(kWow64Node);
  }
  return kSuccess;
}

Status CheckPath(Root root, const wchar* path, View view) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  return WalkInView(root, path, view, [](wstring_view) { return true; });
}

// The key a path names in a view, found without building the path; null when missing.
const Node* FindInView(const Node& hive, Root root, const wchar* path, View view) {
  const Node* node = &hive;
  WalkInView(root, path, view, [&](wstring_view part) {
    node = node ? FindNamed(node->children, part) : nullptr;
    return node != nullptr;
  });
  return node;
}

// ---------------------------------------------------------------------------------------
// Operations on one hive in memory, shared by the direct calls and by batches.

Status CreateIn(Node& hive, wstring_view path, bool* changed) {
  Components parts;
  if (const Status s = SplitKeyPath(path, &parts); s != kSuccess) return s;
  // Validate every new component before anything is inserted.
  const Node* probe = &hive;
  for (const wstring_view part : parts) {
    const Node* next = probe ? FindNamed(probe->children, part) : nullptr;
    if (!next && (part.size() > kMaxKeyNameUnits || !IsStorableName(part))) {
      return kErrorInvalidParameter;
    }
    probe = next;
  }
  Node* node = &hive;
  for (const wstring_view part : parts) {
    bool inserted = false;
    node = &FindOrInsert(node->children, part, &inserted);
    *changed = *changed || inserted;
  }
  return kSuccess;
}

Status SetIn(Node& hive, const Key& key, const wchar* name, std::uint32_t type, const void* data,
             std::uint32_t size, bool* changed) {
  const wstring_view valueName = platform::View(name);
  if (size > kMaxValueBytes || (size > 0 && !data)) return kErrorInvalidParameter;
  if (valueName.size() > kMaxValueNameUnits || !IsStorableName(valueName)) {
    return kErrorInvalidParameter;
  }
  Node* node = FindNode(hive, key.path);
  if (!node) return kErrorKeyDeleted;
  std::string bytes(static_cast<const char*>(data), size);
  bool inserted = false;
  Value& value = FindOrInsert(node->values, valueName, &inserted);
  if (inserted || value.type != type || value.data != bytes) {
    value.type = type;
    value.data = std::move(bytes);
    *changed = true;
  }
  return kSuccess;
}

Status DeleteValueIn(Node& hive, const Key& key, const wchar* name, bool* changed) {
  Node* node = FindNode(hive, key.path);
  if (!node) return kErrorKeyDeleted;
  auto it = LowerBound(node->values, platform::View(name));
  if (it == node->values.end() || WcsICmp(it->name, platform::View(name)) != 0) {
    return kErrorFileNotFound;
  }
  node->values.erase(it);
  *changed = true;
  return kSuccess;
}

// Deletes parent\sub; with tree false only a key without subkeys.
Status DeleteKeyIn(Node& hive, const Key& parent, const wchar* sub, bool tree, bool* changed) {
  if (!sub || !*sub) return kErrorBadKey;
  wstring path;
  if (const Status s = ResolvePath(parent.root, parent.path, sub, View::kDefault, &path);
      s != kSuccess) {
    return s;
  }
  if (!FindNode(hive, parent.path)) return kErrorKeyDeleted;
  const std::size_t cut = path.rfind(u'\\');
  Node* owner = cut == wstring::npos ? &hive : FindNode(hive, wstring_view(path).substr(0, cut));
  const wstring_view leaf = cut == wstring::npos ? wstring_view(path) : wstring_view(path).substr(cut + 1);
  if (!owner) return kErrorFileNotFound;
  auto it = LowerBound(owner->children, leaf);
  if (it == owner->children.end() || WcsICmp(it->name, leaf) != 0) return kErrorFileNotFound;
  if (!tree && !it->children.empty()) return kErrorAccessDenied;
  owner->children.erase(it);
  *changed = true;
  return kSuccess;
}

Status QueryIn(const Node& hive, const Key& key, const wchar* name, std::uint32_t* type,
               void* data, std::uint32_t* size) {
  if (data && !size) return kErrorInvalidParameter;
  const Node* node = FindNode(hive, key.path);
  if (!node) return kErrorKeyDeleted;
  const Value* value = FindNamed(node->values, platform::View(name));
  if (!value) return kErrorFileNotFound;
  if (type) *type = value->type;
  if (size) {
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    if (data && *size < needed) {
      *size = needed;
      return kErrorMoreData;
    }
    if (data && needed > 0) std::memcpy(data, value->data.data(), needed);
    *size = needed;
  }
  return kSuccess;
}

// Copies an enumerated name into a caller's buffer with RegEnumKeyExW's rules.
Status CopyName(const wstring& name, wchar* out, std::uint32_t* units) {
  if (name.size() + 1 > *units) {
    *units = static_cast<std::uint32_t>(name.size());
    return kErrorMoreData;
  }
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = u'\0';
  *units = static_cast<std::uint32_t>(name.size());
  return kSuccess;
}

Status EnumKeyIn(const Node& hive, const Key& key, std::uint32_t index, wchar* name,
                 std::uint32_t* units) {
  if (!units || !name) return kErrorInvalidParameter;
  const Node* node = FindNode(hive, key.path);
  if (!node) return kErrorKeyDeleted;
  if (index >= node->children.size()) return kErrorNoMoreItems;
  return CopyName(node->children[index].name, name, units);
}

Status EnumValueIn(const Node& hive, const Key& key, std::uint32_t index, wchar* name,
                   std::uint32_t* units, std::uint32_t* type, std::uint32_t* dataSize) {
  if (!units || !name) return kErrorInvalidParameter;
  const Node* node = FindNode(hive, key.path);
  if (!node) return kErrorKeyDeleted;
  if (index >= node->values.size()) return kErrorNoMoreItems;
  const Value& value = node->values[index];
  if (type) *type = value.type;
  if (dataSize) *dataSize = static_cast<std::uint32_t>(value.data.size());
  return CopyName(value.name, name, units);
}

// ---------------------------------------------------------------------------------------
// Text syntax: writing

const char* RootName(Root root) {
  return root == kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// The text of a REG_SZ that can be written as "...": UTF-16 with exactly one NUL, at the end,
// and no line break.
bool PlainText(const std::string& data, std::string* utf8) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  wstring units = Utf16FromLeBytes(data);
  if (units.back() != u'\0') return false;
  units.pop_back();
  if (units.find_first_of(wstring_view(u"\0\r\n", 3)) != wstring::npos) return false;
  return Utf16ToUtf8(units, utf8);
}

void AppendHexBytes(std::string& out, const std::string& data, std::size_t lineLength) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
    lineLength += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++lineLength;
      if (lineLength >= 76) {
        out += "\\\n  ";
        lineLength = 2;
      }
    }
  }
}

void AppendValue(std::string& out, const Value& value) {
  const std::size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, Utf16ToUtf8Lenient(value.name));
  }
  out += '=';
  std::string text;
  if (value.type == kSz && PlainText(value.data, &text)) {
    AppendQuoted(out, text);
  } else if (value.type == kDword && value.data.size() == 4) {
    const std::uint32_t n = DwordOf(value.data);
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(n >> shift) & 15];
  } else {
    if (value.type == kBinary) {
      out += "hex:";
    } else {
      std::string digits;
      std::uint32_t t = value.type;
      do {
        digits.insert(digits.begin(), kHexDigits[t & 15]);
        t >>= 4;
      } while (t != 0);
      out += "hex(" + digits + "):";
    }
    AppendHexBytes(out, value.data, out.size() - lineStart);
  }
  out += '\n';
}

void AppendKey(std::string& out, const Node& node, std::string& path) {
  const std::size_t mark = path.size();
  path += '\\';
  path += Utf16ToUtf8Lenient(node.name);
  out += "\n[" + path + "]\n";
  for (const Value& value : node.values) AppendValue(out, value);
  for (const Node& child : node.children) AppendKey(out, child, path);
  path.resize(mark);
}

std::string Serialize(Root root, const Node& hive) {
  std::string out(kHeaderLine);
  out += '\n';
  std::string path = RootName(root);
  if (!hive.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const Value& value : hive.values) AppendValue(out, value);
  }
  for (const Node& child : hive.children) AppendKey(out, child, path);
  return out;
}

// ---------------------------------------------------------------------------------------
// Text syntax: reading. Accepts what the writer produces and what people write by hand:
// a UTF-8 or UTF-16LE byte-order mark, LF or CR LF, blank lines, ';' comments, blanks around
// '=', HKLM / HKCU for the root names, keys that appear only as parents of others, hex
// lists continued over several lines with a trailing '\'.

class Parser {
 public:
  Parser(Root root, std::string_view text) : root_(root), text_(text) {}

  Status Run(Node* hive, std::string* error) {
    const Status s = ParseAll();
    if (s != kSuccess) {
      if (error) *error = "line " + std::to_string(lineNo_) + ": " + error_;
      return s;
    }
    BuildTree(hive);
    return kSuccess;
  }

 private:
  // One "[...]" section of the file: its key path below the root and its values, in file
  // order. The tree is built from all sections at the end, so a file in any order loads in
  // O(n log n) (inserting into sorted vectors line by line is quadratic for reverse order).
  struct Section {
    std::vector<wstring> path;
    std::vector<Value> values;
    std::size_t line = 0;  // its place among the sections of the file
  };

  static bool NameLess(const wstring& a, const wstring& b) { return WcsICmp(a, b) < 0; }

  void BuildTree(Node* hive) {
    for (std::size_t i = 0; i < sections_.size(); ++i) sections_[i].line = i;
    std::stable_sort(sections_.begin(), sections_.end(), [](const Section& a, const Section& b) {
      return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(),
                                          b.path.end(), NameLess);
    });
    // In this order every new key sorts after its existing siblings, so keys are appended.
    // The stack holds the nodes of the previous section's path (pointers stay valid: only
    // the deepest node's children grow) and, for each, the earliest section that named it:
    // a key keeps the spelling it has first in the file.
    struct Open {
      Node* node;
      std::size_t spelledBy;
    };
    std::vector<Open> stack{{hive, 0}};
    for (Section& section : sections_) {
      std::size_t common = 0;
      while (common + 1 < stack.size() && common < section.path.size() &&
             WcsICmp(stack[common + 1].node->name, section.path[common]) == 0) {
        Open& open = stack[common + 1];
        if (section.line < open.spelledBy) {
          open.node->name = section.path[common];
          open.spelledBy = section.line;
        }
        ++common;
      }
      stack.resize(common + 1);
      for (std::size_t d = common; d < section.path.size(); ++d) {
        Node child;
        child.name = std::move(section.path[d]);
        stack.back().node->children.push_back(std::move(child));
        stack.push_back({&stack.back().node->children.back(), section.line});
      }
      std::vector<Value>& values = stack.back().node->values;
      for (Value& value : section.values) values.push_back(std::move(value));
    }
    SortValues(*hive);
  }

  // Sorts each key's values by name; of a name repeated in the file the last data holds,
  // under the spelling the name has first.
  static void SortValues(Node& node) {
    std::vector<Value>& values = node.values;
    std::stable_sort(values.begin(), values.end(),
                     [](const Value& a, const Value& b) { return NameLess(a.name, b.name); });
    std::size_t out = 0;
    for (std::size_t i = 0; i < values.size();) {
      std::size_t last = i;
      while (last + 1 < values.size() && WcsICmp(values[i].name, values[last + 1].name) == 0) ++last;
      if (last != i) {
        values[i].type = values[last].type;
        values[i].data = std::move(values[last].data);
      }
      if (out != i) values[out] = std::move(values[i]);
      ++out;
      i = last + 1;
    }
    values.resize(out);
    for (Node& child : node.children) SortValues(child);
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()))) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
  }

  bool NextLine(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNo_;
    return true;
  }

  Status Fail(std::string what) {
    error_ = std::move(what);
    return kErrorBadHive;
  }

  Status ParseAll() {
    std::string_view line;
    bool sawHeader = false;
    while (NextLine(&line)) {
      line = Trim(line);
      if (line.empty()) continue;
      if (!sawHeader) {
        if (line != kHeaderLine) return Fail("the first line is not \"" + std::string(kHeaderLine) + "\"");
        sawHeader = true;
        continue;
      }
      Status s = kSuccess;
      if (line.front() == ';') continue;
      if (line.front() == '[') {
        s = ParseSection(line);
      } else if (line.front() == '"' || line.front() == '@') {
        s = ParseValue(line);
      } else {
        s = Fail("unexpected text");
      }
      if (s != kSuccess) return s;
    }
    if (!sawHeader) {
      lineNo_ = 1;
      return Fail("the file is empty or has no header line");
    }
    return kSuccess;
  }

  bool IsOwnRootName(std::string_view name) const {
    if (root_ == kLocalMachine) {
      return StrICmp(name, "HKEY_LOCAL_MACHINE") == 0 || StrICmp(name, "HKLM") == 0;
    }
    return StrICmp(name, "HKEY_CURRENT_USER") == 0 || StrICmp(name, "HKCU") == 0;
  }

  Status ParseSection(std::string_view line) {
    if (line.back() != ']') return Fail("a section does not end with ']'");
    std::string_view body = line.substr(1, line.size() - 2);
    if (!body.empty() && body.front() == '-') return Fail("key deletions cannot be stored");
    if (!body.empty() && body.back() == '\\') body.remove_suffix(1);
    const std::size_t cut = body.find('\\');
    if (!IsOwnRootName(body.substr(0, cut))) {
      return Fail("the key is not in " + std::string(RootName(root_)));
    }
    Section section;
    if (cut != std::string_view::npos) {
      std::string_view rest = body.substr(cut + 1);
      std::size_t depth = 0;
      while (true) {
        const std::size_t end = rest.find('\\');
        const std::string_view part = rest.substr(0, end);
        wstring name;
        if (part.empty()) return Fail("empty key name");
        if (!Utf8ToUtf16(part, &name)) return Fail("invalid UTF-8");
        // The same limits as for keys created through the interface.
        if (name.size() > kMaxKeyNameUnits) return Fail("a key name is longer than 255 characters");
        if (++depth > kMaxKeyDepth) return Fail("the key path is too deep");
        section.path.push_back(std::move(name));
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
      }
    }
    sections_.push_back(std::move(section));
    return kSuccess;
  }

  // Reads a quoted text at s (s[0] == '"'), undoing \\ and \" (a backslash before any other
  // character stays as it is, which keeps hand-written paths intact).
  bool ReadQuoted(std::string_view s, std::string* out, std::size_t* consumed) {
    out->clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        *consumed = i + 1;
        return true;
      }
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
        *out += s[++i];
      } else {
        *out += c;
      }
    }
    return false;
  }

  static bool HexDigit(char c, unsigned* v) {
    if (c >= '0' && c <= '9') *v = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') *v = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') *v = unsigned(c - 'A' + 10);
    else return false;
    return true;
  }

  // 1 to 8 hex digits.
  static bool ParseHex32(std::string_view s, std::uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t n = 0;
    for (const char c : s) {
      unsigned v = 0;
      if (!HexDigit(c, &v)) return false;
      n = (n << 4) | v;
    }
    *out = n;
    return true;
  }

  static bool StartsWithI(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && StrICmp(s.substr(0, prefix.size()), prefix) == 0;
  }

  Status ParseHexList(std::string_view first, std::string* bytes) {
    std::string list(Trim(first));
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      std::string_view more;
      if (!NextLine(&more)) break;
      list += Trim(more);
    }
    std::string_view rest = list;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      const std::string_view token = Trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (token.empty() && comma == std::string_view::npos) break;  // a trailing comma
      std::uint32_t byte = 0;
      if (token.size() > 2 || !ParseHex32(token, &byte)) return Fail("invalid hex byte");
      if (bytes->size() >= kMaxValueBytes) return Fail("value data too large");
      *bytes += static_cast<char>(byte);
    }
    return kSuccess;
  }

  Status ParseValue(std::string_view line) {
    if (sections_.empty()) return Fail("a value before the first key");
    std::string nameUtf8;
    std::size_t used = 1;
    if (line.front() == '"' && !ReadQuoted(line, &nameUtf8, &used)) {
      return Fail("unterminated value name");
    }
    wstring name;
    if (!Utf8ToUtf16(nameUtf8, &name)) return Fail("invalid UTF-8");
    if (name.size() > kMaxValueNameUnits) return Fail("a value name is too long");
    std::string_view rest = Trim(line.substr(used));
    if (rest.empty() || rest.front() != '=') return Fail("'=' expected after the value name");
    rest = Trim(rest.substr(1));
    Value value;
    value.name = std::move(name);
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      if (!ReadQuoted(rest, &text, &used)) return Fail("unterminated text");
      if (!Trim(rest.substr(used)).empty()) return Fail("unexpected text after the value");
      wstring units;
      if (!Utf8ToUtf16(text, &units)) return Fail("invalid UTF-8");
      if (units.size() >= kMaxValueBytes / 2) return Fail("value data too large");
      value.type = kSz;
      value.data = SzBytes(units);
    } else if (StartsWithI(rest, "dword:")) {
      std::uint32_t n = 0;
      if (!ParseHex32(rest.substr(6), &n)) return Fail("invalid dword");
      value.type = kDword;
      value.data = DwordBytes(n);
    } else if (StartsWithI(rest, "hex:")) {
      value.type = kBinary;
      if (const Status s = ParseHexList(rest.substr(4), &value.data); s != kSuccess) return s;
    } else if (StartsWithI(rest, "hex(")) {
      const std::size_t close = rest.find("):");
      if (close == std::string_view::npos || !ParseHex32(rest.substr(4, close - 4), &value.type)) {
        return Fail("invalid hex(type)");
      }
      if (const Status s = ParseHexList(rest.substr(close + 2), &value.data); s != kSuccess) return s;
    } else if (!rest.empty() && rest.front() == '-') {
      return Fail("value deletions cannot be stored");
    } else {
      return Fail("unknown value data");
    }
    sections_.back().values.push_back(std::move(value));
    return kSuccess;
  }

  Root root_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lineNo_ = 0;
  std::string error_;
  std::vector<Section> sections_;
};

// Converts a UTF-16LE file (with its byte-order mark removed) to UTF-8.
bool Utf16LeFileToUtf8(std::string_view bytes, std::string* out) {
  return bytes.size() % 2 == 0 && Utf16ToUtf8(Utf16FromLeBytes(bytes), out);
}

Status ParseHive(Root root, std::string_view bytes, Node* hive, std::string* error) {
  std::string converted;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    if (!Utf16LeFileToUtf8(bytes.substr(2), &converted)) {
      *error = "invalid UTF-16 text";
      return kErrorBadHive;
    }
    bytes = converted;
  }
  return Parser(root, bytes).Run(hive, error);
}

// ---------------------------------------------------------------------------------------
// Files, cache and durable writes

Status FromErrno(int error, Status fallback) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorOutOfMemory;
    default:
      return fallback;
  }
}

struct FileSig {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileSig&) const = default;
};

FileSig SigOf(const struct stat& st) {
  FileSig sig;
  sig.exists = true;
  sig.dev = st.st_dev;
  sig.ino = st.st_ino;
  sig.size = st.st_size;
  sig.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return sig;
}

struct Snapshot {
  Status status = kSuccess;
  std::shared_ptr<const Node> hive;  // set when status is kSuccess
  std::string error;                 // the parser's reason for kErrorBadHive
};

// File times come from a coarse clock: a file changed again within the same tick can keep
// its size and time, and a freed inode number is soon reused. An entry loaded while its
// file's time was that recent is "racy": each use reads the file again and compares its
// bytes (a few microseconds, no parse), until a check happens late enough for any later
// change to show in the time.
constexpr std::int64_t kRacyWindowNs = 100'000'000;

struct CacheEntry {
  FileSig sig;
  Snapshot snapshot;
  bool racy = false;
  std::string bytes;  // the file's contents while racy: a re-check compares them
  // The hive's generation when the entry was last confirmed, and when that was (coarse
  // monotonic time). While the shared generation is unchanged and the confirmation is
  // recent, a read uses the entry without looking at the file at all.
  const std::atomic<std::uint64_t>* generation = nullptr;
  std::uint64_t confirmedGeneration = 0;
  std::int64_t confirmedAtNs = 0;
};

// How long an entry confirmed by an unchanged generation is trusted without a stat: the
// counter shows every write made through this layer at once; a file edited by hand is
// seen within this time.
constexpr std::int64_t kTrustWithoutStatNs = 1000000000;

std::int64_t CoarseNowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // served by the vDSO: no system call
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The generation of a hive: a 64-bit counter at the start of its lock file ("<hive>.lock"),
// mapped shared, which every writer bumps under the hive's exclusive lock after replacing
// the file. Mappings are made once per path and kept for the life of the process; a lock
// file that does not exist yet (or is too short) is looked for again at most once a second.
struct GenerationMapping {
  std::atomic<std::uint64_t>* counter = nullptr;
  bool writable = false;
  std::int64_t retryAtNs = 0;
  std::vector<void*> mapped;  // every mapping made (an older read-only one may be in use)
};

// Unmapped when the module holding this copy of the layer is unloaded (or at exit).
struct GenerationMappingTable {
  ~GenerationMappingTable() {
    for (auto& [path, mapping] : byPath) {
      for (void* p : mapping.mapped) ::munmap(p, sizeof(std::uint64_t));
    }
  }
  std::map<std::string, GenerationMapping> byPath;
};

std::map<std::string, GenerationMapping>& GenerationMappings() {
  static GenerationMappingTable table;
  return table.byPath;
}

// Maps the counter of `hivePath`: read-only for readers, writable for a writer (`writer`,
// which holds the hive's lock, so it may also grow the file to hold the counter). The
// mapping is made through a descriptor of its own: a mapping keeps its open file alive,
// and one made through the locked descriptor would keep the hive's lock held forever.
// Call with CacheMutex held.
std::atomic<std::uint64_t>* MapGeneration(const std::string& hivePath, bool writer) {
  GenerationMapping& m = GenerationMappings()[hivePath];
  if (m.counter && (m.writable || !writer)) return m.counter;
  const std::int64_t now = CoarseNowNs();
  if (!writer && now < m.retryAtNs) return m.counter;
  m.retryAtNs = now + kTrustWithoutStatNs;
  const int fd = ::open((hivePath + ".lock").c_str(),
                        (writer ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return m.counter;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size < static_cast<off_t>(sizeof(std::uint64_t))) {
    ok = writer && ::ftruncate(fd, sizeof(std::uint64_t)) == 0;
  }
  if (ok) {
    const int protection = writer ? PROT_READ | PROT_WRITE : PROT_READ;
    void* p = ::mmap(nullptr, sizeof(std::uint64_t), protection, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      // A read-only mapping made earlier stays valid: both show the same file page.
      m.mapped.push_back(p);
      m.counter = static_cast<std::atomic<std::uint64_t>*>(p);
      m.writable = writer;
    }
  }
  ::close(fd);
  return m.counter;
}

std::int64_t NowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

bool IsRacy(const FileSig& sig, std::int64_t loadedAtNs) {
  return sig.exists && loadedAtNs - sig.mtimeNs < kRacyWindowNs;
}

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> cache;
  return cache;
}

// Reads the whole hive file. A missing file reads as empty (sig->exists false). A file
// larger than any hive is kErrorBadHive with *error set.
Status ReadHiveBytes(const std::string& path, std::string* bytes, FileSig* sig,
                     std::string* error) {
  bytes->clear();
  *sig = FileSig{};
  // Non-blocking: a FIFO or device in place of the hive must not hang the reader; it is
  // refused by the regular-file check below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? kSuccess : FromErrno(errno, kErrorCantRead);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorCantRead;
  *sig = SigOf(st);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveFileBytes) {
    *error = "the file is larger than " + std::to_string(kMaxHiveFileBytes) + " bytes";
    return kErrorBadHive;
  }
  bytes->resize(static_cast<std::size_t>(st.st_size));
  const std::int64_t done = ReadAt(fd.get(), bytes->data(), bytes->size(), 0);
  if (done < 0) return FromErrno(errno, kErrorCantRead);
  bytes->resize(static_cast<std::size_t>(done));
  return kSuccess;
}

// The current contents of a hive file: from the cache while the file is unchanged, or read
// again (forceReload: always, for writers under the hive lock).
// HivePath of a root, remembered while the environment it depends on is unchanged, so a
// warm read builds no string. Call with CacheMutex held.
const std::string& RememberedHivePath(Root root) {
  struct Remembered {
    bool valid = false;
    std::string registryDir, xdgConfig, home, path;
  };
  static Remembered remembered[2];
  Remembered& r = remembered[root == kLocalMachine ? 0 : 1];
  auto same = [](const std::string& kept, const char* now) { return kept == (now ? now : ""); };
  const char* registryDir = std::getenv("OSMIRA_REGISTRY_DIR");
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (!r.valid || !same(r.registryDir, registryDir) || !same(r.xdgConfig, xdgConfig) ||
      !same(r.home, home)) {
    r.registryDir = registryDir ? registryDir : "";
    r.xdgConfig = xdgConfig ? xdgConfig : "";
    r.home = home ? home : "";
    r.path = HivePath(root);
    r.valid = true;
  }
  return r.path;
}

// `givenPath` empty: the root's own hive file.
Snapshot ReadHive(Root root, const std::string& givenPath, bool forceReload = false) {
  Snapshot snap;
  std::lock_guard lock(CacheMutex());
  const std::string& path = givenPath.empty() ? RememberedHivePath(root) : givenPath;
  if (path.empty()) {
    snap.status = kErrorCantRead;
    return snap;
  }
  auto& cache = Cache();
  auto it = cache.find(path);
  if (!forceReload && it != cache.end() && !it->second.racy && it->second.generation &&
      it->second.generation->load(std::memory_order_acquire) == it->second.confirmedGeneration &&
      CoarseNowNs() - it->second.confirmedAtNs < kTrustWithoutStatNs) {
    return it->second.snapshot;  // no write since it was confirmed: no system call
  }
  // The generation is read before the file, so a write after this point shows next time.
  const std::atomic<std::uint64_t>* generation = MapGeneration(path, /*writer=*/false);
  const std::uint64_t generationNow = generation ? generation->load(std::memory_order_acquire) : 0;
  FileSig sig;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    sig = SigOf(st);
  } else if (errno != ENOENT) {
    snap.status = FromErrno(errno, kErrorCantRead);
    return snap;
  }
  const bool known = !forceReload && it != cache.end() && it->second.sig == sig;
  auto confirm = [&](CacheEntry& entry) {
    entry.generation = generation;
    entry.confirmedGeneration = generationNow;
    entry.confirmedAtNs = CoarseNowNs();
  };
  if (known && !it->second.racy) {
    confirm(it->second);
    return it->second.snapshot;
  }

  const std::int64_t readAt = NowNs();
  std::string bytes;
  FileSig readSig;
  snap.status = ReadHiveBytes(path, &bytes, &readSig, &snap.error);
  if (snap.status != kSuccess && snap.status != kErrorBadHive) return snap;
  if (known && readSig == sig && bytes == it->second.bytes) {
    // A racy entry confirmed by the file's contents; it stops being racy once its time is old.
    if (!IsRacy(sig, readAt)) {
      it->second.racy = false;
      it->second.bytes = std::string();
    }
    confirm(it->second);
    return it->second.snapshot;
  }
  if (snap.status == kSuccess && !readSig.exists) {
    snap.hive = std::make_shared<const Node>();  // no file yet: an empty hive
  } else if (snap.status == kSuccess) {
    auto hive = std::make_shared<Node>();
    snap.status = ParseHive(root, bytes, hive.get(), &snap.error);
    if (snap.status == kSuccess) snap.hive = std::move(hive);
  }
  CacheEntry& entry = cache[path];
  entry.sig = readSig;
  entry.snapshot = snap;
  entry.racy = IsRacy(readSig, readAt);
  entry.bytes = entry.racy ? std::move(bytes) : std::string();
  confirm(entry);
  return snap;
}

// Records a hive this process has just written, with the text it wrote.
void StoreInCache(const std::string& path, std::shared_ptr<const Node> hive, std::string bytes,
                  std::uint64_t generation) {
  struct stat st {};
  std::lock_guard lock(CacheMutex());
  const std::int64_t now = NowNs();
  if (::stat(path.c_str(), &st) != 0) {
    Cache().erase(path);
    return;
  }
  CacheEntry& entry = Cache()[path];
  entry.sig = SigOf(st);
  entry.snapshot = Snapshot{kSuccess, std::move(hive), {}};
  entry.racy = IsRacy(entry.sig, now);
  entry.bytes = entry.racy ? std::move(bytes) : std::string();
  entry.generation = MapGeneration(path, /*writer=*/false);
  entry.confirmedGeneration = generation;
  entry.confirmedAtNs = CoarseNowNs();
}

std::atomic<int> gFailCountdown{0};

std::string DirName(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Creates the folder and its missing parents.
Status EnsureDir(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kSuccess : kErrorCantWrite;
  if (dir != "/" && dir != ".") {
    if (const Status s = EnsureDir(DirName(dir), 0755); s != kSuccess) return s;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return FromErrno(errno, kErrorCantWrite);
  return kSuccess;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file atomically: temporary file in the same folder, flushed, renamed over
// the old one, folder flushed. On failure the old file is untouched.
Status WriteFileDurably(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return FromErrno(errno, kErrorCantWrite);
  Status status = kSuccess;
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    status = FromErrno(errno, kErrorCantWrite);
  }
  if (::close(fd.release()) != 0 && status == kSuccess) status = FromErrno(errno, kErrorCantWrite);
  if (status == kSuccess) {
    const int countdown = gFailCountdown.load();
    if (countdown > 0 && gFailCountdown.fetch_sub(1) == 1) status = kErrorCantWrite;
  }
  if (status == kSuccess && ::rename(temp.c_str(), path.c_str()) != 0) {
    status = FromErrno(errno, kErrorCantWrite);
  }
  if (status != kSuccess) {
    ::unlink(temp.c_str());
    return status;
  }
  UniqueFd dir(::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return kSuccess;
}

mode_t HiveFileMode(Root root, const std::string& path) {
  if (root == kCurrentUser) return 0600;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
}

// An exclusive lock on "<hive>.lock", shared by every process that writes the hive.
class HiveFileLock {
 public:
  Status Acquire(const std::string& hivePath, mode_t mode) {
    fd_.reset(::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
    if (fd_.get() < 0) return FromErrno(errno, kErrorCantWrite);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return FromErrno(errno, kErrorCantWrite);
    }
    return kSuccess;
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// Serializes hive writes inside the process (flock also does between its descriptors,
// but this keeps the order simple) and detects re-entry from a batch callback.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}
thread_local bool tWriting = false;

// Applies an edit to the newest hive under the write lock and stores it durably when the
// edit succeeded and changed something.
template <class Edit>
Status Mutate(Root root, Edit&& edit) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  if (tWriting) return kErrorPossibleDeadlock;
  const std::string path = HivePath(root);
  if (path.empty()) return kErrorCantWrite;
  std::lock_guard processLock(WriteMutex());
  tWriting = true;
  struct Reset {
    ~Reset() { tWriting = false; }
  } reset;
  if (const Status s = EnsureDir(DirName(path), root == kCurrentUser ? 0700 : 0755);
      s != kSuccess) {
    return s;
  }
  const mode_t mode = HiveFileMode(root, path);
  HiveFileLock fileLock;
  if (const Status s = fileLock.Acquire(path, mode); s != kSuccess) return s;
  // Read the file again under the lock: another process may have just replaced it.
  const Snapshot current = ReadHive(root, path, /*forceReload=*/true);
  if (current.status != kSuccess) return current.status;
  auto next = std::make_shared<Node>(*current.hive);
  bool changed = false;
  if (const Status s = edit(*next, &changed); s != kSuccess || !changed) return s;
  std::string text = Serialize(root, *next);
  // A hive the reader would refuse is never written: the old one stays.
  if (text.size() > kMaxHiveFileBytes) return kErrorCantWrite;
  if (const Status s = WriteFileDurably(path, text, mode); s != kSuccess) return s;
  // Readers in every process see the new generation on their next read.
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(CacheMutex());
    if (std::atomic<std::uint64_t>* counter = MapGeneration(path, /*writer=*/true)) {
      generation = counter->fetch_add(1, std::memory_order_acq_rel) + 1;
    }
  }
  StoreInCache(path, std::move(next), std::move(text), generation);
  return kSuccess;
}

// Runs a read on the current hive of a key's root.
template <class Read>
Status WithHive(Root root, Read&& read) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  const Snapshot snap = ReadHive(root, {});
  if (snap.status != kSuccess) return snap.status;
  return read(*snap.hive);
}

Status CheckKey(const Key& key) {
  return key.valid && IsValidRoot(key.root) ? kSuccess : kErrorInvalidHandle;
}

Status OpenIn(const Node& hive, Root root, wstring path, Key* out) {
  if (!FindNode(hive, path)) return kErrorFileNotFound;
  *out = Key{root, std::move(path), true};
  return kSuccess;
}

template <class Fn>
Status Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
}

// A batch: the key operations on a private copy of the hive.
class HiveBatch final : public Batch {
 public:
  HiveBatch(Root root, Node& hive) : root_(root), hive_(hive) {}
  bool changed() const { return changed_; }

  Status OpenKey(const wchar* path, View view, Key* out) override {
    wstring resolved;
    if (const Status s = ResolvePath(root_, {}, path, view, &resolved); s != kSuccess) return s;
    return OpenIn(hive_, root_, std::move(resolved), out);
  }
  Status CreateKey(const wchar* path, View view, Key* out) override {
    wstring resolved;
    if (const Status s = ResolvePath(root_, {}, path, view, &resolved); s != kSuccess) return s;
    if (const Status s = CreateIn(hive_, resolved, &changed_); s != kSuccess) return s;
    *out = Key{root_, std::move(resolved), true};
    return kSuccess;
  }
  Status SetValue(const Key& key, const wchar* name, std::uint32_t type, const void* data,
                  std::uint32_t size) override {
    if (!Owns(key)) return kErrorInvalidHandle;
    return SetIn(hive_, key, name, type, data, size, &changed_);
  }
  Status DeleteValue(const Key& key, const wchar* name) override {
    if (!Owns(key)) return kErrorInvalidHandle;
    return DeleteValueIn(hive_, key, name, &changed_);
  }
  Status DeleteTree(const Key& parent, const wchar* subPath) override {
    if (!Owns(parent)) return kErrorInvalidHandle;
    return DeleteKeyIn(hive_, parent, subPath, true, &changed_);
  }
  Status QueryValue(const Key& key, const wchar* name, std::uint32_t* type, void* data,
                    std::uint32_t* size) override {
    if (!Owns(key)) return kErrorInvalidHandle;
    return QueryIn(hive_, key, name, type, data, size);
  }
  Status EnumKey(const Key& key, std::uint32_t index, wchar* name,
                 std::uint32_t* nameUnits) override {
    if (!Owns(key)) return kErrorInvalidHandle;
    return EnumKeyIn(hive_, key, index, name, nameUnits);
  }

 private:
  bool Owns(const Key& key) const { return key.valid && key.root == root_; }

  Root root_;
  Node& hive_;
  bool changed_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Public functions

Status OpenKey(Root root, const wchar* path, View view, Key* out) {
  if (!out) return kErrorInvalidParameter;
  return Guarded([&] {
    wstring resolved;
    if (const Status s = ResolvePath(root, {}, path, view, &resolved); s != kSuccess) return s;
    return WithHive(root, [&](const Node& hive) { return OpenIn(hive, root, resolved, out); });
  });
}

Status OpenKey(const Key& parent, const wchar* subPath, Key* out) {
  if (!out) return kErrorInvalidParameter;
  if (const Status s = CheckKey(parent); s != kSuccess) return s;
  return Guarded([&] {
    wstring resolved;
    if (const Status s = ResolvePath(parent.root, parent.path, subPath, View::kDefault, &resolved);
        s != kSuccess) {
      return s;
    }
    return WithHive(parent.root, [&](const Node& hive) {
      if (!FindNode(hive, parent.path)) return kErrorKeyDeleted;
      return OpenIn(hive, parent.root, resolved, out);
    });
  });
}

Status CreateKey(Root root, const wchar* path, View view, Key* out) {
  if (!out) return kErrorInvalidParameter;
  return Guarded([&] {
    wstring resolved;
    if (const Status s = ResolvePath(root, {}, path, view, &resolved); s != kSuccess) return s;
    const Status s = Mutate(root, [&](Node& hive, bool* changed) {
      return CreateIn(hive, resolved, changed);
    });
    if (s == kSuccess) *out = Key{root, std::move(resolved), true};
    return s;
  });
}

Status CreateKey(const Key& parent, const wchar* subPath, Key* out) {
  if (!out) return kErrorInvalidParameter;
  if (const Status s = CheckKey(parent); s != kSuccess) return s;
  return Guarded([&] {
    wstring resolved;
    if (const Status s = ResolvePath(parent.root, parent.path, subPath, View::kDefault, &resolved);
        s != kSuccess) {
      return s;
    }
    const Status s = Mutate(parent.root, [&](Node& hive, bool* changed) {
      if (!FindNode(hive, parent.path)) return kErrorKeyDeleted;
      return CreateIn(hive, resolved, changed);
    });
    if (s == kSuccess) *out = Key{parent.root, std::move(resolved), true};
    return s;
  });
}

Status QueryValue(const Key& key, const wchar* name, std::uint32_t* type, void* data,
                  std::uint32_t* size) {
  if (const Status s = CheckKey(key); s != kSuccess) return s;
  return Guarded([&] {
    return WithHive(key.root,
                    [&](const Node& hive) { return QueryIn(hive, key, name, type, data, size); });
  });
}

Status SetValue(const Key& key, const wchar* name, std::uint32_t type, const void* data,
                std::uint32_t size) {
  if (const Status s = CheckKey(key); s != kSuccess) return s;
  if (size > kMaxValueBytes || (size > 0 && !data)) return kErrorInvalidParameter;
  return Guarded([&] {
    return Mutate(key.root, [&](Node& hive, bool* changed) {
      return SetIn(hive, key, name, type, data, size, changed);
    });
  });
}

Status DeleteValue(const Key& key, const wchar* name) {
  if (const Status s = CheckKey(key); s != kSuccess) return s;
  return Guarded([&] {
    return Mutate(key.root, [&](Node& hive, bool* changed) {
      return DeleteValueIn(hive, key, name, changed);
    });
  });
}

Status EnumKey(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits) {
  if (const Status s = CheckKey(key); s != kSuccess) return s;
  return Guarded([&] {
    return WithHive(key.root,
                    [&](const Node& hive) { return EnumKeyIn(hive, key, index, name, nameUnits); });
  });
}

Status EnumValue(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits,
                 std::uint32_t* type, std::uint32_t* dataSize) {
  if (const Status s = CheckKey(key); s != kSuccess) return s;
  return Guarded([&] {
    return WithHive(key.root, [&](const Node& hive) {
      return EnumValueIn(hive, key, index, name, nameUnits, type, dataSize);
    });
  });
}

Status DeleteKey(const Key& parent, const wchar* subPath) {
  if (const Status s = CheckKey(parent); s != kSuccess) return s;
  if (!subPath || !*subPath) return kErrorBadKey;
  return Guarded([&] {
    return Mutate(parent.root, [&](Node& hive, bool* changed) {
      return DeleteKeyIn(hive, parent, subPath, false, changed);
    });
  });
}

Status DeleteTree(const Key& parent, const wchar* subPath) {
  if (const Status s = CheckKey(parent); s != kSuccess) return s;
  if (!subPath || !*subPath) return kErrorBadKey;
  return Guarded([&] {
    return Mutate(parent.root, [&](Node& hive, bool* changed) {
      return DeleteKeyIn(hive, parent, subPath, true, changed);
    });
  });
}

Status ReadString(Root root, const wchar* path, View view, const wchar* name, wstring* out) {
  if (!out) return kErrorInvalidParameter;
  return Guarded([&] {
    if (const Status s = CheckPath(root, path, view); s != kSuccess) return s;
    return WithHive(root, [&](const Node& hive) {
      const Node* node = FindInView(hive, root, path, view);
      if (!node) return kErrorFileNotFound;
      const Value* value = FindNamed(node->values, platform::View(name));
      if (!value) return kErrorFileNotFound;
      if (value->type != kSz && value->type != kExpandSz) return kErrorUnsupportedType;
      // The stored UTF-16LE units up to the first NUL, straight into the caller's string.
      const std::string& data = value->data;
      std::size_t units = 0;
      while (2 * units + 1 < data.size() && (data[2 * units] != 0 || data[2 * units + 1] != 0)) {
        ++units;
      }
      out->resize(units);
      for (std::size_t i = 0; i < units; ++i) {
        (*out)[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                          static_cast<unsigned char>(data[2 * i + 1]) << 8);
      }
      return kSuccess;
    });
  });
}

Status ReadDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t* out) {
  if (!out) return kErrorInvalidParameter;
  return Guarded([&] {
    if (const Status s = CheckPath(root, path, view); s != kSuccess) return s;
    return WithHive(root, [&](const Node& hive) {
      const Node* node = FindInView(hive, root, path, view);
      if (!node) return kErrorFileNotFound;
      const Value* value = FindNamed(node->values, platform::View(name));
      if (!value) return kErrorFileNotFound;
      if ((value->type != kDword && value->type != kBinary) || value->data.size() != 4) {
        return kErrorUnsupportedType;
      }
      *out = DwordOf(value->data);
      return kSuccess;
    });
  });
}

namespace {
Status WriteValueCreatingKey(Root root, const wchar* path, View view, const wchar* name,
                             std::uint32_t type, const std::string& bytes) {
  if (bytes.size() > kMaxValueBytes) return kErrorInvalidParameter;
  wstring resolved;
  if (const Status s = ResolvePath(root, {}, path, view, &resolved); s != kSuccess) return s;
  return Mutate(root, [&](Node& hive, bool* changed) {
    if (const Status s = CreateIn(hive, resolved, changed); s != kSuccess) return s;
    const Key key{root, resolved, true};
    return SetIn(hive, key, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                 changed);
  });
}
}  // namespace

Status WriteString(Root root, const wchar* path, View view, const wchar* name, wstring_view text) {
  return Guarded([&] { return WriteValueCreatingKey(root, path, view, name, kSz, SzBytes(text)); });
}

Status WriteDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t value) {
  return Guarded(
      [&] { return WriteValueCreatingKey(root, path, view, name, kDword, DwordBytes(value)); });
}

Status RunBatch(Root root, const std::function<Status(Batch&)>& edit) {
  if (!edit) return kErrorInvalidParameter;
  return Guarded([&] {
    return Mutate(root, [&](Node& hive, bool* changed) {
      HiveBatch batch(root, hive);
      const Status s = edit(batch);
      *changed = batch.changed();
      return s;
    });
  });
}

std::string HivePath(Root root) {
  if (!IsValidRoot(root)) return {};
  const char* file = root == kLocalMachine ? "machine.reg" : "user.reg";
  if (const char* dir = std::getenv("OSMIRA_REGISTRY_DIR"); dir && *dir) {
    std::string folder(dir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + file;
  }
  if (root == kLocalMachine) return "/etc/osmira4/machine.reg";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/osmira4/" + file;
  }
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.config/osmira4/" + file;
}

Status MarkHiveChanged(Root root) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  return Guarded([&] {
    const std::string path = HivePath(root);
    if (path.empty()) return kErrorCantWrite;
    std::lock_guard processLock(WriteMutex());
    if (const Status s = EnsureDir(DirName(path), root == kCurrentUser ? 0700 : 0755);
        s != kSuccess) {
      return s;
    }
    HiveFileLock fileLock;
    if (const Status s = fileLock.Acquire(path, HiveFileMode(root, path)); s != kSuccess) return s;
    std::lock_guard lock(CacheMutex());
    if (std::atomic<std::uint64_t>* counter = MapGeneration(path, /*writer=*/true)) {
      counter->fetch_add(1, std::memory_order_acq_rel);
    }
    Cache().erase(path);
    return kSuccess;
  });
}

Status CheckHive(Root root, std::string* detail) {
  if (!IsValidRoot(root)) return kErrorInvalidHandle;
  return Guarded([&] {
    const Snapshot snap = ReadHive(root, HivePath(root));
    if (detail) *detail = snap.error;
    return snap.status;
  });
}

Status ExportHive(Root root, std::string* text) {
  if (!text) return kErrorInvalidParameter;
  return Guarded([&] {
    return WithHive(root, [&](const Node& hive) {
      *text = Serialize(root, hive);
      return kSuccess;
    });
  });
}

void FailNthWriteForTesting(int n) { gFailCountdown.store(n > 0 ? n : 0); }

void ResetCacheForTesting() {
  std::lock_guard lock(CacheMutex());
  Cache().clear();
}

}  // namespace platform::reg
