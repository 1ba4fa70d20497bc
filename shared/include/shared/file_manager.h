// IFileManager: folder creation and listing, file tests, parts of a path, and line
// reading and writing of UTF-16LE text files that begin with the byte-order mark FF FE.
//
// Paths are NUL-terminated UTF-16 text; '\' is read as '/'. Every operation given a null
// path fails (0, an empty result or null). Failures are reported by the result alone.
// The interface is internal to each library (it passes standard strings and vectors).
//
// Ownership: the user creates an instance and releases it with Release; streams from
// OpenFile belong to the caller, who closes them with CloseFile.
// Thread safety: no locks; instances hold no state. One stream is used by one thread at
// a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/wide.h"

// Permission flags of CreateTextFile and SetPermission; other bits are ignored.
inline constexpr std::uint32_t kFilePermissionRead = 1;
inline constexpr std::uint32_t kFilePermissionWrite = 2;
// Open flags of OpenFile: append when set, otherwise read (the mark is required).
inline constexpr std::uint32_t kOpenFileRead = 0;
inline constexpr std::uint32_t kOpenFileAppend = 2;

class IFileManager {
 public:
  // Slot 0: deletes the object.
  virtual void Release() = 0;
  // Slot 1: creates every missing folder of an absolute path. 1 when the path is a
  // folder afterwards. A relative path that is not already a folder creates nothing.
  virtual std::int32_t CreateDirectories(const platform::wchar* path) = 0;
  // Slot 2: removes an empty folder. 1 when removed.
  virtual std::int32_t DeleteDirectory(const platform::wchar* path) = 0;
  // Slot 3: lists a folder into plain entry names ("." and ".." included), sorted
  // case-insensitively. Both vectors are cleared first. 1 when the folder was listed.
  virtual std::int32_t ListDirectory(const platform::wchar* path,
                                     std::vector<platform::wstring>* files,
                                     std::vector<platform::wstring>* directories) = 0;
  // Slot 4: creates or truncates a file holding only the mark FF FE, then applies the
  // permission flags. 1 on success.
  virtual std::int32_t CreateTextFile(const platform::wchar* path, std::uint32_t permission) = 0;
  // Slot 5: makes the file readable and writable, then deletes it. 1 when deleted.
  virtual std::int32_t RemoveFile(const platform::wchar* path) = 0;
  // Slot 6: sets the owner's read (bit 0) and write (bit 1) permission; write is taken
  // from group and others. 1 on success.
  virtual std::int32_t SetPermission(const platform::wchar* path, std::uint32_t flags) = 0;
  // Slot 7: 1 when the path exists and is not a folder.
  virtual std::int32_t IsFile(const platform::wchar* path) = 0;
  // Slot 8: 1 when the path exists and is a folder.
  virtual std::int32_t IsDirectory(const platform::wchar* path) = 0;
  // Slot 9: the file name without folder and extension. 1 when the path could be split.
  virtual std::int32_t GetFileTitle(const platform::wchar* path, platform::wstring* out) = 0;
  // Slot 10: the extension with its dot, in lower case ("" when there is none). 1 when the
  // path could be split.
  virtual std::int32_t GetExtension(const platform::wchar* path, platform::wstring* out) = 0;
  // Slot 11: the path with every '\' replaced by '/'; empty for null.
  virtual platform::wstring ToForwardSlashes(const platform::wchar* path) = 0;
  // Slot 12: opens for reading (the mark FF FE is required and consumed) or, with
  // kOpenFileAppend, for appending (nothing checked). Null on failure.
  virtual std::FILE* OpenFile(const platform::wchar* path, std::uint32_t flags) = 0;
  // Slot 13: closes a non-null stream and sets the caller's pointer to null.
  virtual void CloseFile(std::FILE** stream) = 0;
  // Slot 14: reads one line into out (cleared first). Any of CR, LF, CR LF, LF CR, CR CR
  // and LF LF ends a line; the end of the file ends it too. 1 when at least one unit was
  // read into out; 0 for an empty line and at the end of the file (IsEndOfFile tells them
  // apart).
  virtual std::int32_t ReadLine(std::FILE* stream, platform::wstring* out) = 0;
  // Slot 15: writes the text followed by CR LF. 1 when everything was written.
  virtual std::int32_t WriteLine(std::FILE* stream, const platform::wchar* text) = 0;
  // Slot 16: 1 when no further unit can be read from the stream (also for null), else 0.
  // Reading no unit moves nothing: the next ReadLine starts where it would have.
  virtual std::int32_t IsEndOfFile(std::FILE* stream) = 0;

 protected:
  ~IFileManager() = default;
};
