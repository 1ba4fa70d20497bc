/*
 * Loads an optional cipher key and IV from an INI file, then reads the updater settings from a
 * JSON file that may be encrypted. load_settings_cipher returns a settings_cipher, and
 * read_settings passes that cipher's key and iv to json_translator::load, so the cipher must be
 * loaded first. Settings come from the string members of the top-level "kvo" object, chosen by the
 * names in kSettingsMembers.
 */
#include "updater/settings.h"

#include <sys/stat.h>

#include "json_translator/json_translator.h"
#include "platform/ini.h"
#include "updater_utility/message_box.h"

namespace updater {

using updater_utility::log_error;
using updater_utility::log_info;

// A missing config file gives an empty cipher and no note. lstat stops a symbolic link from
// passing for the file. A file that is not regular, is not owned by uid 0, or is group- or
// world-writable gives an empty cipher with a note.
settings_cipher load_settings_cipher(const std::string& config_path, std::string& note) {
  settings_cipher cipher;
  struct stat st{};
  if (::lstat(config_path.c_str(), &st) != 0) return cipher;
  if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    note = "settings cipher configuration ignored (not a root-owned file writable only by root) : " +
           config_path;
    return cipher;
  }
  const std::string key = platform::ReadIniString(config_path, "settings", "key", "");
  const std::string iv = platform::ReadIniString(config_path, "settings", "iv", "");
  // The key and the iv are each kept only when exactly 8 bytes long; a note for a bad iv replaces
  // a note for a bad key.
  if (!key.empty()) {
    if (key.size() == 8) {
      cipher.key = key;
    } else {
      note = "settings cipher key ignored (not 8 bytes) : " + config_path;
    }
  }
  if (!iv.empty()) {
    if (iv.size() == 8) {
      cipher.iv = iv;
    } else {
      note = "settings cipher iv ignored (not 8 bytes) : " + config_path;
    }
  }
  return cipher;
}

bool read_settings(const std::string& path, const settings_cipher& cipher,
                   updater_utility::tiny_logger& log, UpdaterSettings& settings,
                   std::string& last_error) {
  log.write(log_info, "Load settings ...");
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    last_error = "file not found";
    return false;
  }
  updater_utility::json_translator reader;
  if (!reader.load(path, cipher.key, cipher.iv)) {
    if (!reader.last_error_text().empty()) log.write(log_error, reader.last_error_text());
    updater_utility::show_box({u"settings file not found.", u"error", updater_utility::box_icon::none});
    return false;
  }
  const picojson::value& top = *reader.value();
  if (!top.is<picojson::object>()) {
    log.write(log_error, "setting file is broken");
    last_error = "setting file is broken";
    return false;
  }
  const picojson::object& members = top.get<picojson::object>();
  const auto kvo_it = members.find("kvo");
  const picojson::value kvo = kvo_it == members.end() ? picojson::value() : kvo_it->second;
  // When "kvo" is missing or is not an object, the read fails on the first pass. Members that are
  // absent or are not strings are skipped and keep whatever the caller had in settings.
  for (const char* name : kSettingsMembers) {
    if (!kvo.is<picojson::object>()) {
      log.write(log_error, std::string("setting file is broken") + name);
      last_error = std::string("settings file is broken : ") + name;
      return false;
    }
    const picojson::object& fields = kvo.get<picojson::object>();
    const auto it = fields.find(name);
    if (it != fields.end() && it->second.is<std::string>()) {
      settings[name] = it->second.get<std::string>();
    }
  }
  return true;
}

}  // namespace updater
