/*
 * Gives chunk streams positional reads and writes on either a POSIX descriptor or a byte vector
 * held in memory (fd_ of -1). Open makes the descriptor-backed kind and, for reading, caches the
 * size and maps the file when it can. FromBytes and CreateInMemory make the memory-backed kind,
 * for reading or writing. ReadAt, WriteAt and Size each choose between the byte vector, the
 * mapping and system calls.
 */
#include "voicedb/data_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/filesystem.h"

CDataFile::CDataFile(int fd, Mode mode) : fd_(fd), mode_(mode) {}

CDataFile::~CDataFile() {
  // The mapping is released before the descriptor; a memory-backed file, with fd_ -1, closes
  // nothing.
  if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), mapSize_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<CDataFile> CDataFile::Open(const char* path, Mode mode) {
  if (path == nullptr || *path == '\0') return nullptr;
  // Write mode creates the file or truncates an existing one, with permission bits 0644 when it
  // creates it.
  int flags = mode == Mode::kRead ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
  // Opened without blocking and kept only when it is a regular file: a FIFO or device in
  // place of a library file must not hang the reader, and a folder is no file.
  int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // Once the file is known to be regular, O_NONBLOCK is cleared so later reads and writes block
  // normally; any failure here closes the descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<CDataFile> file(new CDataFile(fd, mode));
  if (mode == Mode::kRead) {
    // The size is taken once from fstat, so a read-mode file that grows later keeps reporting its
    // size at open.
    file->cachedSize_ = static_cast<std::int64_t>(st.st_size);
    // Chunk readers make many small reads; a read-only mapping turns each into a copy
    // instead of a system call. Without a mapping (empty or unmappable file) reads use pread.
    if (st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<std::size_t>::max()) {
      const auto size = static_cast<std::size_t>(st.st_size);
      // On MAP_FAILED map_ stays unset, and ReadAt falls back to platform::ReadAt.
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        file->map_ = static_cast<const std::uint8_t*>(map);
        file->mapSize_ = size;
      }
    }
  }
  return file;
}

std::unique_ptr<CDataFile> CDataFile::FromBytes(std::vector<std::uint8_t> bytes) {
  // The file is memory-backed and in read mode, so WriteAt on it returns -1.
  std::unique_ptr<CDataFile> file(new CDataFile(-1, Mode::kRead));
  file->bytes_ = std::move(bytes);
  return file;
}

std::unique_ptr<CDataFile> CDataFile::FromBytes(const std::string& bytes) {
  return FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::unique_ptr<CDataFile> CDataFile::CreateInMemory() {
  return std::unique_ptr<CDataFile>(new CDataFile(-1, Mode::kWrite));
}

std::int64_t CDataFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  if (size == 0) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
  // Memory-backed reads copy only what lies before the end and return 0 at or past it: 10 bytes at
  // offset 6 of 12 give 6.
  if (fd_ < 0) {
    if (offset >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  if (map_ != nullptr) {
    if (offset >= mapSize_) return 0;
    std::size_t n = std::min<std::size_t>(size, mapSize_ - static_cast<std::size_t>(offset));
    std::memcpy(buffer, map_ + offset, n);
    return static_cast<std::int64_t>(n);
  }
  return platform::ReadAt(fd_, buffer, size, offset);
}

std::int64_t CDataFile::WriteAt(const void* buffer, std::size_t size, std::uint64_t offset) {
  if (mode_ != Mode::kWrite) return -1;
  if (size == 0) return 0;
  if (fd_ < 0) {
    // end < offset catches wraparound. The vector grows zero-filled up to end, so 4 bytes at
    // offset 10 of a 6-byte vector leave bytes 6..9 zero and a size of 14.
    std::uint64_t end = offset + size;
    if (end < offset || end > bytes_.max_size()) return -1;
    if (bytes_.size() < end) bytes_.resize(static_cast<std::size_t>(end), 0);
    std::memcpy(bytes_.data() + offset, buffer, size);
    return static_cast<std::int64_t>(size);
  }
  std::size_t done = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < size) {
    ssize_t put = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      // An interrupted pwrite is retried. Any other error returns the bytes already written, or -1
      // if none, and a zero return ends the loop with a short count.
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t CDataFile::Size() const {
  if (fd_ < 0) return static_cast<std::int64_t>(bytes_.size());
  // Here only Open in read mode fills the cache, so any other descriptor-backed file is measured
  // by platform::FileSize on each call.
  if (cachedSize_ >= 0) return cachedSize_;
  return platform::FileSize(fd_);
}
