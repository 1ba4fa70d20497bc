// The update sequence: the one object of a run that shows the licence, waits for consent,
// compares the installed version with the package's, and installs the package: unpack
// "./recent.pack" into "./recent/", run the runtime's installer when it is newer, bring an
// installed second plug-in up to its required version from "./initial.pack", move the
// product's engine folder aside as "<engine>.backup", copy the new engine folder in, write
// the plug-in file into the VST folder, record the new version in the registry, and move
// the backup back when a step after it fails.
//
// Every step logs, appends a localised line to the dialog's log pane, and on failure shows
// an error box with the current error id and leaves an English reason in last_error().
// Paths of the update are relative to the working folder.
//
// Ownership and threads: made by start-up, which keeps it (and through it the log, the
// message table, the registry utility and the single-instance guard) for the whole run;
// the dialog is owned by start-up and only pointed to. Everything runs on the program's
// one thread; unpacking runs on a worker thread while this thread pumps the dialog.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/dialog.h"
#include "updater/localize.h"
#include "updater/platform_services.h"
#include "updater/runtime_installer.h"
#include "updater/settings.h"
#include "updater_utility/registry_utility.h"
#include "updater_utility/tiny_logger.h"

namespace updater {

inline constexpr const char* updater_version = "1.5";
inline constexpr const char* kRequiredSecondPluginVersion = "3.0.2.0038";
inline constexpr const char* kBackupSuffix = ".backup";
// A failed engine folder is kept under this suffix while the backup is moved back in.
inline constexpr const char* kFailedSuffix = ".failed";
inline constexpr const char* kRecentPack = "./recent.pack";
inline constexpr const char* kRecentFolder = "./recent/";
inline constexpr const char* kInitialPack = "./initial.pack";
inline constexpr const char* kInitialFolder = "./initial/";
inline constexpr const char* kInstallerFolder = "./recent/CANTAVISApi/";
inline constexpr const char* kHostPluginFile = "Lumetra Studio VSTi.so";
inline constexpr const char* kSecondPluginFile = "Varnis VSTi.so";

// How the UPDATE phase ended (the program's exit code follows it).
enum class update_outcome { none, installed, cancelled, latest, failed };

class updater {
 public:
  updater(std::shared_ptr<updater_utility::tiny_logger> log, std::shared_ptr<localize> messages,
          platform_config config);
  ~updater();
  updater(const updater&) = delete;
  updater& operator=(const updater&) = delete;

  // Phase INIT: banner, environment, single-instance guard, dialog (made by make_dialog,
  // kept by the caller), language. False when another updater runs or no dialog could be
  // made.
  bool init_(CUpdaterUI* dialog);
  // Phase LOAD: "./settings.info" into the settings; the registry utility.
  bool load_settings_();
  // Phase UPDATE.
  bool start_update_sequence_();

  bool wait_user_choice_();
  bool check_version_();
  bool run_update_();
  bool make_backup_();
  bool engine_update_();
  bool vsti_update_();
  bool registry_update_();
  bool require_update_();
  bool restore_backup_();
  void clean_backup_();
  std::string get_installed_version_(const std::string& application);
  std::string find_vst_directory_();
  bool unzip_package_(const std::string& archive, const std::string& destination);
  bool api_runtime_update_();
  bool move_plugin_file_(const std::string& source, const std::string& destination);

  // Starts the installer (already checked) and waits for it, pumping the dialog.
  bool launch_elevated_and_wait_(int installer_fd, const std::string& path);

  // Called when the user has consented: from here to the end of the run, interrupt
  // signals wait (they are delivered when start-up unblocks them at the end).
  std::function<void()> on_consent;

  const std::string& last_error() const { return last_error_; }
  const platform::wstring& error_id() const { return error_id_; }
  const std::string& application() const { return application_; }
  const std::string& platform() const { return platform_; }
  const std::string& type() const { return type_; }
  const std::string& language() const { return language_; }
  const UpdaterSettings& settings() const { return settings_; }
  const std::shared_ptr<updater_utility::registry_utility>& registry() const { return registry_; }
  update_outcome outcome() const { return outcome_; }
  void set_dialog(CUpdaterUI* dialog) { dialog_ = dialog; }
  void set_language(const std::string& language) { language_ = language; }

 private:
  void info(const std::string& message);
  void error(const std::string& message);
  void append(const char16_t* message_id);
  void fail(const char16_t* error_id, const std::string& text);
  void show_error(const char16_t* message_id);
  bool end_screen();
  std::string setting(const std::string& name);
  platform::wstring screen_text(const std::string& name);
  void pump();

  std::shared_ptr<updater_utility::registry_utility> registry_;
  std::shared_ptr<localize> messages_;
  std::shared_ptr<updater_utility::tiny_logger> log_;
  std::string last_error_;
  platform::wstring error_id_ = UpdaterErrorId::no_error;
  CUpdaterUI* dialog_ = nullptr;
  std::string language_ = "ja";
  UpdaterSettings settings_;
  std::string engine_folder_;
  std::string application_ = "ruzudevirovov";
  std::string platform_ = "x86";
  std::string type_ = "vsti";
  std::shared_ptr<mutex_manager> single_instance_;
  platform_config config_;
  update_outcome outcome_ = update_outcome::none;
};

}  // namespace updater
