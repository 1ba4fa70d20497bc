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
// - in HKEY_LOCAL_MACHINE, the 32-bit view of a key under SOFTWARE is the same path under
//   SOFTWARE\Wow6432Node (HKEY_CURRENT_USER\Software is shared by both views, as on Windows).
//
// Files: UTF-8 (a UTF-8 or UTF-16LE byte-order mark is accepted), LF or CR LF, a first line
// "Windows Registry Editor Version 5.00", sections [HKEY_LOCAL_MACHINE\path] (HKLM / HKCU
// accepted; keys named only as parents exist), values "name"="text" (\\ and \" escapes),
// "name"=dword:0000000a, "name"=hex:01,02 (continued with a trailing '\'), "name"=hex(N):..
// for another type N (hexadecimal), @= for the unnamed value, ';' comments. Files are
// written sorted and deterministic; a kSz value that is not one NUL-terminated line of valid
// text is written as hex(1) so its bytes survive exactly.
//
// Storage: each hive is parsed once and cached; a read costs one stat() of the file and a
// lookup. The file is re-read when it changes (size, modification time or inode); a file
// changed within the last 100 ms is also compared byte for byte, since a coarse file clock
// can hide a second change. Each change rewrites the whole hive atomically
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
inline constexpr Status kErrorKeyDeleted = 1018;       // the key was deleted after it was opened
inline constexpr Status kErrorPossibleDeadlock = 1131; // a hive write from inside a batch callback
inline constexpr Status kErrorUnsupportedType = 1630;  // ReadString/ReadDword of another type

enum Root : std::int32_t { kLocalMachine = 0, kCurrentUser = 1 };

// Registry views (KEY_WOW64_32KEY / KEY_WOW64_64KEY); kDefault is the process's own (64-bit).
enum class View { kDefault, k32, k64 };

// Value types, numbered as on Windows.
enum Type : std::uint32_t {
  kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7, kQword = 11,
};

inline constexpr std::size_t kMaxKeyNameUnits = 255;     // one path component, when created
inline constexpr std::size_t kMaxKeyDepth = 512;         // components of a key path
inline constexpr std::size_t kMaxValueNameUnits = 16383;  // when set
inline constexpr std::uint32_t kMaxValueBytes = 4u << 20; // data of one value, when set or loaded

// An open key: a root plus the key's resolved path (view already applied).
struct Key {
  Root root = kLocalMachine;
  wstring path;  // components separated by '\', no leading or trailing separator
  bool valid = false;
};

// Key paths: components separated by '\'; one trailing separator is accepted, a leading one
// or an empty component is kErrorBadKey; more than kMaxKeyDepth components is kErrorBadKey.
// A root outside Root, or an invalid Key, is kErrorInvalidHandle. A hive file that cannot be
// parsed makes every call on its root kErrorBadHive.

// Opens an existing key (path relative to the root; null or empty path = the root itself).
// kErrorFileNotFound when the key does not exist.
Status OpenKey(Root root, const wchar* path, View view, Key* out);
Status OpenKey(const Key& parent, const wchar* subPath, Key* out);
// Creates the key and every missing parent; opens it when it already exists. A component
// longer than kMaxKeyNameUnits, or one that is not valid UTF-16 or holds CR or LF, is
// kErrorInvalidParameter. Creating keys that already exist writes nothing.
Status CreateKey(Root root, const wchar* path, View view, Key* out);
Status CreateKey(const Key& parent, const wchar* subPath, Key* out);

// Like RegQueryValueExW: *size is the capacity of data in bytes on entry and the value's
// size on return. data may be null to ask for the size only. A capacity that is too small
// gives kErrorMoreData with *size set to the needed size. type may be null. name null or
// empty means the unnamed (default) value. kErrorFileNotFound for a missing value,
// kErrorKeyDeleted when the key no longer exists, kErrorInvalidParameter for data without size.
Status QueryValue(const Key& key, const wchar* name, std::uint32_t* type, void* data,
                  std::uint32_t* size);
