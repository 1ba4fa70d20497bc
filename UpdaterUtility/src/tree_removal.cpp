#include "updater_utility/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace updater_utility {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool Failed(std::string& error, const char* what) {
  error = std::string(what) + " : " + std::strerror(errno);
  return false;
}

// The names inside the folder open as fd (without "." and ".."); false on a listing error.
bool List(int fd, std::vector<std::string>& names) {
  names.clear();
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) names.emplace_back(n);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  errno = err;
  return err == 0;
}

struct Level {
  std::string name;  // of the folder entered, in its parent
  dev_t parent_dev;
  ino_t parent_ino;
};

}  // namespace

bool empty_folder_at(int folder_fd, std::string& error) {
  Fd current(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return Failed(error, "cannot open folder");
  std::vector<Level> path;  // the folders entered below folder_fd, outermost first
  std::vector<std::string> names;
  while (true) {
    if (!List(current.get(), names)) return Failed(error, "cannot list folder");
    // Files and links go at once; the first sub-folder met is entered, and the folder is
    // listed again when its walk comes back up.
    const std::string* folder = nullptr;
    for (const std::string& name : names) {
      if (::unlinkat(current.get(), name.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR && errno != EPERM) return Failed(error, "cannot remove file");
      folder = &name;
      break;
    }
    if (folder) {
      struct stat here{};
      if (::fstat(current.get(), &here) != 0) return Failed(error, "cannot read folder");
      const int child = ::openat(current.get(), folder->c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return Failed(error, "cannot open folder");
      path.push_back({*folder, here.st_dev, here.st_ino});
      current.reset(child);
      continue;
    }
    if (path.empty()) return true;
    // This folder is empty: go back up to its parent and remove it there.
    const int parent = ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return Failed(error, "cannot open parent folder");
    current.reset(parent);
    struct stat up{};
    if (::fstat(current.get(), &up) != 0) return Failed(error, "cannot read folder");
    if (up.st_dev != path.back().parent_dev || up.st_ino != path.back().parent_ino) {
      error = "the tree was moved while it was being removed";
      return false;
    }
    if (::unlinkat(current.get(), path.back().name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return Failed(error, "cannot remove folder");
    path.pop_back();
  }
}

}  // namespace updater_utility
