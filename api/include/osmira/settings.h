// ISettings: registry access of the runtime libraries.
//
// Every operation names a root (SettingsRoot: 0 = HKEY_LOCAL_MACHINE, 1 = HKEY_CURRENT_USER;
// any other value makes the call fail) and a key path relative to it, with '\' between
// components ("SOFTWARE\CantavisApi4\COMMON"). Keys are opened in the process's own view;
// callers that want the 32-bit view name "Wow6432Node" in the path themselves.
// Failures are reported only by the result (0 or null); nothing is kept.
//
// Ownership: the object is released by its user through Release. Lists returned by
// EnumSubKeys belong to this object and stay valid until it is released.
// Thread safety: any thread may call any instance. Every registry access runs under the
// library's registry lock, the innermost lock of the system.
#pragma once

#include <cstdint>

#include "osmira/string_list.h"

namespace Osmira4 {

using SettingsRoot = std::int32_t;
inline constexpr SettingsRoot kSettingsLocalMachine = 0;
inline constexpr SettingsRoot kSettingsCurrentUser = 1;

// Longest text WriteString stores, in UTF-16 units without the terminating NUL.
inline constexpr std::uint32_t kMaxSettingsTextUnits = 8192;

class ISettings {
 public:
  // Slot 0: releases every list this object handed out, then deletes the object.
  virtual void Release() = 0;
  // Slot 1: the names of the key's direct subkeys in the registry's enumeration order;
  // null on failure or when the key has no subkeys. The list is owned by this object.
  virtual IStringList* EnumSubKeys(SettingsRoot root, const char16_t* key) = 0;
  // Slot 2: reads a value as text into buffer, which holds length + 1 units; the first
  // `length` units are set to NUL, then at most `length` units of the text are copied.
  // The last unit is never written (the caller sets it to NUL). 1 when read, else 0.
  virtual std::int32_t ReadString(SettingsRoot root, const char16_t* key,
                                  const char16_t* name, char16_t* buffer,
                                  std::uint32_t length) = 0;
  // Slot 3: stores a text (at most kMaxSettingsTextUnits units) as REG_SZ into an
  // existing key; a missing key is not created. 1 when written, else 0.
  virtual std::int32_t WriteString(SettingsRoot root, const char16_t* key,
                                   const char16_t* name,
                                   const char16_t* text) = 0;
  // Slot 4: reads a value of exactly 4 bytes (any type) into *out, which is set to 0 first.
  // 1 when read, else 0.
  virtual std::int32_t ReadDWORD(SettingsRoot root, const char16_t* key,
                                 const char16_t* name, std::uint32_t* out) = 0;
  // Slot 5: creates the key with every missing parent. 1 when it exists afterwards.
  virtual std::int32_t CreateKey(SettingsRoot root, const char16_t* key) = 0;
  // Slot 6: deletes the key with all its subkeys. 1 when deleted, else 0.
  virtual std::int32_t DeleteKeyTree(SettingsRoot root, const char16_t* key) = 0;

 protected:
  ~ISettings() = default;
};

}  // namespace Osmira4