// Like RegSetValueExW: stores size bytes of data with the given type (the bytes are kept
// exactly as given; text values should include their terminating NUL). More than
// kMaxValueBytes, null data with a non-zero size, or a name longer than kMaxValueNameUnits,
// not valid UTF-16 or holding CR or LF, is kErrorInvalidParameter. Storing the same type
// and bytes again writes nothing.
Status SetValue(const Key& key, const wchar* name, std::uint32_t type, const void* data,
                std::uint32_t size);
// kErrorFileNotFound when the value does not exist.
Status DeleteValue(const Key& key, const wchar* name);

// Like RegEnumKeyExW: *nameUnits is the buffer capacity in units (including the NUL) on
// entry and the name's length (without NUL) on return; kErrorMoreData when it does not fit
// (then *nameUnits is set to the name's length without the NUL and nothing is copied);
// kErrorNoMoreItems past the end. A null nameUnits, or a null name, is kErrorInvalidParameter.
Status EnumKey(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits);
// Like RegEnumValueW without the data: the name as for EnumKey; type and dataSize (may be
// null) receive the value's type and byte size.
Status EnumValue(const Key& key, std::uint32_t index, wchar* name, std::uint32_t* nameUnits,
                 std::uint32_t* type, std::uint32_t* dataSize);

// Like RegDeleteKeyW: deletes the subkey, which must have no subkeys of its own
// (kErrorAccessDenied otherwise). An empty subPath is kErrorBadKey.
Status DeleteKey(const Key& parent, const wchar* subPath);
// Deletes the subkey with all its subkeys and values.
Status DeleteTree(const Key& parent, const wchar* subPath);

// Convenience wrappers over the functions above.
// ReadString: a kSz or kExpandSz value, up to its first NUL (kErrorUnsupportedType for
// another type). ReadDword: a 4-byte kDword or kBinary value (else kErrorUnsupportedType).
// WriteString stores kSz with its terminating NUL ((length + 1) * 2 bytes), WriteDword
// a 4-byte kDword; both create the key and its missing parents first, in the same write.
Status ReadString(Root root, const wchar* path, View view, const wchar* name, wstring* out);
Status ReadDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t* out);
Status WriteString(Root root, const wchar* path, View view, const wchar* name, wstring_view text);
Status WriteDword(Root root, const wchar* path, View view, const wchar* name, std::uint32_t value);

// A batch of changes to one hive made under one lock and written with one durable
// rewrite. The callback receives a private copy of the hive through the same key API
// (keys opened inside the batch refer to that copy); returning non-zero, or any failure
// of the final write, leaves the stored hive unchanged and is the batch's result. The
// callback runs under the hive's write lock: it must use only the Batch it is given for
// changes (any other hive write from inside it fails with kErrorPossibleDeadlock).
// A batch that changes nothing writes nothing.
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

// Where the hive of a root is stored (for tools and tests); empty for an invalid root.
std::string HivePath(Root root);

// Tells every process using this layer that the hive file of a root was replaced or
// edited outside it (by hand, by a script): their next read looks at the file again. Reads
// otherwise trust an unchanged hive for up to a second without looking at its file (writes
// through this layer are always seen at once). Takes the hive's lock briefly.
Status MarkHiveChanged(Root root);

// Whether the hive of a root loads (kSuccess for a missing file). For kErrorBadHive,
// *detail (may be null) receives the reason with its line number.
Status CheckHive(Root root, std::string* detail);
// The hive as it is stored: sorted text in the file syntax (UTF-8, LF line ends).
Status ExportHive(Root root, std::string* text);

// Test hook: when set, the Nth durable hive write from now (1 = the next) fails with
// kErrorCantWrite before anything is renamed. 0 disables it.
void FailNthWriteForTesting(int n);

// Drops every cached hive (tests that switch OSMIRA_REGISTRY_DIR call this).
void ResetCacheForTesting();

}  // namespace platform::reg
