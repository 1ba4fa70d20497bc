// The updater's plain-text log: one file, appended to across runs, one line per entry.
//
// A line is: level label, date "2022-Jun-16", a blank, time "17:39:16" (local time,
// 24-hour clock), " : ", the message, a line feed. A message holding line feeds is written
// unchanged, so only its first line carries the prefix.
//
// Ownership and threads: held by shared pointer by the updater and every step; written from
// the user-interface thread only (the unpacking worker does not log). Each line goes out in
// one write() on a file opened for appending, so another process may read the file at the
// same time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace updater_utility {

enum log_level : int { log_info = 0, log_warn = 1, log_debug = 2, log_error = 3 };

class tiny_logger {
 public:
  tiny_logger() = default;
  ~tiny_logger();
  tiny_logger(const tiny_logger&) = delete;
  tiny_logger& operator=(const tiny_logger&) = delete;

  // Opens the file for appending, creating it (mode 0644) when missing; creates no folder.
  // The path must be a regular file or absent: a link (the last component is never
  // followed), a folder or a device is refused. On failure error_text gets the reason, the
  // log stays closed (every write is dropped) and the result is false.
  bool open(const std::string& path, std::string& error_text);
  bool is_open() const { return is_open_; }

  // Writes one line when the log is open. A level outside 0..3 throws std::out_of_range
  // ("Unable to find key in unordered_map."). Write errors are ignored.
  void write(int level, const std::string& message);

  // The label of a level ("[INFO] ", "[WARN] ", "[DEBUG] ", "[ERROR] "); throws
  // std::out_of_range as write does.
  static const std::string& level_label(int level);
  // The whole line for a local time, line feed included.
  static std::string format_line(int level, std::string_view message, const std::tm& local);

 private:
  bool is_open_ = false;
  int fd_ = -1;
};

}  // namespace updater_utility
