// Where the reference host's render puts its WAV file, written the way command-line tools
// that write audio do, so that a render never destroys a file it was not asked to write:
//
// - a regular file, or a name that does not exist yet, is written under a temporary name of
//   the render's own beside it, `<file>.<6 letters or digits>.part`, created new, and
//   renamed over it only when the render succeeded (an older file survives a failed or
//   interrupted render); the temporary file is flushed to the disk before the rename, and
//   the folder after it, so that a crash leaves the old file or the new one whole. Renders
//   side by side to one output each write, rename and remove only their own temporary
//   file: the output is the file of the render that finished last, whole. A file that is
//   replaced keeps its mode, and its owner where the process may give it;
// - a symbolic link is followed: its final target is written (or created) as above, and
//   the link stays a link;
// - any other kind of file (a device, a FIFO), and any name that passes through a link of
//   /proc naming an open file (/dev/stdout, /proc/self/fd/1, /dev/fd/1), is opened as it
//   is (never followed by the link's text, which need not be a path: "pipe:[…]",
//   "gone.wav (deleted)") and written directly, once the whole WAV file is made in memory
//   (its header then holds its sizes, which a FIFO cannot be rewound to fill in); its write
//   errors are reported, a closed pipe too (when SIGPIPE is ignored);
// - refused, with a message: the score itself (the same file under any name), a folder, and
//   an existing file the user may not write (access(2)), which is left as it is.
//
// A temporary file stays only when the render is killed (SIGKILL, a crash).
//
// One object per render; it belongs to the thread that renders. Not copyable.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace host {

class InterruptGuard;

class OutputFile {
 public:
  OutputFile() = default;
  // Discards what was not committed (the temporary file Begin made, the open device).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Decides how `path` is written by a render of the score at `scorePath`, and opens a
  // device or FIFO (a FIFO's open waits for its reader). False with *error, one sentence
  // naming the file, when the output is refused or cannot be opened; nothing is changed.
  bool Open(const std::string& path, const std::string& scorePath, std::string* error);

  // Makes the file the render writes, once the render is about to write: for a regular
  // output the render's own temporary file, created new under a name no other file has
  // (so nothing anyone put in the folder is followed, written or removed). False with
  // *error, one sentence naming the file, when it cannot be made.
  bool Begin(std::string* error);

  // The output as the user named it.
  const std::string& Path() const { return path_; }
  // The file the render writes and a normalisation rewrites, by a path that names exactly
  // the file Begin made or the file in memory of a device or FIFO ("/proc/self/fd/<n>");
  // empty before Begin for a regular output.
  const std::string& WorkPath() const { return workPath_; }
  // The temporary file beside the output, once Begin made it; empty when the render is
  // held in memory.
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Whether the output is the file the process's standard output writes (a pipe the host's
  // output goes to, given as /dev/stdout): the render's reports then go to standard error,
  // so that the stream holds the WAV file alone.
  bool IsStandardOutput() const { return standardOutput_; }

  // Puts the finished work file in place: flushes it, renames it over the output's target
  // (with the replaced file's mode and owner) and flushes the folder, or writes it whole to
  // the device or FIFO. False with *error on failure, or when `interrupt` caught a signal
  // while a write was blocked.
  bool Commit(const InterruptGuard& interrupt, std::string* error);
  // Removes the temporary file Begin made, by its own name only (or drops the file in
  // memory), and closes the device; the destructor does the same for what was not committed.
  void Discard();

 private:
  void OpenRegular(const std::string& target, const struct stat* existing);
  bool OpenDirect(std::string* error);
  bool WriteDirect(const InterruptGuard& interrupt, std::string* error);

  std::string path_;
  std::string target_;         // the regular file renamed over: the end of the link chain
  std::string workPath_;
  std::string temporaryPath_;
  bool replaces_ = false;      // the target exists; its mode and owner are kept
  bool standardOutput_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  platform::UniqueFd part_;    // the temporary file Begin made, open while it is ours
  platform::UniqueFd device_;  // the device or FIFO, open for writing
  platform::UniqueFd memory_;  // the WAV file in memory for it
  bool committed_ = false;
};

}  // namespace host
