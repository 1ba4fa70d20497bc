/*
 * Loads a whole file, or a given string, into memory and hands it out line by line from a
 * position. Open and SetText both restart at position 0. A failed Open leaves the reader empty and
 * not open.
 */
#include "voicedb/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool CTextReader::Open(const char* path, std::size_t maxBytes) {
  open_ = false;
  text_.clear();
  position_ = 0;
  if (path == nullptr || *path == '\0') return false;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Directories and files larger than maxBytes are refused before any read.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    // A read cut short by a signal is retried. Other errors end the loop, keeping what was read.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text_.append(buffer, static_cast<std::size_t>(got));
    // A file that grew after fstat is cut up to 65535 bytes past maxBytes but still opened.
    if (text_.size() > maxBytes) break;
  }
  ::close(fd);
  open_ = true;
  return true;
}

void CTextReader::SetText(std::string text) {
  text_ = std::move(text);
  position_ = 0;
  open_ = true;
}

bool CTextReader::ReadLine(std::string& line) {
  line.clear();
  if (position_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', position_);
  std::size_t next = end == std::string::npos ? text_.size() : end + 1;
  if (end == std::string::npos) end = text_.size();
  line.assign(text_, position_, end - position_);
  // Drops the '\r' of a CRLF break.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  position_ = next;
  return true;
}
