#include "updater_utility/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace updater_utility {
namespace {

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
  std::string name;                   // of the folder entered, in its parent
  dev_t parent_dev;                   // the parent, to recognise it on the way back
  ino_t parent_ino;
  std::vector<std::string> pending;   // entries of the folder still to remove
};

}  // namespace

bool empty_folder_at(int folder_fd, std::string& error) {
  platform::UniqueFd current(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return Failed(error, "cannot open folder");
  // levels[0] is the folder itself; each further level is a sub-folder being emptied.
  std::vector<Level> levels(1);
  if (!List(current.get(), levels[0].pending)) return Failed(error, "cannot list folder");
  while (true) {
    Level& level = levels.back();
    if (!level.pending.empty()) {
      const std::string name = std::move(level.pending.back());
      level.pending.pop_back();
      if (::unlinkat(current.get(), name.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR && errno != EPERM) return Failed(error, "cannot remove file");
      // A sub-folder: entered, emptied, then removed from here on the way back.
      struct stat here{};
      if (::fstat(current.get(), &here) != 0) return Failed(error, "cannot read folder");
      const int child =
          ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return Failed(error, "cannot open folder");
      current.reset(child);
      Level next{name, here.st_dev, here.st_ino, {}};
      if (!List(current.get(), next.pending)) return Failed(error, "cannot list folder");
      levels.push_back(std::move(next));
      continue;
    }
    if (levels.size() == 1) return true;
    // This folder is empty: go back up to its parent and remove it there.
    const int parent = ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return Failed(error, "cannot open parent folder");
    current.reset(parent);
    struct stat up{};
    if (::fstat(current.get(), &up) != 0) return Failed(error, "cannot read folder");
    if (up.st_dev != level.parent_dev || up.st_ino != level.parent_ino) {
      error = "the tree was moved while it was being removed";
      return false;
    }
    if (::unlinkat(current.get(), level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return Failed(error, "cannot remove folder");
    levels.pop_back();
  }
}

}  // namespace updater_utility
