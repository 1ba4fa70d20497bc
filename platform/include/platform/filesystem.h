// File system services: sorted directory listing, attributes, folders, positional reads.
// Thread safety: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide.h"

namespace platform {

struct DirEntry {
  std::string name;  // plain entry name (UTF-8)
  bool isDirectory = false;
};

// Lists a folder, "." and ".." included (as the Windows search does), sorted
// case-insensitively (ASCII folding), then ordinally. Returns false when the folder
// cannot be listed. `pattern` filters names with '*' and '?' (ASCII case-insensitive);
// "*" or "*.*" match everything.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out,
                   const char* pattern = "*");

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);  // exists and is not a folder
bool MakeDirectory(const std::string& path);  // one level; true when it exists afterwards
bool RemoveDirectory(const std::string& path);

// Wide-path conveniences (UTF-8 on disk).
std::string ToNative(const wchar* path);  // UTF-16 -> UTF-8, '\' -> '/'

// Positional read of up to `size` bytes at `offset`, retrying short reads; returns the
// bytes read (less at end of file) or -1 on error. Never moves a shared file position.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// Size of an open file, or -1.
std::int64_t FileSize(int fd);

// Writes a whole file atomically: temporary file in the same folder, fsync, rename, fsync
// of the folder. A new file gets mode 0666 less the umask; a replaced file keeps its mode.
// Returns false (and leaves any old file untouched) on failure.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size);
// The same with the permission bits of a new file (an existing file keeps its own).
bool WriteFileAtomicWithMode(const std::string& path, const void* data, std::size_t size,
                             unsigned mode);
// Reads a whole regular file (opened without blocking, so a FIFO or device is refused at
// once) of at most `maxBytes`. False when it cannot be opened or read, is no regular file
// or is larger; `error` (optional) then says which, with the path.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{64} << 20;
bool ReadWholeFile(const std::string& path, std::string* out,
                   std::size_t maxBytes = kMaxWholeFileBytes, std::string* error = nullptr);

// '*' and '?' wildcard match with ASCII case folding (the pattern rule of ListDirectory).
bool MatchesPattern(const char* name, const char* pattern);

}  // namespace platform
