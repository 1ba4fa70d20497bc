// The services the updater asks of the system: its configuration and known folders, the
// administrator checks and the elevated relaunch, the single-instance guard, the log
// folder of the invoking user, the environment dump and the system language.
//
// Everything the updater reads or writes outside its working folder hangs off one platform
// root: "/" unless $OSMIRA_UPDATER_ROOT names another (tests point it at a temporary
// folder). Below it:
//   etc/osmira4/update.conf         the configuration (INI), used only when it is a regular
//                                   file owned by root that no one else can write
//   run/lock/osmira4-update.lock    the single-instance lock
// update.conf sections and keys (all optional):
//   [settings]          key=, iv=          the settings file's cipher (8 bytes each)
//   [folders]           program_files=     the folder a 32-bit updater sees as Program
//                                          Files (default <root>/usr/local/lib32)
//                       vst_x86=, vst_x64= the default VST folders (default
//                                          <program_files>/VstPlugins and
//                                          <root>/usr/local/lib/VstPlugins)
//   [elevation]         command=           the elevation command, an argument vector split
//                                          at blanks, run without a shell (default pkexec)
//   [admin]             groups=            administrator groups, comma-separated (default
//                                          sudo,wheel,admin)
//   [runtime_installer] sha256=            SHA-256 digests (hex, comma-separated) of the
//                                          runtime installers that may be run
// Folder values are absolute paths taken as they are (not below the root).
//
// Threads: the program's one thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "updater/settings.h"
#include "updater_utility/registry_utility.h"

namespace updater {

struct platform_config {
  std::string root;         // without a trailing '/' ("" for the system root)
  std::string config_path;  // <root>/etc/osmira4/update.conf
  std::string lock_path;    // <root>/run/lock/osmira4-update.lock
  std::string program_files;
  updater_utility::vst_default_folders vst;
  std::vector<std::string> elevation_command = {"pkexec"};
  std::vector<std::string> admin_groups = {"sudo", "wheel", "admin"};
  std::set<std::string> installer_sha256;  // lower-case hex
  settings_cipher cipher;
  std::string note;  // why (part of) the configuration was not used, for the log
};

// Reads the configuration below the root given by $OSMIRA_UPDATER_ROOT (or "/").
platform_config load_platform_config();
platform_config load_platform_config(const std::string& root);

// The administrator tests. On this system "administrator" means root:
// - in the admin group: the real user is root, or the process or the real user belongs to
//   one of the configured administrator groups;
// - admin: the effective user is root;
// - elevated: both the effective and the real user are root (as after sudo or pkexec).
struct privilege_flags {
  bool in_admin_group = false;
  bool runs_as_admin = false;
  bool elevated = false;
};

class privileges {
 public:
  explicit privileges(std::vector<std::string> admin_groups) : groups_(std::move(admin_groups)) {}
  bool is_user_in_admin_group();
  bool is_user_admin();
  bool is_token_elevated();
  // Runs the three tests in that order.
  void refresh_privilege_flags();
  // An administrator who runs without administrator rights.
  bool needs_elevation();
  const privilege_flags& flags() const { return flags_; }

 private:
  std::vector<std::string> groups_;
  privilege_flags flags_;
};

// Starts the program again through the elevation command: elevation command, then this
// program (/proc/self/exe), "--workdir=" and the current folder (an elevation command may
// change it), then the program's own arguments (an earlier --workdir left out). No shell is
// involved. Waits for the elevated instance, so that it can use the terminal, and gives
// true when it could be started.
bool relaunch_elevated(const platform_config& config, int argc, char** argv);

// The single-instance guard: an exclusive lock (flock) on the lock file, taken without
// waiting and held until destruction. The file is opened without following a link and
// closed on exec, so no child (the runtime installer) inherits it. already_running is true
// when another process holds the lock or the file cannot be opened.
class mutex_manager {
 public:
  explicit mutex_manager(const std::string& lock_path);
  ~mutex_manager();
  mutex_manager(const mutex_manager&) = delete;
  mutex_manager& operator=(const mutex_manager&) = delete;
  bool already_running() const { return already_running_; }

 private:
  bool already_running_ = true;
  int fd_ = -1;
};

// The Documents folder of the user who started the program: for root started through
// sudo or pkexec, the invoking user's ($SUDO_UID / $PKEXEC_UID) home + "/Documents";
// otherwise the Documents folder of the environment. Empty when unknown.
std::string invoking_user_documents();
// The log folder below Documents ("<documents>/Brisalt/Lumetra Studio/Log"), created when
// missing (and, for root working for another user, given to that user). Empty when there
// is no Documents folder, or when a link or a file stands where a folder below Documents
// should be (nothing below Documents is followed).
std::string prepare_log_folder();

// The environment dump: "[current_path] : ", "[os_version] : ", "[lcid] : " and the disk
// space entry of the current folder's file system.
std::vector<std::string> dump_environment();

// "ja" when the system language is Japanese, else "en".
std::string select_language_();
// 1041 for Japanese, 1033 otherwise (the locale number the log shows).
int system_locale_id();

}  // namespace updater
