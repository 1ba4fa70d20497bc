// A file that chunk streams read and write by position. Reads never move a shared file
// position (a read-only mapping of a file opened for reading, else pread/pwrite with 64-bit
// offsets), so several streams, and several threads
// each with its own stream, may read one open file. A file can also live in memory, for
// building and checking chunk bytes without touching the disk.
//
// Ownership: whoever opens a CDataFile closes it (by destroying it); streams only borrow it.
// Thread safety: concurrent ReadAt calls are safe; writes need external serialisation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDataFile {
 public:
  enum class Mode { kRead, kWrite };  // kWrite creates or truncates ("wb")

  // Opens a regular file on disk; null when it cannot be opened, is not a regular file
  // (a folder, FIFO or device) or the path is null/empty. The open never blocks.
  static std::unique_ptr<CDataFile> Open(const char* path, Mode mode);
  static std::unique_ptr<CDataFile> Open(const std::string& path, Mode mode) {
    return Open(path.c_str(), mode);
  }
  // A read-only file whose content is the given bytes.
  static std::unique_ptr<CDataFile> FromBytes(std::vector<std::uint8_t> bytes);
  static std::unique_ptr<CDataFile> FromBytes(const std::string& bytes);
  // An empty in-memory file open for writing (and reading back).
  static std::unique_ptr<CDataFile> CreateInMemory();

  ~CDataFile();
  CDataFile(const CDataFile&) = delete;
  CDataFile& operator=(const CDataFile&) = delete;

  // Reads up to `size` bytes at `offset`; returns the bytes read (fewer at the end of the
  // file) or -1 on an I/O error.
  std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Writes `size` bytes at `offset`, growing the file; returns the bytes written or -1.
  std::int64_t WriteAt(const void* buffer, std::size_t size, std::uint64_t offset);
  // Current size in bytes, or -1.
  std::int64_t Size() const;
  bool IsWritable() const { return mode_ == Mode::kWrite; }
  bool IsInMemory() const { return fd_ < 0; }
  // The content of an in-memory file (empty for a file on disk).
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // The bytes a read at any offset below *count copies from (an in-memory file, or a
  // mapped file of known size): ReadAt of n bytes at an offset with offset + n <= *count
  // copies exactly those bytes. Null (and *count 0) when reads go to the file.
  // The pointer is valid until the next write.
  const std::uint8_t* ReadableBytes(std::uint64_t* count) const {
    if (fd_ < 0) {
      *count = bytes_.size();
      return bytes_.data();
    }
    if (map_ != nullptr && cachedSize_ >= 0) {
      *count = std::min<std::uint64_t>(mapSize_, static_cast<std::uint64_t>(cachedSize_));
      return map_;
    }
    *count = 0;
    return nullptr;
  }

 private:
  CDataFile(int fd, Mode mode);

  int fd_ = -1;
  Mode mode_ = Mode::kRead;
  std::int64_t cachedSize_ = -1;  // size of a read-only file on disk, taken at open
  const std::uint8_t* map_ = nullptr;  // read-only mapping of a file opened for reading
  std::size_t mapSize_ = 0;
  std::vector<std::uint8_t> bytes_;
};
