/*
 * Runs one update of either the host or the second plug-in behind a dialog. init_ guards against a
 * second instance, creates the dialog and picks the language; load_settings_ reads the settings
 * and builds registry_; start_update_sequence_ then shows the licence, checks versions and calls
 * run_update_. Later steps dereference dialog_ and registry_ without checks, so these three calls
 * must succeed in that order. Failing steps record an error id and text through fail, which
 * show_error and the callers read afterwards. make_backup_ stores engine_folder_, and
 * engine_update_, restore_backup_ and clean_backup_ build their paths from it.
 */
#include "updater/updater.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <boost/xpressive/xpressive.hpp>
#include <chrono>
#include <thread>

#include "updater/version.h"
#include "updater_utility/file_operations.h"
#include "updater_utility/text_conversion.h"
#include "updater_utility/zip_utils.h"

namespace updater {
namespace {

namespace fs = boost::filesystem;
using updater_utility::log_error;
using updater_utility::log_info;
using updater_utility::log_warn;
namespace Msg = UpdaterMessageId;
namespace Err = UpdaterErrorId;

// Uses the link's own status, so a dangling symbolic link counts as present; a status error counts
// as absent.
bool ExistsNoFollow(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Follows symbolic links, so a link to a directory counts as a folder; any status error gives
// false.
bool IsFolder(const std::string& path) {
  boost::system::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

}  // namespace

updater::updater(std::shared_ptr<updater_utility::tiny_logger> log,
                 std::shared_ptr<localize> messages, platform_config config)
    : messages_(std::move(messages)), log_(std::move(log)), config_(std::move(config)) {}

// The single-instance guard goes first, before the rest is torn down.
updater::~updater() { single_instance_.reset(); }

void updater::info(const std::string& message) { log_->write(log_info, message); }
void updater::error(const std::string& message) { log_->write(log_error, message); }

// Does nothing until init_ has stored dialog_.
void updater::append(const char16_t* message_id) {
  if (dialog_) dialog_->append_text(messages_->get(message_id));
}

// Only records the failure; show_error later pairs its message with this id.
void updater::fail(const char16_t* error_id, const std::string& text) {
  error_id_ = error_id;
  last_error_ = text;
}

void updater::show_error(const char16_t* message_id) {
  error_box(messages_->get(message_id), error_id_);
}

void updater::pump() {
  if (dialog_) dialog_->pump_messages();
}

// A settings value; a missing one is an empty text (and is entered as one).
std::string updater::setting(const std::string& name) { return settings_[name]; }

// The setting is read as UTF-8, and any conversion error is dropped.
platform::wstring updater::screen_text(const std::string& name) {
  std::string ignored;
  return updater_utility::M_T_W(updater_utility::kCodePageUtf8, setting(name), ignored);
}

bool updater::init_(CUpdaterUI* dialog) {
  info(std::string("Updater Ver. ") + updater_version + " : Build " + __DATE__ + " " + __TIME__);
  for (const std::string& line : dump_environment()) info(line);
  if (!config_.note.empty()) log_->write(log_warn, config_.note);
  single_instance_ = std::make_shared<mutex_manager>(config_.lock_path);
  // A separate localize table is built here because messages_ only gets its language after the
  // dialog exists, further down.
  if (single_instance_->already_running()) {
    error("updater already launched");
    localize texts;
    texts.build_table();
    texts.set_language(select_language_());
    updater_utility::show_box({texts.get(Msg::updater_already_launched), u"Error",
                               updater_utility::box_icon::none});
    return false;
  }
  // dialog_ stays null when creation fails, so append and pump keep doing nothing.
  if (!dialog || !dialog->create()) {
    last_error_ = "the dialog could not be created";
    return false;
  }
  dialog->show();
  dialog_ = dialog;
  language_ = select_language_();
  messages_->set_language(language_);
  dialog->hide();
  return true;
}

bool updater::load_settings_() {
  // Reading into a local leaves settings_ and the fields below untouched when the file cannot be
  // read.
  UpdaterSettings read;
  if (!read_settings(std::string("./") + kSettingsFileName, config_.cipher, *log_, read, last_error_))
    return false;
  settings_ = std::move(read);
  application_ = setting("application");
  platform_ = setting("platform");
  type_ = setting("type");
  std::string conversion_error;
  const platform::wstring version =
      updater_utility::M_T_W(updater_utility::kCodePageAcp, setting("version"), conversion_error);
  // The version label is set only when the kCodePageAcp conversion succeeded and a dialog exists.
  if (conversion_error.empty() && dialog_) dialog_->set_version_text(version);
  // registry_ exists only after this succeeds; check_version_ and the update steps call it without
  // checking.
  registry_ = std::make_shared<updater_utility::registry_utility>(type_, platform_, application_,
                                                                   config_.vst);
  return true;
}

// Sets outcome_ to cancelled when the licence is refused and to installed after run_update_
// succeeds; after a failed version check, the value left by check_version_ stands.
bool updater::start_update_sequence_() {
  info("Start update sequence ...");
  dialog_->show();
  if (application_ == "varnis") {
    dialog_->set_product(u"Varnis VSTi", 2, kSecondPluginBanner);
  } else {
    dialog_->set_product(u"Lumetra Studio VSTi", 1, kHostBanner);
  }
  dialog_->set_title(dialog_->product_name() + u" Updater ");
  dialog_->set_state(UpdaterUiState::show_eura);
  // The licence text comes from the setting "eula_" followed by language_; a missing setting shows
  // empty text.
  dialog_->set_licence_text(screen_text("eula_" + language_), false);
  if (!wait_user_choice_()) {
    outcome_ = update_outcome::cancelled;
    return false;
  }
  // on_consent runs only after the user has accepted, and before any version check.
  if (on_consent) on_consent();
  dialog_->set_state(UpdaterUiState::updating);
  append(Msg::update_checking);
  if (!check_version_()) {
    append(Msg::update_exit);
    dialog_->set_state(UpdaterUiState::terminate);
    wait_user_choice_();
    return false;
  }
  append(Msg::update_begin);
  if (!run_update_()) {
    outcome_ = update_outcome::failed;
    return false;
  }
  outcome_ = update_outcome::installed;
  dialog_->set_state(UpdaterUiState::update_complete);
  dialog_->clear_text();
  dialog_->set_licence_text(screen_text("description_" + language_), true);
  dialog_->show_licence_pane(true);
  wait_user_choice_();
  return true;
}

bool updater::wait_user_choice_() {
  while (true) {
    // Returns at once if the dialog already holds a choice.
    const platform::wstring& choice = dialog_->user_choice();
    if (choice == UserChoice::cancel) return false;
    if (choice == UserChoice::ok) return true;
    // The end of input is a cancel, never a consent.
    if (!dialog_->wait_for_input() && dialog_->user_choice() != UserChoice::ok) return false;
  }
}

bool updater::check_version_() {
  info("Checking version ...");
  std::optional<std::string> installed;
  // Only the two known application names look up an installed version; any other name leaves
  // installed empty, which is reported as missing.
  if (application_ == "ruzudevirovov") {
    installed = registry_->get_application_version();
  } else if (application_ == "varnis") {
    installed = registry_->get_second_plugin_version();
  }
  // outcome_ is set to failed first, so each early return below leaves it failed; only the path
  // where the package is not newer changes it to latest.
  outcome_ = update_outcome::failed;
  if (!installed) {
    fail(Err::installed_version_missing, "version not found");
    append(Msg::version_parse_error);
    show_error(Msg::version_parse_error);
    return false;
  }
  version_record current, recent;
  std::string split_error;
  // Both splits share split_error, so a failure in either one stops here.
  split_version_(current, *installed, split_error);
  split_version_(recent, setting("version"), split_error);
  if (!split_error.empty()) {
    fail(Err::version_unparsable, "version parse error");
    append(Msg::version_parse_error);
    show_error(Msg::version_parse_error);
    return false;
  }
  info("current version => " + version_text_(current, current.part_count));
  info("recent version => " + version_text_(recent, recent.part_count));
  if (is_newer(recent, current)) return true;
  outcome_ = update_outcome::latest;
  append(Msg::update_is_latest);
  info("application is latest version");
  message_box(messages_->get(Msg::update_is_latest));
  return false;
}

// Returns false so that a failing step can end with return end_screen() as its own result.
bool updater::end_screen() {
  dialog_->set_state(UpdaterUiState::terminate);
  wait_user_choice_();
  return false;
}

bool updater::run_update_() {
  // Every application except "varnis" counts as the host, which also gets require_update_, the
  // backup and the engine copy.
  const bool host = application_ != "varnis";
  info("Updating ...");
  append(Msg::package_unzip);
  if (!unzip_package_(kRecentPack, kRecentFolder)) {
    append(Msg::package_broken);
    show_error(Msg::package_broken);
    append(Msg::update_exit);
    return end_screen();
  }
  append(Msg::package_unziped);
  api_runtime_update_();
  // The result of require_update_ does not gate the steps below; it reports its own failure in the
  // dialog.
  if (host) require_update_();
  append(Msg::create_backup);
  // For "varnis" no backup is made and engine_folder_ stays empty, so restore_backup_ and
  // clean_backup_ then do nothing.
  if (host && !make_backup_()) {
    append(Msg::application_access_denied);
    show_error(Msg::application_access_denied);
    append(Msg::update_exit);
    return end_screen();
  }
  append(Msg::created_backup);

  // Used only once the backup exists, so an engine, plug-in or registry failure puts the old
  // engine folder back before the end screen.
  const auto restore_and_end = [this](const char16_t* failed) {
    append(failed);
    show_error(failed);
    append(Msg::restore_exit);
    restore_backup_();
    return end_screen();
  };
  info("engine update");
  append(Msg::engine_update);
  if (host && !engine_update_()) return restore_and_end(Msg::engine_update_failed);
  append(Msg::engine_updated);
  info("engine update complete");

  info("vsti update");
  append(Msg::vsti_update);
  if (!vsti_update_()) return restore_and_end(Msg::vsti_update_failed);
  append(Msg::vsti_updated);
  info("vsti update complete");

  info("registry update");
  append(Msg::registry_update);
  if (!registry_update_()) return restore_and_end(Msg::registry_update_failed);
  append(Msg::registry_updated);
  info("registry update complete");
  append(Msg::update_complete);
  // The backup is removed only after every step has succeeded.
  clean_backup_();
  return true;
}

bool updater::make_backup_() {
  info("Create backup ...");
  if (application_ == "varnis") return true;
  const std::optional<std::string> install = registry_->get_application_value("INSTALL");
  if (!install) {
    fail(Err::install_folder_unreadable, "registry access failed");
    return false;
  }
  std::string folder;
  try {
    namespace xp = boost::xpressive;
    // Strips one trailing slash: "C:/Apps/" becomes "C:/Apps", "C:/Apps//" becomes "C:/Apps/", and
    // "/" alone stays, since .+ needs a character before the slash.
    const xp::sregex trailing = xp::sregex::compile("^(.+)/$");
    folder = xp::regex_replace(*install, trailing, std::string("$1"));
  } catch (const std::exception& e) {
    fail(Err::backup_path_failed, e.what());
    return false;
  }
  // Any platform other than "x86" or "x64" stops the backup.
  if (platform_ == "x86") {
    folder += "/Lumetra Studio VSTi";
  } else if (platform_ == "x64") {
    folder += "/Lumetra Studio VSTi x64";
  } else {
    fail(Err::backup_invalid_platform, "invalid platform");
    return false;
  }
  if (!IsFolder(folder)) {
    fail(Err::install_folder_missing, "install directory not found");
    return false;
  }
  // engine_folder_ is set only once the folder is known to exist, before the copy; engine_update_
  // later writes into it.
  engine_folder_ = folder;
  const std::string backup = folder + kBackupSuffix;
  // Whatever an earlier run left at the backup path goes (a link is removed, not followed);
  // a removal that stops half-way stops the step, since the old backup is then broken.
  try {
    if (ExistsNoFollow(backup)) {
      boost::system::error_code ec;
      if (!updater_utility::remove_tree(backup, ec)) {
        fail(Err::backup_file_system_error, ec.message());
        return false;
      }
    }
  } catch (const std::exception& e) {
    fail(Err::backup_file_system_error, std::string("system error : ") + e.what());
    return false;
  }
  return updater_utility::copy_directory_with_rollback(folder, backup, *log_);
}

bool updater::engine_update_() {
  info("Updating engine ...");
  std::string source;
  // The source is the platform's folder inside the package unpacked at kRecentFolder. The target
  // is engine_folder_, so make_backup_ must have succeeded first.
  if (platform_ == "x86") {
    source = std::string(kRecentFolder) + "Lumetra Studio VSTi";
  } else if (platform_ == "x64") {
    source = std::string(kRecentFolder) + "Lumetra Studio VSTi x64";
  } else {
    fail(Err::engine_invalid_platform, "engine_update_() : invalid platform");
    return false;
  }
  if (!ExistsNoFollow(source)) {
    fail(Err::engine_source_missing, "directory not found");
    return false;
  }
  return updater_utility::copy_directory(source, engine_folder_, *log_, false);
}

bool updater::vsti_update_() {
  info("Updateting vsti ...");
  // A missing plug-in path from the registry is reported as an unknown platform.
  const std::optional<std::string> vst = registry_->get_vst_plugins_path();
  if (!vst) {
    fail(Err::plugin_unknown_platform, "unknown platform");
    return false;
  }
  const std::string name = application_ == "varnis" ? kSecondPluginFile : kHostPluginFile;
  const std::string source = std::string(kRecentFolder) + name;
  if (!ExistsNoFollow(source)) {
    fail(Err::plugin_source_missing, "directory not found");
    return false;
  }
  const std::string destination = *vst + "/" + name;
  info("src => " + source);
  info("dest => " + destination);
  return move_plugin_file_(source, destination);
}

bool updater::registry_update_() {
  info("Updating registry ...");
  // find is used rather than setting(), so a missing version is reported instead of being inserted
  // and written as empty text.
  const auto version = settings_.find("version");
  if (version == settings_.end()) {
    fail(Err::package_version_missing, "version not found");
    return false;
  }
  // Only the two known application names write a version; any other name returns false.
  if (application_ == "ruzudevirovov") {
    const std::optional<std::string> key = registry_->get_application_key();
    if (!key) return false;
    return registry_->write_string(*key, "VERSION", version->second);
  }
  if (application_ == "varnis") {
    return registry_->write_second_plugin_value("VERSION", version->second);
  }
  return false;
}

bool updater::require_update_() {
  info("Updating require binary ...");
  // Only x86 installs the second plug-in; other platforms return false, which run_update_ does not
  // act on.
  if (platform_ != "x86") return false;
  version_record required;
  parse_version_(required, kRequiredSecondPluginVersion);
  const std::string installed_text = get_installed_version_("varnis");
  if (installed_text.empty()) {
    fail(Err::second_plugin_not_installed, "varnis not installed");
    return false;
  }
  version_record installed;
  if (!parse_version_(installed, installed_text)) {
    fail(Err::second_plugin_not_installed, "varnis version not found");
    return false;
  }
  // Nothing is done when the required version is not newer than the installed one.
  if (!is_newer(required, installed)) return true;
  append(Msg::require_update);
  // The version is recorded only when the plug-in file is in place: the step stops at its
  // first failure.
  const auto failed = [this] {
    error("require update failed : " + last_error_);
    append(Msg::require_update_failed);
    return false;
  };
  if (!unzip_package_(kInitialPack, kInitialFolder)) return failed();
  const std::string vst = find_vst_directory_();
  if (vst.empty()) {
    fail(Err::vst_folder_not_found, "vst directory path not found");
    return failed();
  }
  if (!move_plugin_file_(std::string(kInitialFolder) + kSecondPluginFile,
                         vst + "/" + kSecondPluginFile)) {
    // These failures set last_error_ directly, so error_id_ keeps the id from the last call to
    // fail.
    last_error_ = "second plug-in file not copied";
    return failed();
  }
  if (!registry_->write_second_plugin_value("VERSION", kRequiredSecondPluginVersion)) {
    last_error_ = "second plug-in version not written : " + registry_->last_error().value_or("");
    return failed();
  }
  append(Msg::require_updated);
  return true;
}

std::string updater::get_installed_version_(const std::string& application) {
  std::optional<std::string> version;
  // Both host names read the same registry version; any other name gives empty text.
  if (application == "ruzudevirovov" || application == "ruzudevirovov64") {
    version = registry_->get_application_version();
  } else if (application == "varnis") {
    version = registry_->get_second_plugin_version();
  }
  return version.value_or(std::string());
}

std::string updater::find_vst_directory_() {
  // Only the program-files folder is checked; the VstPlugins folder under it is not.
  if (config_.program_files.empty() || !IsFolder(config_.program_files)) {
    fail(Err::program_files_not_found, "programfiles not found");
    return std::string();
  }
  const std::string folder = config_.program_files + "/VstPlugins";
  info("vst directory => " + folder);
  return folder;
}

bool updater::restore_backup_() {
  info("Restore the backup files...");
  const std::string backup = engine_folder_ + kBackupSuffix;
  // An empty engine_folder_ or a missing backup folder counts as nothing to restore and succeeds.
  if (engine_folder_.empty() || !IsFolder(backup)) return true;
  try {
    // The failed engine folder is renamed aside and deleted only once the backup is back.
    const std::string aside = engine_folder_ + kFailedSuffix;
    boost::system::error_code ec;
    const bool had_engine = ExistsNoFollow(engine_folder_);
    if (had_engine) {
      // A folder left over at the aside path is removed first, so the rename can take its place.
      if (ExistsNoFollow(aside) && !updater_utility::remove_tree(aside, ec)) {
        error("restore : " + ec.message());
        return false;
      }
      // Without an error code, this rename throws on failure, and the catch below turns that into
      // false.
      fs::rename(engine_folder_, aside);
    }
    if (!updater_utility::copy_directory_with_rollback(backup, engine_folder_, *log_)) {
      error("restore failed : the backup stays at " + updater_utility::quote_path(backup));
      // If the copy left no engine folder, the renamed one is moved back.
      if (had_engine && !ExistsNoFollow(engine_folder_)) fs::rename(aside, engine_folder_, ec);
      return false;
    }
    // A renamed folder that cannot be removed only causes a warning; the restore still succeeds.
    if (had_engine && !updater_utility::remove_tree(aside, ec)) {
      log_->write(log_warn, "failed to remove " + updater_utility::quote_path(aside) + " : " +
                                ec.message());
    }
    return true;
  } catch (const std::exception& e) {
    error(e.what());
    return false;
  }
}

// Errors here are only logged and do not change the update result.
void updater::clean_backup_() {
  info("Cleaning ...");
  const std::string backup = engine_folder_ + kBackupSuffix;
  try {
    if (engine_folder_.empty() || !IsFolder(backup)) return;
    boost::system::error_code ec;
    if (!updater_utility::remove_tree(backup, ec)) {
      error(ec.message());
      error("failed remove backup.");
    }
  } catch (const std::exception& e) {
    log_->write(log_warn,
                "Failed to remove backup directory. : " + backup + " : " + e.what());
  }
}

bool updater::unzip_package_(const std::string& archive, const std::string& destination) {
  info("unzip :" + archive);
  std::string error_text;
  // pump is passed as a callback so the dialog can process its messages while the unzip runs.
  const bool ok = zip_utils::unzip_on_worker(archive, destination, error_text, [this] { pump(); });
  if (!ok) {
    fail(Err::unzip_failed, error_text);
    return false;
  }
  info("unzip : complete");
  return true;
}

bool updater::move_plugin_file_(const std::string& source, const std::string& destination) {
  return updater_utility::safe_move_file_(source, destination, *log_, true);
}

}  // namespace updater
