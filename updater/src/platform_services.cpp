/*
 * Sets up the updater's platform side: paths under a root prefix, an optional configuration file
 * that is read only after an ownership and permission check, and the user's group and root status.
 * It also relaunches the program through a configured elevation command and holds a
 * single-instance lock with flock. When running as root under sudo or pkexec, it builds the log
 * folder in the invoking user's Documents and hands the new folders to that user. dump_environment
 * collects working-directory, kernel, locale and disk facts as log lines.
 */
#include "updater/platform_services.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ini.h"
#include "platform/shell_folders.h"
#include "updater/localize.h"
#include "updater_utility/file_operations.h"

// Passed to posix_spawnp so a relaunched child gets this process's environment.
extern char** environ;

namespace updater {
namespace {

namespace fs = boost::filesystem;

// Splits on any one of the separator characters, trims spaces and tabs, and drops empty pieces.
// For example, "a, b,,c" with "," gives {"a","b","c"}. The loop runs while start <= size so the
// piece after the last separator is kept, and empty text gives an empty vector.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    const auto first = piece.find_first_not_of(" \t");
    const auto last = piece.find_last_not_of(" \t");
    piece = first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
    if (!piece.empty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// A missing file gives false with note untouched. An existing path that is not a regular file
// (lstat makes a symlink count), is not owned by uid 0, or is writable by group or others gives
// false with note set. Only a passing file leaves note unchanged and returns true.
bool TrustedConfig(const std::string& path, std::string& note) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    note = "configuration ignored (not a root-owned file writable only by root) : " + path;
    return false;
  }
  return true;
}

// An empty default, so callers treat an absent key and an empty value the same way.
std::string Ini(const std::string& file, const char* section, const char* key) {
  return platform::ReadIniString(file, section, key, "");
}

// Returns an empty string for an unknown uid or a failed lookup. An entry that does not fit the
// 16384-byte buffer also fails.
std::string HomeOf(uid_t uid) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::string();
  return found->pw_dir;
}

// The invoking user of a root process started through sudo or pkexec, or -1.
long InvokingUid() {
  // Only a process with effective uid 0 looks at the variables.
  if (::geteuid() != 0) return -1;
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    char* end = nullptr;
    const long uid = std::strtol(value, &end, 10);
    // The whole value must be a decimal number above 0, so uid 0 is never returned. For example,
    // "1000" gives 1000, while "1000x" or "0" falls through to SUDO_UID.
    if (*end == '\0' && uid > 0 && uid < INT_MAX) return uid;
  }
  return -1;
}

}  // namespace

platform_config load_platform_config() {
  const char* root = std::getenv("OSMIRA_UPDATER_ROOT");
  // An environment variable that is set and not empty replaces "/" as the root prefix.
  return load_platform_config(root && *root ? root : "/");
}

