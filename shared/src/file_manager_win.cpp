/*
 * Implements IFileManager with POSIX calls. Each wide path first goes through NativePath, and the
 * UTF-8 result is handed to stat, mkdir, rmdir, unlink, chmod or the platform helpers. Text files
 * are UTF-16LE. OpenFile checks the FF FE mark and leaves the stream just after it. ReadLine and
 * IsEndOfFile then read two-byte units under the stream's lock, and step back two bytes with
 * fseeko whenever a unit was only peeked at. CreateDirectories builds its folders from the pieces
 * given by SplitPathComponents, and CreateTextFile and RemoveFile both call SetPermission.
 */
#include "shared/file_manager_win.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/filesystem.h"
#include "platform/utf.h"
#include "shared/string_utils.h"

using platform::wchar;
using platform::wstring;

namespace {

constexpr wchar kCR = 13;
constexpr wchar kLF = 10;
// Units read by ReadUnit lie in 0..0xFFFF, so -1 can never be confused with a real unit.
constexpr int kNoUnit = -1;

// UTF-16 path -> UTF-8 file-system path with '/' separators. False for null or text
// that is not valid UTF-16 (such a path must not be read as some other file's name).
bool NativePath(const wchar* path, std::string* out) {
  out->clear();
  if (path == nullptr) return false;
  return platform::Utf16ToUtf8(Osmira4::ReplaceChar(path, u'\\', u'/'), out);
}

// Returns no success flag, so unlike NativePath it cannot refuse text; here it only converts
// pieces already split from a path.
std::string ToUtf8(const wstring& text) { return platform::Utf16ToUtf8Lenient(text); }

// One little-endian 16-bit unit, or kNoUnit when fewer than two bytes remain.
// The caller holds the stream's lock.
int ReadUnit(std::FILE* stream) {
  // Bytes 0x41 0x00 give the unit 0x0041. When only one byte is left, that byte is consumed and
  // kNoUnit is returned.
  const int lo = getc_unlocked(stream);
  if (lo == EOF) return kNoUnit;
  const int hi = getc_unlocked(stream);
  if (hi == EOF) return kNoUnit;
  return lo | (hi << 8);
}

// Moves the stream back over the unit just read.
void UnreadUnit(std::FILE* stream) { fseeko(stream, -2, SEEK_CUR); }

// Holds flockfile for its whole scope, which is what makes the getc_unlocked calls in ReadUnit
// valid; the lock is released on every return path.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* stream_;
};

}  // namespace

void CFileManager_Win::Release() { delete this; }

std::int32_t CFileManager_Win::CreateDirectories(const wchar* path) {
  if (path == nullptr) return 0;
  // An existing folder succeeds at once, even for a relative path that SplitPathComponents would
  // reject.
  if (IsDirectory(path)) return 1;
  wstring drive;
  std::vector<wstring> components;
  if (!SplitPathComponents(path, &drive, &components)) return 0;
  // The drive is empty here, so for "/a/b" the loop stats and creates "/a" and then "/a/b".
  std::string partial = ToUtf8(drive);
  for (const wstring& component : components) {
    partial += '/';
    partial += ToUtf8(component);
    struct stat st;
    // mkdir is tried only when stat reports ENOENT. Any other error, or a file already standing in
    // the way, is left for the final IsDirectory to report as 0.
    if (::stat(partial.c_str(), &st) != 0 && errno == ENOENT) {
      ::mkdir(partial.c_str(), 0777);  // checked once, by the final test below
    }
  }
  return IsDirectory(path);
}

std::int32_t CFileManager_Win::DeleteDirectory(const wchar* path) {
  std::string native;
  if (!NativePath(path, &native)) return 0;
  return ::rmdir(native.c_str()) == 0 ? 1 : 0;
}

std::int32_t CFileManager_Win::ListDirectory(const wchar* path, std::vector<wstring>* files,
                                             std::vector<wstring>* directories) {
  if (files != nullptr) files->clear();
  if (directories != nullptr) directories->clear();
  if (files == nullptr || directories == nullptr) return 0;
  std::string native;
  if (!NativePath(path, &native)) return 0;
  // An empty path lists the current folder.
  if (native.empty()) native.push_back('.');
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(native, &entries, "*")) return 0;
  for (const platform::DirEntry& entry : entries) {
    wstring name = platform::Utf8ToUtf16Lenient(entry.name);
    (entry.isDirectory ? directories : files)->push_back(std::move(name));
  }
  return 1;
}

std::int32_t CFileManager_Win::CreateTextFile(const wchar* path, std::uint32_t permission) {
  std::string native;
  if (!NativePath(path, &native)) return 0;
  std::FILE* file = std::fopen(native.c_str(), "wbe");
  if (file == nullptr) return 0;
  const bool marked = std::fputc(0xFF, file) != EOF && std::fputc(0xFE, file) != EOF;
  // The file is closed even when writing the mark failed.
  const bool closed = std::fclose(file) == 0;
  if (!marked || !closed) return 0;
  // The result of SetPermission is ignored: once the marked file exists, the call reports 1.
  SetPermission(path, permission);
  return 1;
}

std::int32_t CFileManager_Win::RemoveFile(const wchar* path) {
  std::string native;
  if (!NativePath(path, &native)) return 0;
  // The result of SetPermission is ignored; only unlink decides the result.
  SetPermission(path, kFilePermissionRead | kFilePermissionWrite);
  return ::unlink(native.c_str()) == 0 ? 1 : 0;
}

