/*
 * Gives settings access over the platform registry wrapper. It reads and writes string and 32-bit
 * values, creates keys, lists subkeys and deletes whole key trees under the local-machine or
 * current-user root. Most methods open the key before taking the process-wide RegistryLock and do
 * their queries or writes while holding it. Methods return 1 for success and 0 for failure, and
 * exceptions are caught and turned into 0 (EnumSubKeys returns null instead). Lists handed out by
 * EnumSubKeys are also registered in lists_, which the destructor releases.
 */
#include "shared/settings_win.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "shared/string_list_impl.h"

namespace Osmira4 {

namespace reg = platform::reg;
using platform::wchar;

namespace {

// Subkey names are read into a buffer of this many units; longer names are skipped.
constexpr std::uint32_t kEnumNameUnits = 4096;

// Only the two known roots pass. Their values are cast straight to reg::Root, so the two enums
// must keep matching values.
bool ToRoot(SettingsRoot root, reg::Root* out) {
  if (root != kSettingsLocalMachine && root != kSettingsCurrentUser) return false;
  *out = static_cast<reg::Root>(root);
  return true;
}

// Opens an existing key in the process's own view. Runs outside the registry lock.
bool OpenExisting(SettingsRoot root, const wchar* path, reg::Key* out) {
  reg::Root r;
  if (!ToRoot(root, &r)) return false;
  return reg::OpenKey(r, path, reg::View::kDefault, out) == reg::kSuccess;
}

// Appends every subkey name of `key` that fits the name buffer; stops at the end of the
// enumeration or at the first failure other than a name that is too long.
void CollectSubKeyNames(const reg::Key& key, CStringList* list) {
  // One heap buffer is reused for every index. units is reset each round because EnumKey takes it
  // by pointer, both as the capacity and for the result.
  std::vector<wchar> name(kEnumNameUnits);
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t units = kEnumNameUnits;
    const reg::Status status = reg::EnumKey(key, index, name.data(), &units);
    // A name too long for the buffer moves on to the next index instead of ending the listing.
    if (status == reg::kErrorMoreData) continue;
    if (status != reg::kSuccess) break;
    // The NUL is placed at the returned length, clamped to the last slot so it stays inside the
    // buffer. For example, units 4096 puts it at index 4095.
    name[std::min(units, kEnumNameUnits - 1)] = 0;
    list->Add(name.data());
  }
}

}  // namespace

// A function-local static is built once, in a thread-safe way, on first use, and the same lock is
// returned to every caller in the process.
platform::CriticalSection& RegistryLock() {
  static platform::CriticalSection lock;
  return lock;
}

CSettings_Win::~CSettings_Win() { lists_.ReleaseAll(); }

// The object deletes itself, so it must have been made with new and must not be touched after this
// call.
void CSettings_Win::Release() { delete this; }

// Returns a new list of subkey names. It returns null when key is null, when the key cannot be
// opened, when there are no subkeys, when registering the list in lists_ fails, or when anything
// throws.
IStringList* CSettings_Win::EnumSubKeys(SettingsRoot root, const wchar* key) {
  if (key == nullptr) return nullptr;
  reg::Key opened;
  if (!OpenExisting(root, key, &opened)) return nullptr;
  CStringList* list = nullptr;
  try {
    list = new CStringList;
    {
      platform::CriticalSectionGuard guard(RegistryLock());
      CollectSubKeyNames(opened, list);
    }
    // An empty listing is reported as null rather than as an empty list.
    if (list->GetCount() == 0 || lists_.Add(list) == 0) {
      list->Release();
      return nullptr;
    }
    return list;
  } catch (...) {
    // Covers a throw from new or from the listing; a list that was already built is released so it
    // does not leak.
    if (list != nullptr) list->Release();
    return nullptr;
  }
}

// Copies the value's text into buffer and stops at the first NUL, at the stored size, or at length
// units, whichever comes first. buffer is zeroed first, so it is NUL-terminated only when fewer
// than length units are copied.
std::int32_t CSettings_Win::ReadString(SettingsRoot root, const wchar* key, const wchar* name,
                                       wchar* buffer, std::uint32_t length) {
  if (key == nullptr || name == nullptr || buffer == nullptr || length == 0) return 0;
  std::fill(buffer, buffer + length, wchar(0));
  reg::Key opened;
  if (!OpenExisting(root, key, &opened)) return 0;
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    std::uint32_t size = 0;
    // The first query passes no data buffer and only learns the stored size in bytes.
    if (reg::QueryValue(opened, name, nullptr, nullptr, &size) != reg::kSuccess) return 0;
    // Whatever type is stored is read as text: units up to the first NUL or the stored size.
    std::vector<wchar> data((size + 1) / 2 + 1, wchar(0));
    // The vector above holds (size + 1) / 2 + 1 units; for example, 7 bytes gives 5 units. An odd
    // byte count rounds up, and a zero unit follows the data.
    if (reg::QueryValue(opened, name, nullptr, data.data(), &size) != reg::kSuccess) return 0;
    // Only whole units count, so an odd trailing byte is dropped; for example, 7 bytes gives 3
    // units.
    const std::size_t stored = size / 2;
    std::size_t units = 0;
    while (units < stored && units < length && data[units] != 0) ++units;
    std::copy(data.begin(), data.begin() + units, buffer);
    return 1;
  } catch (...) {
    return 0;
  }
}