platform_config load_platform_config(const std::string& root_in) {
  platform_config config;
  std::string root = root_in;
  while (!root.empty() && root.back() == '/') root.pop_back();
  config.root = root;
  config.config_path = root + "/etc/osmira4/update.conf";
  config.lock_path = root + "/run/lock/osmira4-update.lock";
  config.program_files = root + "/usr/local/lib32";
  std::string vst_x86, vst_x64;
  // When the check fails, every setting keeps its default and config.note holds the reason.
  if (TrustedConfig(config.config_path, config.note)) {
    const std::string& file = config.config_path;
    std::string cipher_note;
    config.cipher = load_settings_cipher(file, cipher_note);
    if (!cipher_note.empty()) config.note = cipher_note;
    if (const std::string v = Ini(file, "folders", "program_files"); !v.empty()) config.program_files = v;
    vst_x86 = Ini(file, "folders", "vst_x86");
    vst_x64 = Ini(file, "folders", "vst_x64");
    // The command is split on spaces and tabs with no quoting, and each word becomes one argv
    // entry for posix_spawnp.
    if (const auto v = Split(Ini(file, "elevation", "command"), " \t"); !v.empty())
      config.elevation_command = v;
    if (const auto v = Split(Ini(file, "admin", "groups"), ","); !v.empty()) config.admin_groups = v;
    // Digests may be separated by commas, spaces or tabs, and each one is stored in lower case.
    for (std::string digest : Split(Ini(file, "runtime_installer", "sha256"), ", \t")) {
      std::transform(digest.begin(), digest.end(), digest.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      config.installer_sha256.insert(digest);
    }
  }
  // The x86 default follows program_files, which may itself come from the file, while the x64
  // default always sits under the root prefix.
  config.vst.x86 = vst_x86.empty() ? config.program_files + "/VstPlugins" : vst_x86;
  config.vst.x64 = vst_x64.empty() ? root + "/usr/local/lib/VstPlugins" : vst_x64;
  return config;
}

// Real uid 0 counts as membership outright. Otherwise the gids of the named groups (unknown names
// are skipped) are looked for among the supplementary groups, the real gid and the group-database
// list of the real user. The result is also stored in flags_.
bool privileges::is_user_in_admin_group() {
  bool member = ::getuid() == 0;
  if (!member) {
    std::vector<gid_t> wanted;
    for (const std::string& name : groups_) {
      if (const struct group* g = ::getgrnam(name.c_str())) wanted.push_back(g->gr_gid);
    }
    // getgroups(0, nullptr) returns the count; std::max turns a failing -1 into an empty vector.
    std::vector<gid_t> have(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(have.size()), have.data());
    have.resize(static_cast<std::size_t>(std::max(0, count)));
    have.push_back(::getgid());
    // The real user's groups from the group database, as a fresh login would have them.
    struct passwd entry{};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      int n = 64;
      std::vector<gid_t> listed(static_cast<std::size_t>(n));
      // When 64 slots are too few, getgrouplist returns -1 and sets n to the count it needs, so
      // the second call uses a buffer of that size.
      if (::getgrouplist(found->pw_name, found->pw_gid, listed.data(), &n) < 0 && n > 64) {
        listed.resize(static_cast<std::size_t>(n));
        ::getgrouplist(found->pw_name, found->pw_gid, listed.data(), &n);
      }
      listed.resize(static_cast<std::size_t>(std::max(0, n)));
      have.insert(have.end(), listed.begin(), listed.end());
    }
    for (const gid_t gid : wanted) {
      if (std::find(have.begin(), have.end(), gid) != have.end()) member = true;
    }
  }
  flags_.in_admin_group = member;
  return member;
}

bool privileges::is_user_admin() {
  flags_.runs_as_admin = ::geteuid() == 0;
  return flags_.runs_as_admin;
}

// Needs both real and effective uid 0, so a process with only effective root counts as admin but
// not as elevated.
bool privileges::is_token_elevated() {
  flags_.elevated = ::geteuid() == 0 && ::getuid() == 0;
  return flags_.elevated;
}

void privileges::refresh_privilege_flags() {
  is_user_in_admin_group();
  is_user_admin();
  is_token_elevated();
}

// Since elevated implies runs_as_admin, this reduces to membership in an admin group while the
// effective uid is not 0.
bool privileges::needs_elevation() {
  refresh_privilege_flags();
  return flags_.in_admin_group && !flags_.runs_as_admin && !flags_.elevated;
}

// Returns false when there is no command or when the own path or the working directory cannot be
// read. Otherwise it spawns command words, the own path, "--workdir=<cwd>" and the original
// arguments minus any --workdir=, and returns true once the child ends, whatever its exit status.
// For example, "pkexec" with arguments "-x --workdir=/a" runs "pkexec <self> --workdir=<cwd> -x".
bool relaunch_elevated(const platform_config& config, int argc, char** argv) {
  if (config.elevation_command.empty()) return false;
  char self[PATH_MAX + 1];
  // readlink does not terminate the string; the extra byte in self holds the '\0' written at index
  // n.
  const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
  if (n <= 0) return false;
  self[n] = '\0';
  boost::system::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  if (ec) return false;
  std::vector<std::string> args = config.elevation_command;
  args.push_back(self);
  args.push_back("--workdir=" + cwd);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workdir=", 10) != 0) args.push_back(argv[i]);
  }
  std::vector<char*> vector;
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, vector[0], nullptr, nullptr, vector.data(), environ) != 0) return false;
  int status = 0;
  // Waits again when interrupted by a signal.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Creates the lock's folder if needed, then opens the lock file without following a symlink and