std::int32_t CFileManager_Win::SetPermission(const wchar* path, std::uint32_t flags) {
  std::string native;
  if (!NativePath(path, &native)) return 0;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return 0;
  // Example: mode 0644 with flags 1 gives 0044 | 0400 = 0444, and with flags 3 gives 0644. Group
  // and other read bits, execute bits and the special bits are all kept.
  mode_t mode = st.st_mode & 07777;
  mode &= ~mode_t(S_IRUSR | S_IWUSR | S_IWGRP | S_IWOTH);
  if (flags & kFilePermissionRead) mode |= S_IRUSR;
  if (flags & kFilePermissionWrite) mode |= S_IWUSR;
  return ::chmod(native.c_str(), mode) == 0 ? 1 : 0;
}

std::int32_t CFileManager_Win::IsFile(const wchar* path) {
  std::string native;
  // An empty converted path is rejected, so "" never tests the current folder.
  if (!NativePath(path, &native) || native.empty()) return 0;
  return platform::IsRegularFile(native) ? 1 : 0;
}

std::int32_t CFileManager_Win::IsDirectory(const wchar* path) {
  std::string native;
  if (!NativePath(path, &native) || native.empty()) return 0;
  return platform::IsDirectory(native) ? 1 : 0;
}

std::int32_t CFileManager_Win::GetFileTitle(const wchar* path, wstring* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (path == nullptr) return 0;
  wstring drive, dir, name, ext;
  // When the split fails, out stays empty.
  if (!platform::SplitPath(path, &drive, &dir, &name, &ext)) return 0;
  *out = std::move(name);
  return 1;
}

std::int32_t CFileManager_Win::GetExtension(const wchar* path, wstring* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (path == nullptr) return 0;
  wstring drive, dir, name, ext;
  if (!platform::SplitPath(path, &drive, &dir, &name, &ext)) return 0;
  *out = Osmira4::ToLowerString(ext.c_str());
  return 1;
}

wstring CFileManager_Win::ToForwardSlashes(const wchar* path) {
  return Osmira4::ReplaceChar(path, u'\\', u'/');
}

std::FILE* CFileManager_Win::OpenFile(const wchar* path, std::uint32_t flags) {
  std::string native;
  if (!NativePath(path, &native)) return nullptr;
  // Append mode checks neither the mark nor the file type.
  if (flags & kOpenFileAppend) return std::fopen(native.c_str(), "abe");
  // Opened without blocking and read only when it is a regular file: a FIFO or device in
  // place of a text file must not hang the reader.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // fstat runs before fdopen, and O_NONBLOCK is cleared only once the file is known to be regular,
  // so later reads block as normal.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  unsigned char mark[2] = {0, 0};
  // Reading the mark leaves the stream on the first unit, where ReadLine starts.
  if (std::fread(mark, 1, 2, file) != 2 || mark[0] != 0xFF || mark[1] != 0xFE) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

void CFileManager_Win::CloseFile(std::FILE** stream) {
  if (stream == nullptr || *stream == nullptr) return;
  std::fclose(*stream);
  *stream = nullptr;
}

std::int32_t CFileManager_Win::ReadLine(std::FILE* stream, wstring* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (stream == nullptr) return 0;
  StreamLock lock(stream);
  for (;;) {
    const int unit = ReadUnit(stream);
    if (unit == kNoUnit) break;
    if (unit == kCR || unit == kLF) {
      // A second CR or LF belongs to the same line end; anything else starts the next line.
      const int next = ReadUnit(stream);
      // Trace: "a" CR LF "b" gives "a", and both CR and LF are consumed. "a" CR "b" reads b, steps
      // back, and b starts the next line. CR CR counts as a single line end.
      if (next != kNoUnit && next != kCR && next != kLF) UnreadUnit(stream);
      break;
    }
    out->push_back(static_cast<wchar>(unit));
  }
  // An empty line and the end of the file both give 0 here.
  return out->empty() ? 0 : 1;
}

std::int32_t CFileManager_Win::WriteLine(std::FILE* stream, const wchar* text) {
  if (stream == nullptr || text == nullptr) return 0;
  const std::string bytes =
      platform::Utf16ToLeBytes(platform::wstring(platform::View(text)) + kCR + kLF);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 1 : 0;
}

std::int32_t CFileManager_Win::IsEndOfFile(std::FILE* stream) {
  if (stream == nullptr) return 1;
  StreamLock lock(stream);
  // Peeks one unit and steps back over it. A lone trailing byte is consumed, and the call reports
  // the end.
  if (ReadUnit(stream) == kNoUnit) return 1;
  UnreadUnit(stream);
  return 0;
}

std::int32_t SplitPathComponents(const wchar* path, wstring* drive,
                                 std::vector<wstring>* components) {
  if (drive != nullptr) drive->clear();
  if (components != nullptr) components->clear();
  if (path == nullptr || drive == nullptr || components == nullptr) return 0;
  wstring drv, dir, name, ext;
  if (!platform::SplitPath(path, &drv, &dir, &name, &ext)) return 0;
  // Without drives, an absolute path (one that starts at the root) plays the drive's part.
  dir = Osmira4::ReplaceChar(dir.c_str(), u'\\', u'/');
  // A relative path, whose folder part does not start with '/', fails here.
  if (dir.empty() || dir.front() != u'/') return 0;
  *drive = drv;
  wstring rest = dir;
  while (!rest.empty()) {
    // A folder part of "/a/b/" yields "", "a", "b" in turn. Empty pieces, from the leading '/' or
    // from doubled separators, are skipped.
    auto [piece, tail] = Osmira4::SplitAtFirst(rest.c_str(), u'/');
    if (!piece.empty()) components->push_back(std::move(piece));
    rest = std::move(tail);
  }
  // Name and extension are joined again, so "c" and ".txt" give "c.txt".
  wstring last = name + ext;
  if (!last.empty()) components->push_back(std::move(last));
  return 1;
}
