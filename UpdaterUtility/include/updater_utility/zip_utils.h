// Unpacking of the update packages (zip archives, read with minizip).
//
// extract_archive empties the destination folder (creating it when missing), then writes
// every entry below it, in archive order. Entry names are UTF-8 when the archive says so
// or when they are valid UTF-8, otherwise Shift_JIS (code page 932, where a trail byte may
// be 0x5C); both '/' and '\' separate components, and a name ending in a separator is a
// folder. Names that are absolute, hold a ".." or an empty component, or a NUL, are
// refused. Nothing below the destination is reached through a link: every component is
// opened relative to its parent without following links, and the destination itself must
// not be a link. Unix mode bits stored in the archive are applied to files, masked to 0755;
// other files get 0644 and folders 0755. Link entries are written as regular files holding
// the link text.
//
// Failures (a missing or corrupt archive, a read error, a bad checksum, an encrypted
// entry, a refused name, a file or folder that cannot be written) throw unzip_error;
// whatever was written before the failure stays on disk.
#pragma once

#include <chrono>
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
