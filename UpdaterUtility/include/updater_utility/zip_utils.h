// Unpacking of the update packages (zip archives, read with minizip).
//
// extract_archive empties the destination folder (creating it when missing; the emptying
// works through descriptors, so any tree left there goes whatever its depth), then checks
// the sizes the archive declares and writes every entry below it, in archive order. Entry
// names are UTF-8 when the archive says so or when they are valid UTF-8, otherwise
// Shift_JIS (code page 932, where a trail byte may be 0x5C); both '/' and '\' separate components, and a name ending in a separator is a
// folder. Names that are absolute, hold a ".." or an empty component, or a NUL, are
// refused, and so are names longer than kMaxEntryNameBytes or deeper than kMaxEntryDepth
// components. Nothing below the destination is reached through a link: every component is
// opened relative to its parent without following links, and the destination itself must
// not be a link. Unix mode bits stored in the archive are applied to files, masked to 0755;
// other files get 0644 and folders 0755. Link entries are written as regular files holding
// the link text.
//
// Bounds on the unpacked size: an archive whose declared entry sizes add up to more than
// kMaxUnpackedBytes, or to more than the free space of the destination's file system less
// kFreeSpaceMarginBytes, is refused before anything is written; an entry whose data runs
// past its declared size is stopped there.
//
// Failures (a missing or corrupt archive, a read error, a bad checksum, an encrypted
// entry, a refused name, a size above the bounds, a file or folder that cannot be written)
// throw unzip_error. A failure after the destination was opened removes everything written
// below it, and the destination folder itself.
//
// Messages quote entry names in double quotes, with '"' and '\' preceded by '\' and
// control bytes written as \xNN.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace zip_utils {

class unzip_error : public std::runtime_error {
 public:
  // The message reads "unzip : <what> (error <code>)"; code is a minizip result (negative)
  // or an errno value (positive).
  unzip_error(const std::string& what, int code);
  int code() const { return code_; }

 private:
  int code_;
};

// Block in which entry data is read and written.
inline constexpr std::size_t kCopyBlockBytes = 8192;
// Bounds on what an archive may unpack: far above any real package, far below what would
// fill a disk or defeat the folder operations that follow.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;
inline constexpr std::uint64_t kFreeSpaceMarginBytes = std::uint64_t{16} << 20;
inline constexpr std::size_t kMaxEntryNameBytes = 1024;
inline constexpr std::size_t kMaxEntryDepth = 64;

void extract_archive(const std::string& archive, const std::string& destination);

// extract_archive with its failure turned into false and the failure's text.
// error_text is written only on failure. Thread safety: any thread; two calls must not
// share a destination.
bool unzip(const std::string& archive, const std::string& destination, std::string& error_text);

// Runs unzip on a worker thread (boost::thread with a packaged task holding its own copies
// of the paths) and, until the result is ready, calls pump() and waits one slice (16 ms).
// A worker that cannot be started is a failure with its reason in error_text. An exception
// from pump() is passed on after the worker has finished.
bool unzip_on_worker(const std::string& archive, const std::string& destination,
                     std::string& error_text, const std::function<void()>& pump,
                     std::chrono::milliseconds slice = std::chrono::milliseconds(16));

}  // namespace zip_utils