// takes a non-blocking exclusive flock. already_running_ is set false only when the lock is
// obtained; an open or lock failure leaves it as initialized. O_CLOEXEC keeps spawned programs
// from holding the lock after exec.
mutex_manager::mutex_manager(const std::string& lock_path) {
  boost::system::error_code ec;
  const fs::path folder = fs::path(lock_path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  already_running_ = false;
}

mutex_manager::~mutex_manager() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

// Under sudo or pkexec as root, this is the invoking user's home plus "/Documents", or empty if
// that lookup fails. Otherwise it is the platform documents folder.
std::string invoking_user_documents() {
  const long uid = InvokingUid();
  if (uid > 0) {
    const std::string home = HomeOf(static_cast<uid_t>(uid));
    return home.empty() ? std::string() : home + "/Documents";
  }
  return platform::DocumentsFolder();
}

std::string prepare_log_folder() {
  const std::string documents = invoking_user_documents();
  if (documents.empty()) return std::string();
  const fs::path below[] = {"Brisalt", "Lumetra Studio", "Log"};
  // Folders made by root for another user are given to that user. Below Documents nothing
  // is followed: the user owns those folders, and a link there could lead a root process
  // anywhere, so a link (or a file) on the way means no log.
  const long uid = InvokingUid();
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // found points into entry and buffer, so both must stay alive while the loop below uses pw_uid
  // and pw_gid.
  const bool for_user = uid > 0 &&
                        ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(),
                                     buffer.size(), &found) == 0 &&
                        found;
  boost::system::error_code ec;
  if (!fs::is_directory(documents, ec)) {
    fs::create_directories(documents, ec);
    if (ec) return std::string();
    if (for_user && ::chown(documents.c_str(), found->pw_uid, found->pw_gid) != 0) {
      // Stays root's; the log still works.
    }
  }
  fs::path folder = documents;
  for (const fs::path& part : below) {
    folder /= part;
    // symlink_status does not follow links, so a link or file at any level fails the directory
    // test and ends in an empty result.
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (fs::is_directory(st)) continue;
    if (fs::exists(st)) return std::string();
    // Creates one level at a time, with permissions 0755 reduced by the umask, and lchown changes
    // the new folder itself, never a link target.
    if (::mkdir(folder.c_str(), 0755) != 0) return std::string();
    if (for_user && ::lchown(folder.c_str(), found->pw_uid, found->pw_gid) != 0) {
      // Stays root's; the log still works.
    }
  }
  return folder.string();
}

// Each entry is one log line. The kernel release keeps only its first two numbers, so "5.15.0-91"
// gives "5.15", and the line is left out when they cannot be parsed.
std::vector<std::string> dump_environment() {
  std::vector<std::string> out;
  boost::system::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  out.push_back("[current_path] : " + updater_utility::quote_path(cwd));
  struct utsname names{};
  if (::uname(&names) == 0) {
    int major = 0, minor = 0;
    if (std::sscanf(names.release, "%d.%d", &major, &minor) == 2) {
      out.push_back("[os_version] : " + std::to_string(major) + "." + std::to_string(minor));
    }
  }
  out.push_back("[lcid] : " + std::to_string(system_locale_id()));
  struct statvfs fsinfo{};
  if (::statvfs(cwd.empty() ? "." : cwd.c_str(), &fsinfo) == 0) {
    // The fragment size is preferred and the block size used when it is 0. Used space is the total
    // blocks minus the free blocks, multiplied by that unit.
    const unsigned long long unit = fsinfo.f_frsize ? fsinfo.f_frsize : fsinfo.f_bsize;
    const unsigned long long total = unit * fsinfo.f_blocks;
    const unsigned long long free_total = unit * fsinfo.f_bfree;
    const unsigned long long available = unit * fsinfo.f_bavail;
    out.push_back("[current_drive_dumper] :\n\t[current_disk_used] : " +
                  std::to_string(total - free_total) + " bytes\n\t[current_disk_free] : " +
                  std::to_string(available) + " bytes\n\t[current_disk_avail] : " +
                  std::to_string(free_total) + " bytes\n\t[current_disk_total] : " +
                  std::to_string(total) + " bytes");
  }
  return out;
}

std::string select_language_() { return system_language(); }

// Returns 1041 when the system language is "ja" and 1033 otherwise.
int system_locale_id() { return system_language() == "ja" ? 1041 : 1033; }

}  // namespace updater
