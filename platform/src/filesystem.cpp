// File system services over POSIX calls.
#include "platform/filesystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/utf.h"

namespace platform {
namespace {

// A d_type of DT_DIR answers at once, and any other known type except a link is not a folder. For
// links and DT_UNKNOWN, fstatat with flags 0 follows the link, so a link to a folder counts as a
// folder. A dangling link, or any stat failure, gives false.
bool EntryIsDirectory(int dirFd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  // Follow links and ask when the listing does not tell.
  struct stat st;
  return fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Case-insensitive (ASCII) order, then ordinal, so the order never depends on readdir.
bool ListingOrder(const DirEntry& a, const DirEntry& b) {
  // Names equal when folded fall back to ordinal order. For example, "B" (0x42) sorts before "b"
  // (0x62), so the listing has one fixed order.
  const int folded = StrICmp(a.name, b.name);
  if (folded != 0) return folded < 0;
  return a.name < b.name;
}

// Loops over partial writes and retries EINTR. Any other write error returns false with part of
// the data possibly written.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Examples: "a/b" gives "a", "/a" gives "/", and "a" gives ".", so the result can always be opened
// as a folder.
std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushing the folder makes the rename itself durable. Failures are ignored because the new file
// is already in place by then.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// An existing path must be a regular file, and its permission bits carry over to the replacement.
// A new file gets newMode filtered by the umask. The data is written and fsynced before the rename
// makes it visible, so a crash leaves either the old or the new contents. On any failure the
// temporary file is unlinked and the target stays untouched.
bool WriteAtomic(const std::string& path, const void* data, std::size_t size, mode_t newMode) {
  if (path.empty() || (size > 0 && !data)) return false;
  // This counter is shared by all threads, so two writers in one process never try the same
  // temporary name.
  static std::atomic<unsigned> counter{0};
  mode_t mode = newMode;
  bool keepMode = false;
  struct stat old;
  if (stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return false;
    mode = old.st_mode & 07777;
    keepMode = true;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    // O_EXCL refuses a name that already exists, such as a leftover or another process's file. Up
    // to 100 names are tried, and only EEXIST moves on to the next one.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const char*>(data), size);
  // fchmod runs only for an existing file, because open's mode was cut by the umask and the old
  // bits must be restored exactly.
  if (ok && keepMode) ok = fchmod(fd, mode) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(ParentFolder(path));
  return true;
}

}  // namespace

// A null pattern, "*" or "*.*" matches every name, including names without a dot. Letters compare
// with ASCII case folding, and '?' takes exactly one character. When a character fails, the match
// resumes one name character later after the last '*'. For example, with "ab.txt" and "*.txt", the
// '.' fails against 'a' and then 'b', then matches at ".txt".
bool MatchesPattern(const char* name, const char* pattern) {
  if (!name) return false;
  if (!pattern || std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative glob with backtracking to the last '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && ToLowerAscii(*pattern) == ToLowerAscii(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// An empty folder string means the current folder. The "." and ".." entries from readdir are kept
// when they match. *out is cleared first and filled only after a full listing, so it is empty on
// failure.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out, const char* pattern) {
  if (!out) return false;
  out->clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  // The descriptor lets EntryIsDirectory resolve entry names relative to this open folder.
  const int dirFd = dirfd(dir);
  std::vector<DirEntry> entries;
  while (const dirent* entry = readdir(dir)) {
    if (!MatchesPattern(entry->d_name, pattern)) continue;
    entries.push_back(DirEntry{entry->d_name, EntryIsDirectory(dirFd, entry)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), ListingOrder);
  *out = std::move(entries);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any existing non-folder answers true, devices and FIFOs included, and stat follows links.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The mode 0777 is filtered by the umask, and parents are not created. An existing folder counts
// as success, while an existing file at the path fails.
bool MakeDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (mkdir(path.c_str(), 0777) == 0) return true;
  return IsDirectory(path);
}

bool RemoveDirectory(const std::string& path) {
  return !path.empty() && rmdir(path.c_str()) == 0;
}

// The lenient conversion turns malformed UTF-16 into U+FFFD instead of failing. Every backslash
// becomes '/', and a null path gives "".
std::string ToNative(const wchar* path) {
  std::string native = Utf16ToUtf8Lenient(View(path));
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

// pread leaves the descriptor's file offset alone, so reads at different offsets do not disturb
// each other. Fewer than size bytes come back only at end of file or past the largest signed
// offset. The result is -1 on error or bad arguments.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  if (size > 0 && !buffer) return -1;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  char* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t n = pread(fd, p + done, size - done, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// The result is -1 when fstat fails.
std::int64_t FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size) {
  // For a new file, 0666 is reduced by the umask.
  return WriteAtomic(path, data, size, 0666);
}

bool WriteFileAtomicWithMode(const std::string& path, const void* data, std::size_t size,
                             unsigned mode) {
  // Only permission, setuid, setgid and sticky bits are kept from mode.
  return WriteAtomic(path, data, size, static_cast<mode_t>(mode & 07777));
}

// Each error message is prefixed with the path. *out is replaced only on success.
bool ReadWholeFile(const std::string& path, std::string* out, std::size_t maxBytes,
                   std::string* error) {
  if (!out) return false;
  out->clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // Non-blocking, so that a FIFO or device in place of the file cannot hang the reader;
  // only regular files are read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  // Checking the stat size first refuses an oversized file before any memory is reserved.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    close(fd);
    return fail("larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  bool ok = true;
  while (true) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    // A file that grows while it is read is still held to the limit.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      close(fd);
      return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!ok) return fail(std::strerror(errno));
  *out = std::move(data);
  return true;
}

}  // namespace platform
