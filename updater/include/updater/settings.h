// The package's settings file "settings.info": DES-CBC ciphertext (PKCS #5 padding) of a
// UTF-8 JSON text {"kvo": {"application": ..., "platform": ..., "type": ..., "eula_ja": ...,
// "eula_en": ..., "version": ..., "description_ja": ..., "description_en": ...}}.
//
// The key and initialisation vector are a setting: the [settings] "key" and "iv" values
// (8 characters each) of a configuration file that must be a regular file owned by root
// and writable by nobody else; without it (or when it is not trusted) both are the
// built-in default "Kq7wZ3pX".
//
// Threads: the user-interface thread (logs and shows boxes).
#pragma once

#include <map>
#include <string>

#include "updater_utility/tiny_logger.h"

namespace updater {

// Member name -> the UTF-8 bytes of its JSON string (only string members are kept).
using UpdaterSettings = std::map<std::string, std::string>;

inline constexpr const char* kSettingsFileName = "settings.info";
inline constexpr const char* kDefaultSettingsKey = "Kq7wZ3pX";
// The members taken over, in the order they are read.
inline constexpr const char* kSettingsMembers[8] = {
    "application", "platform", "type", "eula_ja", "eula_en", "version", "description_ja",
    "description_en"};

struct settings_cipher {
  std::string key = kDefaultSettingsKey;
  std::string iv = kDefaultSettingsKey;
};

// The cipher setting from config_path. A missing file gives the defaults silently; a file
// that is not trusted, or a value that is not 8 bytes, gives the default for what it
// would have set and a reason in note (for the log); note is untouched otherwise.
settings_cipher load_settings_cipher(const std::string& config_path, std::string& note);

// Reads the settings file into settings (steps of the LOAD phase):
// - "Load settings ..." (INFO);
// - a missing file: last_error "file not found", false, no box;
// - a file that cannot be read, decrypted or parsed: the reader's error text (ERROR) when
//   there is one, the box "settings file not found." captioned "error", false;
// - a top level that is not an object: "setting file is broken" (ERROR and last_error);
// - "kvo" missing or not an object: "setting file is broken" + "application" (ERROR),
//   last_error "settings file is broken : application", false;
// - otherwise every member of kSettingsMembers that is a JSON string is stored; others are
//   passed over; true.
bool read_settings(const std::string& path, const settings_cipher& cipher,
                   updater_utility::tiny_logger& log, UpdaterSettings& settings,
                   std::string& last_error);

}  // namespace updater
