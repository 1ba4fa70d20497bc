/*
 * Appends timestamped, level-labelled lines to one log file that is held open as a descriptor.
 * open must succeed before write does anything, and it refuses anything that is not a regular
 * file, links included. write formats each line with format_line and loops until every byte is
 * out. The destructor closes the descriptor.
 */
#include "updater_utility/tiny_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace updater_utility {
namespace {

// Indexed by level: 0 info, 1 warn, 2 debug, 3 error.
const std::array<std::string, 4>& Labels() {
  static const std::array<std::string, 4> labels = {"[INFO] ", "[WARN] ", "[DEBUG] ",
                                                    "[ERROR] "};
  return labels;
}

// English month abbreviations, whatever locale the process has.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string ErrnoText(const char* what, const std::string& path, int err) {
  return std::string("tiny_logger::open : ") + what + " : " + path + " : " + std::strerror(err);
}

}  // namespace

tiny_logger::~tiny_logger() {
  if (fd_ >= 0) ::close(fd_);
}

const std::string& tiny_logger::level_label(int level) {
  // Levels outside 0..3 throw std::out_of_range, so a write with such a level throws as well.
  if (level < 0 || level > 3) throw std::out_of_range("Unable to find key in unordered_map.");
  return Labels()[static_cast<std::size_t>(level)];
}

std::string tiny_logger::format_line(int level, std::string_view message, const std::tm& t) {
  const std::string& label = level_label(level);
  // A tm_mon outside 0..11 prints as Jan rather than reading past the end of kMonths.
  const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  char stamp[64];
  // tm_year counts from 1900, so adding 1900 gives the four-digit year; the stamp ends with " : "
  // before the message.
  std::snprintf(stamp, sizeof stamp, "%04d-%s-%02d %02d:%02d:%02d : ", t.tm_year + 1900,
                kMonths[month], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line;
  line.reserve(label.size() + std::strlen(stamp) + message.size() + 1);
  line += label;
  line += stamp;
  line += message;
  line += '\n';
  return line;
}

bool tiny_logger::open(const std::string& path, std::string& error_text) {
  // A second open succeeds without doing anything, even with a different path, and leaves
  // error_text untouched.
  if (is_open_) return true;
  struct stat st{};
  // lstat does not follow a link, so a link is seen as non-regular and refused. A missing file is
  // allowed and is created below.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error_text = ErrnoText("status", path, errno);
      return false;
    }
  } else if (!S_ISREG(st.st_mode)) {
    error_text = "tiny_logger::open : not a regular file : " + path;
    return false;
  }
  // O_NOFOLLOW: a link planted after the check is refused too; O_NONBLOCK keeps a FIFO
  // from blocking the open (it is refused by the type check below).
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    error_text = ErrnoText("open", path, errno);
    return false;
  }
  // The file is checked again through the descriptor, which catches a FIFO or another non-regular
  // file put in place after the lstat check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error_text = "tiny_logger::open : not a regular file : " + path;
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared again once the open is done; a failing fcntl is ignored.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  is_open_ = true;
  return true;
}

void tiny_logger::write(int level, const std::string& message) {
  if (!is_open_) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = format_line(level, message, local);
  const char* p = line.data();
  std::size_t left = line.size();
  // A partial write continues from where it stopped. EINTR retries, and any other error silently
  // drops the rest of the line.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace updater_utility
