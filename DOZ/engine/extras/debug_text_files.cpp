/*
 * Builds and writes the numbered debug files: the constructor checks the three names once, PathOf
 * joins them with a padded index, Open truncates a slot's file, and Write opens it on first use,
 * then writes and flushes.
 */
#include "extras/debug_text_files.h"

#include <cstring>

DebugTextFiles::DebugTextFiles(const char* folder, const char* prefix, const char* extension) {
  usable_ = CopyName(folder_, folder, false) && CopyName(prefix_, prefix, true) &&
            CopyName(extension_, extension, true);
}

DebugTextFiles::~DebugTextFiles() {
  for (std::FILE*& f : files_) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
}

bool DebugTextFiles::CopyName(char* target, const char* text, bool plainName) {
  if (text == nullptr) return false;
  const std::size_t n = std::strlen(text);
  // n + 1 bytes are copied, so 259 characters is the longest accepted name.
  if (n >= kNameSize) return false;
  if (plainName && std::memchr(text, '/', n) != nullptr) return false;
  std::memcpy(target, text, n + 1);
  return true;
}

std::string DebugTextFiles::PathOf(std::int32_t index) const {
  if (!usable_ || index < 0 || index >= kFileCount) return std::string();
  char number[16];
  // Pads to three digits: index 7 gives "007", while 1023 stays "1023".
  std::snprintf(number, sizeof(number), "%03d", static_cast<int>(index));
  std::string path = folder_;
  path += '/';
  path += prefix_;
  path += number;
  path += '.';
  path += extension_;
  return path;
}

std::int32_t DebugTextFiles::Open(std::int32_t index) {
  const std::string path = PathOf(index);
  if (path.empty()) return -1;
  // A non-empty path means PathOf already checked the index range.
  std::FILE*& slot = files_[static_cast<std::size_t>(index)];
  if (slot != nullptr) std::fclose(slot);
  slot = std::fopen(path.c_str(), "w");
  return slot != nullptr ? 0 : -1;
}

bool DebugTextFiles::IsOpen(std::int32_t index) const {
  return index >= 0 && index < kFileCount && files_[static_cast<std::size_t>(index)] != nullptr;
}

std::int32_t DebugTextFiles::Write(std::int32_t index, const char* text) {
  if (!usable_ || index < 0 || index >= kFileCount) return EOF;
  std::FILE* f = files_[static_cast<std::size_t>(index)];
  if (f == nullptr) {
    if (Open(index) != 0) return EOF;
    f = files_[static_cast<std::size_t>(index)];
  }
  if (text == nullptr) {
    // Forces a terminator so fputs stops inside the buffer even when all 1,024 bytes were filled.
    message_[kMessageSize - 1] = '\0';
    text = message_.data();
  }
  if (std::fputs(text, f) == EOF) return EOF;
  // fflush yields 0 or EOF, the result of Write.
  return std::fflush(f);
}
