#include "output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "interrupt_guard.h"

namespace host {

namespace {

// The symbolic links followed in one output name at most (the kernel's own limit).
constexpr int kMaxLinks = 40;
// The bytes copied from memory to a device per write.
constexpr std::size_t kCopyChunk = 1 << 16;
// The temporary names tried before a render gives up: a name is tried again only when a
// file has it already, and six letters or digits make about 57 billion names.
constexpr int kNameAttempts = 100;

std::string Reason(int error) { return std::strerror(error); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the folder of `path` lies in /proc, whose links name open files ("/proc/self/fd/1")
// by a text that need not be a path ("pipe:[4711]", "/tmp/gone.wav (deleted)").
bool InProc(const std::string& path) {
  struct statfs fs {};
  return statfs(FolderOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The name at the end of `path`'s chain of symbolic links; it may not exist yet (a link
// to a missing file names the file to create). *procLink is set, and the chain left, at a
// link of /proc: such a name is opened as it is, never followed by its text. False with
// *error (an errno value) when the chain loops or a link cannot be read.
bool FollowLinks(const std::string& path, std::string* end, bool* procLink, int* error) {
  std::string at = path;
  std::vector<char> link(PATH_MAX + 1);
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = at;
      return true;
    }
    if (InProc(at)) {
      *procLink = true;
      *end = at;
      return true;
    }
    const ssize_t n = readlink(at.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
      *error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string next(link.data(), static_cast<std::size_t>(n));
    at = next.front() == '/' ? next : FolderOf(at) + "/" + next;
  }
  *error = ELOOP;
  return false;
}

// Six letters or digits for a temporary name, from the system's random source (from the
// process id and the clock when it has nothing to give).
std::string UniqueTag() {
  static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kSymbolCount = sizeof kSymbols - 1;
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    static std::uint64_t counter = 0;
    bits = (static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec) ^
            static_cast<std::uint64_t>(now.tv_sec) << 20) * 0x9E3779B97F4A7C15ULL + ++counter;
  }
  std::string tag(6, ' ');
  for (char& c : tag) {
    c = kSymbols[bits % kSymbolCount];
    bits /= kSymbolCount;
  }
  return tag;
}

// Flushes what a folder holds (a rename in it) to the disk. A file system that cannot flush
// a folder says so (EINVAL); the file renamed in it is in place either way, so nothing is
// reported.
void SyncFolder(const std::string& folder) {
  const platform::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, const std::string& scorePath, std::string* error) {
  path_ = path;
  struct stat score {};
  const bool scoreFound = stat(scorePath.c_str(), &score) == 0;
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    *error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  if (exists) {
    if (scoreFound && SameFile(existing, score)) {
      *error = "cannot write " + path + ": it is the score " + scorePath + " itself; name another output file";
      return false;
    }
    if (S_ISDIR(existing.st_mode)) {
      *error = "cannot write " + path + ": it is a folder";
      return false;
    }
  }
  std::string target;
  bool procLink = false;
  int linkError = 0;
  if (!FollowLinks(path, &target, &procLink, &linkError)) {
    *error = "cannot write " + path + ": " + Reason(linkError);
    return false;
  }
  // An open file named through /proc (standard output as /dev/stdout) is written as it is:
  // it may be a pipe, or a file whose name is gone.
  if (procLink || (exists && !S_ISREG(existing.st_mode))) return OpenDirect(error);
  // The file is replaced, not written; replace only what the user may write.
  if (exists && access(path.c_str(), W_OK) != 0) {
    *error = "cannot replace " + path + ": " + Reason(errno) + " (the user may not write it); it is left as it is";
    return false;
  }
  OpenRegular(target, exists ? &existing : nullptr);
  return true;
}

void OutputFile::OpenRegular(const std::string& target, const struct stat* existing) {
  target_ = target;
  if (existing != nullptr) {
    replaces_ = true;
    mode_ = existing->st_mode & 07777;
    owner_ = existing->st_uid;
    group_ = existing->st_gid;
  }
}

bool OutputFile::Begin(std::string* error) {
  if (device_.get() >= 0 || part_.get() >= 0) return true;
  // A name of the render's own, created new: a render beside it to the same output, a file
  // an earlier render left, or a link or device someone put in the folder has another name,
  // and is neither followed, written, renamed nor removed.
  std::string name;
  int failure = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && part_.get() < 0 && failure == EEXIST; ++attempt) {
    name = target_ + "." + UniqueTag() + ".part";
    part_.reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (part_.get() < 0) failure = errno;
  }
  if (part_.get() < 0) {
    *error = "cannot write " + name + ": " + Reason(failure);
    return false;
  }
  temporaryPath_ = name;
  workPath_ = "/proc/self/fd/" + std::to_string(part_.get());
  return true;
}

bool OutputFile::OpenDirect(std::string* error) {
  device_.reset(open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (device_.get() < 0) {
    *error = "cannot write " + path_ + ": " + Reason(errno);
    return false;
  }
  memory_.reset(memfd_create("osmira-host-render", MFD_CLOEXEC));
  if (memory_.get() < 0) {
    *error = "cannot hold the WAV file for " + path_ + " in memory: " + Reason(errno);
    return false;
  }
  workPath_ = "/proc/self/fd/" + std::to_string(memory_.get());
  struct stat opened {}, standardOutput {};
  standardOutput_ = fstat(device_.get(), &opened) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                    SameFile(opened, standardOutput);
  return true;
}

bool OutputFile::Commit(const InterruptGuard& interrupt, std::string* error) {
  if (device_.get() >= 0) {
    if (!WriteDirect(interrupt, error)) return false;
    committed_ = true;
    return true;
  }
  if (part_.get() < 0) {
    *error = "cannot write " + path_ + ": nothing was rendered into " + temporaryPath_;
    return false;
  }
  if (replaces_) {
    // The owner first: chown clears the set-user-ID and set-group-ID bits. A user who may
    // not give the file its owner keeps at least its group where a member of it.
    struct stat part {};
    bool ownerKept = true, groupKept = true;
    if (fstat(part_.get(), &part) == 0 && (part.st_uid != owner_ || part.st_gid != group_) &&
        fchown(part_.get(), owner_, group_) != 0) {
      ownerKept = part.st_uid == owner_;
      groupKept = fchown(part_.get(), static_cast<uid_t>(-1), group_) == 0;
    }
    mode_t mode = mode_;
    if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!groupKept) mode &= ~static_cast<mode_t>(S_ISGID);
    if (fchmod(part_.get(), mode) != 0) {
      *error = "cannot give " + temporaryPath_ + " the mode of " + path_ + ": " + Reason(errno);
      return false;
    }
  }
  // The data and the mode reach the disk before the new name does, and the folder's new
  // entry after it: a crash leaves the old file or the new one whole, never an empty one.
  if (fsync(part_.get()) != 0) {
    *error = "writing " + temporaryPath_ + " failed: " + Reason(errno);
    return false;
  }
  if (rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write " + path_ + ": " + Reason(errno);
    return false;
  }
  committed_ = true;
  SyncFolder(FolderOf(target_));
  return true;
}

bool OutputFile::WriteDirect(const InterruptGuard& interrupt, std::string* error) {
  struct stat held {};
  if (fstat(memory_.get(), &held) != 0) {
    *error = "cannot read the WAV file for " + path_ + " from memory: " + Reason(errno);
    return false;
  }
  std::vector<char> chunk(kCopyChunk);
  for (off_t at = 0; at < held.st_size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(held.st_size - at, kCopyChunk));
    const ssize_t got = pread(memory_.get(), chunk.data(), want, at);
    if (got <= 0) {
      *error = "cannot read the WAV file for " + path_ + " from memory: " + Reason(got < 0 ? errno : EIO);
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(device_.get(), chunk.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR && !interrupt.Interrupted()) continue;
      if (wrote <= 0) {
        *error = "writing " + path_ + " failed: " + Reason(wrote < 0 ? errno : EIO);
        return false;
      }
      done += wrote;
    }
    at += got;
  }
  const int fd = device_.release();
  if (close(fd) != 0) {
    *error = "writing " + path_ + " failed: " + Reason(errno);
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (part_.get() >= 0 && !committed_) unlink(temporaryPath_.c_str());
  part_.reset();
  device_.reset();
  memory_.reset();
}

}  // namespace host