std::int32_t CSettings_Win::WriteString(SettingsRoot root, const wchar* key, const wchar* name,
                                        const wchar* text) {
  if (key == nullptr || name == nullptr || text == nullptr) return 0;
  reg::Key opened;
  if (!OpenExisting(root, key, &opened)) return 0;
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    // Scanning at most kMaxSettingsTextUnits + 1 units tells a text over the limit apart from one
    // exactly at it, without reading further.
    const std::size_t units = platform::WcsNLen(text, kMaxSettingsTextUnits + 1);
    if (units > kMaxSettingsTextUnits) return 0;
    // The byte count includes the terminating NUL. For example, 5 units become (5 + 1) *
    // sizeof(wchar) bytes, which is 12 for two-byte units.
    const auto bytes = static_cast<std::uint32_t>((units + 1) * sizeof(wchar));
    return reg::SetValue(opened, name, reg::kSz, text, bytes) == reg::kSuccess ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::int32_t CSettings_Win::ReadDWORD(SettingsRoot root, const wchar* key, const wchar* name,
                                      std::uint32_t* out) {
  if (key == nullptr || name == nullptr || out == nullptr) return 0;
  *out = 0;
  reg::Key opened;
  if (!OpenExisting(root, key, &opened)) return 0;
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    std::uint32_t size = 0;
    if (reg::QueryValue(opened, name, nullptr, nullptr, &size) != reg::kSuccess) return 0;
    // Only a stored size of exactly four bytes is accepted; the value's type is not checked.
    if (size != sizeof(std::uint32_t)) return 0;
    std::uint32_t value = 0;
    if (reg::QueryValue(opened, name, nullptr, &value, &size) != reg::kSuccess) return 0;
    *out = value;
    return 1;
  } catch (...) {
    return 0;
  }
}

std::int32_t CSettings_Win::CreateKey(SettingsRoot root, const wchar* key) {
  reg::Root r;
  // Unlike the other methods, this one needs no existing key, so it checks the root itself. Only
  // the status of the create call decides the result.
  if (key == nullptr || !ToRoot(root, &r)) return 0;
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    reg::Key created;
    return reg::CreateKey(r, key, reg::View::kDefault, &created) == reg::kSuccess ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::int32_t CSettings_Win::DeleteKeyTree(SettingsRoot root, const wchar* key) {
  if (key == nullptr) return 0;
  reg::Key rootKey;
  // The key at an empty path under root becomes the parent passed to DeleteKeyRecursive.
  if (!OpenExisting(root, u"", &rootKey)) return 0;
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    return DeleteKeyRecursive(rootKey, key) == reg::kSuccess ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Deletes name under parent depth first. It keeps taking subkey index 0 of the opened key and
// removing that subkey's whole tree until the enumeration reports no more items, then deletes the
// now childless key itself.
std::int32_t DeleteKeyRecursive(const reg::Key& parent, const wchar* name) {
  // A null or empty name is refused with kErrorBadKey, as is an invalid parent.
  if (!parent.valid || name == nullptr || name[0] == 0) return reg::kErrorBadKey;
  reg::Key opened;
  reg::Status status = reg::OpenKey(parent, name, &opened);
  if (status != reg::kSuccess) return status;
  std::vector<wchar> sub(kEnumNameUnits);
  for (;;) {
    std::uint32_t units = kEnumNameUnits;
    status = reg::EnumKey(opened, 0, sub.data(), &units);
    if (status == reg::kErrorNoMoreItems) return reg::DeleteKey(parent, name);
    // Any other status, including a name too long for the buffer, stops the whole deletion and is
    // returned as it is; the subtrees already removed stay removed.
    if (status != reg::kSuccess) return status;
    sub[std::min(units, kEnumNameUnits - 1)] = 0;
    status = DeleteKeyRecursive(opened, sub.data());
    if (status != reg::kSuccess) return status;
  }
}

}  // namespace Osmira4
