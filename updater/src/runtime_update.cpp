// The runtime installer step: find the installer in the unpacked package, compare its
// version with the runtime's, tell the user, run it and wait, and check the registry again.
//
// The installer runs with administrator rights, so it is run only when it is a regular
// file (not a link) whose SHA-256 digest is on the allow-list of the root-owned
// configuration. The digest is taken from the open file and that same open file is what
// gets executed (through /dev/fd), so the file cannot be swapped in between.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/filesystem.h"
#include "platform/unique_fd.h"
#include "updater/updater.h"
#include "updater/version.h"
#include "updater_utility/file_digest.h"
#include "updater_utility/text_conversion.h"

extern char** environ;

namespace updater {
namespace {

using updater_utility::log_error;
using updater_utility::log_info;
using updater_utility::log_warn;
namespace Msg = UpdaterMessageId;

constexpr const char16_t* kCaption = u"Update Information";

platform::wstring Wide(const std::string& text) {
  std::string ignored;
  return updater_utility::M_T_W(updater_utility::kCodePageAcp, text, ignored);
}

}  // namespace

bool updater::launch_elevated_and_wait_(int installer_fd, const std::string& path) {
  // The open, checked file itself is executed; the descriptor is inherited for that alone.
  const std::string program = "/dev/fd/" + std::to_string(installer_fd);
  std::vector<std::string> args;
  if (::geteuid() != 0) {
    info("runas");
    args = config_.elevation_command;
  }
  args.push_back(program);
  std::vector<char*> vector;
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);

  // The installer gets the default signal handling and no blocked signals, whatever this
  // program defers.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, vector[0], nullptr, &attributes, vector.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error("application launch failed : shellexecuteex");
    error("application launch failed : " + path + " : " + std::strerror(rc));
    return false;
  }
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    pump();
  }
  return true;
}

bool updater::api_runtime_update_() {
  namespace fs = boost::filesystem;
  std::string folder = kInstallerFolder;
  folder.pop_back();
  if (!platform::IsDirectory(folder)) {
    info("CANTAVIS4 API Updater not found");
    return true;
  }
  std::vector<platform::DirEntry> entries;
  platform::ListDirectory(folder, &entries);
  std::string path;
  for (const platform::DirEntry& entry : entries) {
    const std::string full = std::string(kInstallerFolder) + entry.name;
    struct stat st{};
    if (entry.name == "." || entry.name == ".." || ::lstat(full.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    path = full;
    info("CANTAVIS4 API Updater found");
  }
  const std::optional<RuntimeInstallerPackage> package = select_runtime_updater_(path, *log_);
  const std::optional<std::string> installed_text = registry_->get_api_version();
  if (!package || !installed_text) return true;
  version_record installed;
  parse_version_(installed, *installed_text);
  const std::string mapped = updater_platform_of(package->platform);
  if (mapped != platform_) {
    error("CANTAVIS4 API updater target platform are in disagreement : " + platform_ + "<=>" +
          mapped);
    updater_utility::show_box({messages_->get(Msg::MSGBOX_updater_broken_error_alert), kCaption,
                               updater_utility::box_icon::error});
    return false;
  }
  if (!is_newer(package->version, installed)) return true;
  info("CANTAVIS4 API Updater ready");
  const platform::wstring suffix =
      u"(version " + Wide(version_text_(installed, installed.part_count)) + u" -> version " +
      Wide(version_text_(package->version, package->version.part_count)) + u")";
  updater_utility::show_box({messages_->get(Msg::MSGBOX_updater_alert) + suffix, kCaption,
                             updater_utility::box_icon::none});
  append(Msg::v4api_update);
  info("CANTAVIS4 API updating");

  // Only a regular file on the allow-list is run; otherwise the step goes on as though
  // the installer had not worked.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW));
  struct stat st{};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error("runtime installer not run : not a regular file : " + path);
  } else if (const std::optional<std::string> digest = updater_utility::sha256_hex_of_fd(file.get());
             !digest || config_.installer_sha256.count(*digest) == 0) {
    error("runtime installer not run : its checksum is not on the allow-list : " + path +
          (digest ? " : sha256 " + *digest : std::string()));
  } else {
    launch_elevated_and_wait_(file.get(), path);
  }

  const std::optional<std::string> after = registry_->get_api_version();
  if (!after) {
    info("CANTAVIS4 API Updater has been done");
    return true;
  }
  version_record now;
  parse_version_(now, *after);
  if (compare_versions(now, package->version) == 0) {
    info("CANTAVIS4 API Updater has been done");
    return true;
  }
  append(Msg::v4api_update_complete);
  log_->write(log_warn, "CANTAVIS4 API update failed");
  return false;
}

}  // namespace updater
