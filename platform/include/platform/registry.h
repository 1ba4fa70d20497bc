// A small registry of our own, stored as text files in the syntax of a registry export.
//
// Two hives: HKEY_LOCAL_MACHINE (root 0) in "machine.reg" and HKEY_CURRENT_USER (root 1)
// in "user.reg". Their folder is $OSMIRA_REGISTRY_DIR when set; otherwise the machine hive
// is /etc/osmira4/machine.reg and the user hive ${XDG_CONFIG_HOME:-~/.config}/osmira4/user.reg.
//
// Semantics follow the Win32 registry functions the runtime was written against:
// - key and value names are case-insensitive and case-preserving;
// - subkeys and values enumerate in case-insensitive order of their names (then ordinal);
// - values have a type and a byte size; text sizes count the terminating NUL in UTF-16 units;
// - results are Win32 error codes (0 success, 2 not found, 234 more data, 259 no more items...);
// - under SOFTWARE, the 32-bit view of a key is the same path under SOFTWARE\Wow6432Node.
//
// Storage: each hive is parsed once and cached; it is re-read only when its file changes
// (size, modification time or inode). Each change rewrites the whole hive atomically
// (temporary file, fsync, rename) while holding an exclusive lock on "<hive>.lock", after
// re-reading the file under that lock, so concurrent writers in several processes lose
// nothing. A hive that cannot be parsed is reported (kErrorBadHive) and never overwritten.
//
// Thread safety: every function may be called from any thread; the cache has its own lock.
// Key handles are plain values (root, view and path); they hold no file open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/wide.h"

namespace platform::reg {

using Status = std::int32_t;  // a Win32 error code
inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorFileNotFound = 2;
inline constexpr Status kErrorAccessDenied = 5;
inline constexpr Status kErrorInvalidHandle = 6;
inline constexpr Status kErrorOutOfMemory = 14;
inline constexpr Status kErrorInvalidParameter = 87;
inline constexpr Status kErrorMoreData = 234;
inline constexpr Status kErrorNoMoreItems = 259;
inline constexpr Status kErrorBadKey = 1010;
inline constexpr Status kErrorCantRead = 1012;
inline constexpr Status kErrorCantWrite = 1013;
inline constexpr Status kErrorBadHive = 1009;  // ERROR_BADDB: the hive file cannot be parsed

enum Root : std::int32_t { kLocalMachine = 0, kCurrentUser = 1 };

// Registry views (KEY_WOW64_32KEY / KEY_WOW64_64KEY); kDefault is the process's own (64-bit).
enum class View { kDefault, k32, k64 };

// Value types, numbered as on Windows.
enum Type : std::uint32_t {
  kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7, kQword = 11,
};

inline constexpr std::size_t kMaxKeyNameUnits = 255;  // one path component

// An open key: a root plus the key's resolved path (view already applied).
struct Key {
  Root root = kLocalMachine;
  wstring path;  // components separated by '\', no leading or trailing separator
  bool valid = false;
};

// Opens an existing key (path relative to the root; empty path = the root itself).
Status OpenKey(Root root, const wchar* path, View view, Key* out);
Status OpenKey(const Key& parent, const wchar* subPath, Key* out);
// Creates the key and every missing parent; opens it when it already exists.
Status CreateKey(Root root, const wchar* path, View view, Key* out);
Status CreateKey(const Key& parent, const wchar* subPath, Key* out);

// Like RegQueryValueExW: *size is the capacity of data in bytes on entry and the value's
// size on return. data may be null to ask for the size only. A capacity that is too small
// gives kErrorMoreData with *size set to the needed size. type may be null. name null or
// empty means the unnamed (default) value.
Status QueryValue(const Key& key, const wchar* name, std::uint32_t* type, void* data,
                  std::uint32_t* size);
// Like RegSetValueExW: stores size bytes of data with the given type.
Status SetValue(const Key& key, const wchar* name, std::uint32_t type, const void* data,
                std::uint32_t size);
Status DeleteValue(const Key& key, const wchar* name);

// Like RegEnumKeyExW: *nameUnits is the buffer capacity in units (including the NUL) on
// entry and the name's length (without NUL) on return; kErrorMoreData when it does not fit;
// kErrorNoMoreItems past the end.
Status EnumKey(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits);
// Like RegEnumValueW for the name only.
Status EnumValue(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits,
                 std::uint32_t* type, std::uint32_t* dataSize);

// Like RegDeleteKeyW: deletes the subkey, which must have no subkeys of its own
// (kErrorAccessDenied otherwise). An empty subPath is kErrorBadKey.
Status DeleteKey(const Key& parent, const wchar* subPath);
// Deletes the subkey with all its subkeys and values.
Status DeleteTree(const Key& parent, const wchar* subPath);

// Convenience wrappers over the functions above.
Status ReadString(Root root, const wchar* path, View view, const wchar* name, wstring* out);
Status ReadDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t* out);
Status WriteString(Root root, const wchar* path, View view, const wchar* name, wstring_view text);
Status WriteDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t value);

// A batch of changes to one hive made under one lock and written with one durable
// rewrite. The callback receives a private copy of the hive through the same key API
// (keys opened inside the batch refer to that copy); returning non-zero, or any failure
// of the final write, leaves the stored hive unchanged and is the batch's result.
class Batch;
Status RunBatch(Root root, const std::function<Status(Batch&)>& edit);

class Batch {
 public:
  virtual ~Batch() = default;
  virtual Status OpenKey(const wchar* path, View view, Key* out) = 0;
  virtual Status CreateKey(const wchar* path, View view, Key* out) = 0;
  virtual Status SetValue(const Key& key, const wchar* name, std::uint32_t type, const void* data,
                          std::uint32_t size) = 0;
  virtual Status DeleteValue(const Key& key, const wchar* name) = 0;
  virtual Status DeleteTree(const Key& parent, const wchar* subPath) = 0;
  virtual Status QueryValue(const Key& key, const wchar* name, std::uint32_t* type, void* data,
                            std::uint32_t* size) = 0;
  virtual Status EnumKey(const Key& key, std::uint32_t index, wchar* name,
                         std::uint32_t* nameUnits) = 0;
};

// Where the hive of a root is stored (for tools and tests).
std::string HivePath(Root root);

// Test hook: when set, the Nth durable hive write from now (1 = the next) fails with
// kErrorCantWrite before anything is renamed. 0 disables it.
void FailNthWriteForTesting(int n);

// Drops every cached hive (tests that switch OSMIRA_REGISTRY_DIR call this).
void ResetCacheForTesting();

}  // namespace platform::reg
