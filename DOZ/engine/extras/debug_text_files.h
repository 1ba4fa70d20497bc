// DebugTextFiles: a diagnostic facility of the engine library: up to 1,024 numbered text
// files in one folder, "<folder>/<prefix><index, at least three digits>.<extension>",
// each opened (for writing, truncated) on its first use and flushed after every write.
// Nothing on the audio path uses it.
//
// Refusals: an index outside 0 .. 1,023; a folder, prefix or extension that is null or
// 260 bytes or longer (the object is then unusable: every Open and Write refuses); a
// prefix or extension holding '/' (the file would leave the folder).
//
// Ownership: the object owns its open files and closes them when destroyed. Threads: one
// thread at a time; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

class DebugTextFiles {
 public:
  static constexpr std::int32_t kFileCount = 1024;
  static constexpr std::size_t kNameSize = 260;      // bytes, terminator included
  static constexpr std::size_t kMessageSize = 1024;  // bytes of the message buffer

  DebugTextFiles(const char* folder, const char* prefix, const char* extension);
  ~DebugTextFiles();
  DebugTextFiles(const DebugTextFiles&) = delete;
  DebugTextFiles& operator=(const DebugTextFiles&) = delete;

  // True when the three names were accepted.
  bool Usable() const { return usable_; }
  // Opens (or reopens, closing the old handle) file `index`. 0 when open, -1 when
  // refused or when the file cannot be opened (its handle then stays null).
  std::int32_t Open(std::int32_t index);
  // Writes `text` (null: the message buffer, cut at its last byte) to file `index`,
  // opening it first when needed, and flushes. 0 on success, -1 (EOF) when refused, when
  // the file cannot be opened or when writing or flushing fails.
  std::int32_t Write(std::int32_t index, const char* text);
  // The message buffer a null text writes (kMessageSize bytes, owned by the object).
  char* MessageBuffer() { return message_.data(); }
  // Whether file `index` is open.
  bool IsOpen(std::int32_t index) const;
  // The path of file `index` (empty when refused).
  std::string PathOf(std::int32_t index) const;

 private:
  static bool CopyName(char* target, const char* text, bool plainName);

  std::array<std::FILE*, kFileCount> files_{};
  char folder_[kNameSize] = {};
  char prefix_[kNameSize] = {};
  char extension_[kNameSize] = {};
  std::array<char, kMessageSize> message_{};
  bool usable_ = false;
};
