// The updater's user-facing texts: the message table (Japanese and English), the error
// ids, the message-box captions and the information and error boxes.
//
// Ownership and threads: one localize object made at start-up, shared by pointer, used
// from the user-interface thread. The caption tables are read-only.
#pragma once

#include <map>
#include <string>

#include "platform/wide.h"
#include "updater_utility/message_box.h"

namespace updater {

// Message ids (the keys of both tables).
namespace UpdaterMessageId {
inline constexpr const char16_t* update_checking = u"update_checking";
inline constexpr const char16_t* update_is_latest = u"update_is_latest";
inline constexpr const char16_t* version_parse_error = u"version_parse_error";
inline constexpr const char16_t* update_exit = u"update_exit";
inline constexpr const char16_t* update_begin = u"update_begin";
inline constexpr const char16_t* package_unzip = u"package_unzip";
inline constexpr const char16_t* package_broken = u"package_broken";
inline constexpr const char16_t* package_unziped = u"package_unziped";
inline constexpr const char16_t* require_update = u"require_update";
inline constexpr const char16_t* require_update_failed = u"require_update_failed";
inline constexpr const char16_t* require_updated = u"require_updated";
inline constexpr const char16_t* create_backup = u"create_backup";
inline constexpr const char16_t* application_not_installed = u"application_not_installed";
inline constexpr const char16_t* application_access_denied = u"application_access_denied";
inline constexpr const char16_t* created_backup = u"created_backup";
inline constexpr const char16_t* engine_update = u"engine_update";
inline constexpr const char16_t* engine_update_failed = u"engine_update_failed";
inline constexpr const char16_t* restore_exit = u"restore_exit";
inline constexpr const char16_t* engine_updated = u"engine_updated";
inline constexpr const char16_t* vsti_update = u"vsti_update";
inline constexpr const char16_t* vsti_update_failed = u"vsti_update_failed";
inline constexpr const char16_t* vsti_updated = u"vsti_updated";
inline constexpr const char16_t* registry_update = u"registry_update";
inline constexpr const char16_t* registry_update_failed = u"registry_update_failed";
inline constexpr const char16_t* registry_updated = u"registry_updated";
inline constexpr const char16_t* update_complete = u"update_complete";
inline constexpr const char16_t* v4api_update = u"v4api_update";
inline constexpr const char16_t* v4api_update_complete = u"v4api_update_complete";
inline constexpr const char16_t* host_already_launched = u"host_already_launched";
inline constexpr const char16_t* updater_already_launched = u"updater_already_launched";
inline constexpr const char16_t* MSGBOX_updater_alert = u"MSGBOX_updater_alert";
inline constexpr const char16_t* MSGBOX_updater_broken_error_alert =
    u"MSGBOX_updater_broken_error_alert";
}  // namespace UpdaterMessageId

// Error ids shown in the error box ("E00000" is the initial value: no error).
namespace UpdaterErrorId {
inline constexpr const char16_t* no_error = u"E00000";
inline constexpr const char16_t* unzip_failed = u"E00001";
inline constexpr const char16_t* vst_folder_not_found = u"E00002";
inline constexpr const char16_t* second_plugin_not_installed = u"E00003";
inline constexpr const char16_t* package_version_missing = u"E00004";
inline constexpr const char16_t* plugin_unknown_platform = u"E00005";
inline constexpr const char16_t* plugin_source_missing = u"E00006";
inline constexpr const char16_t* engine_source_missing = u"E00007";
inline constexpr const char16_t* engine_invalid_platform = u"E00008";
inline constexpr const char16_t* install_folder_unreadable = u"E00009";
inline constexpr const char16_t* backup_path_failed = u"E00010";
inline constexpr const char16_t* backup_invalid_platform = u"E00011";
inline constexpr const char16_t* install_folder_missing = u"E00012";
inline constexpr const char16_t* backup_file_system_error = u"E00013";
inline constexpr const char16_t* program_files_not_found = u"E00015";
inline constexpr const char16_t* installed_version_missing = u"E00023";
inline constexpr const char16_t* version_unparsable = u"E00024";
}  // namespace UpdaterErrorId

class localize {
 public:
  // Fills both tables with the 32 texts (Japanese first, then English).
  void build_table();
  // The text of an id in the current language; empty when the language is neither "ja"
  // nor "en" or the id is missing.
  platform::wstring get(const platform::wstring& id) const;
  void set_language(const std::string& language) { language_ = language; }
  const std::string& language() const { return language_; }
  static constexpr std::size_t kMessageCount = 32;
  std::size_t size(const std::string& language) const;

 private:
  std::map<platform::wstring, platform::wstring> japanese_;
  std::map<platform::wstring, platform::wstring> english_;
  std::string language_ = "ja";
};

enum class caption_level { info, warn, error };

// The caption texts of one language ("ja" gives Japanese, anything else English).
platform::wstring message_caption(const std::string& language, caption_level level);
// The system language: "ja" when the system locale is Japanese, else "en". Read from the
// environment (LC_ALL, then LC_MESSAGES, then LANG; a value beginning "ja" is Japanese).
std::string system_language();
// The caption language of this process, decided once on first use from system_language().
const std::string& caption_language();

// The boxes as requests (pure, in a given caption language).
updater_utility::box_request make_message_box(const platform::wstring& text,
                                              const std::string& language);
// "[" + id + "] " + error caption + " : " + LF + text + LF, captioned as an error.
// Throws std::invalid_argument("require code") for an empty id.
updater_utility::box_request make_error_box(const platform::wstring& text,
                                            const platform::wstring& error_id,
                                            const std::string& language);

// Shows an information box, or an error box with its id, in the caption language.
void message_box(const platform::wstring& text);
void error_box(const platform::wstring& text, const platform::wstring& error_id);

// "(version " + version, the start of the runtime installer notice's suffix.
platform::wstring make_version_text_(const platform::wstring& version);

}  // namespace updater
