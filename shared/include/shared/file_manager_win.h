// CFileManager_Win: IFileManager over the Linux file system. Wide paths are converted to
// UTF-8 with '\' read as '/'; a path that is not valid UTF-16 names no file.
// Created with `new`, destroyed through Release.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/wide.h"
#include "shared/file_manager.h"

class CFileManager_Win final : public IFileManager {
 public:
  CFileManager_Win() = default;
  CFileManager_Win(const CFileManager_Win&) = delete;
  CFileManager_Win& operator=(const CFileManager_Win&) = delete;

  void Release() override;
  std::int32_t CreateDirectories(const platform::wchar* path) override;
  std::int32_t DeleteDirectory(const platform::wchar* path) override;
  std::int32_t ListDirectory(const platform::wchar* path, std::vector<platform::wstring>* files,
                             std::vector<platform::wstring>* directories) override;
  std::int32_t CreateTextFile(const platform::wchar* path, std::uint32_t permission) override;
  std::int32_t RemoveFile(const platform::wchar* path) override;
  std::int32_t SetPermission(const platform::wchar* path, std::uint32_t flags) override;
  std::int32_t IsFile(const platform::wchar* path) override;
  std::int32_t IsDirectory(const platform::wchar* path) override;
  std::int32_t GetFileTitle(const platform::wchar* path, platform::wstring* out) override;
  std::int32_t GetExtension(const platform::wchar* path, platform::wstring* out) override;
  platform::wstring ToForwardSlashes(const platform::wchar* path) override;
  std::FILE* OpenFile(const platform::wchar* path, std::uint32_t flags) override;
  void CloseFile(std::FILE** stream) override;
  std::int32_t ReadLine(std::FILE* stream, platform::wstring* out) override;
  std::int32_t WriteLine(std::FILE* stream, const platform::wchar* text) override;
  std::int32_t IsEndOfFile(std::FILE* stream) override;

 private:
  ~CFileManager_Win() = default;
};

// Splits an absolute path into its drive (always empty on this platform) and its folder
// and file components: "/a/b/c.txt" (or "\a\b\c.txt") gives a, b and c.txt; "/a/b/" gives
// a and b. Both outputs are cleared first. 0 for null, a relative path or a path that
// cannot be split (a folder part of 4096 units or more, a name or extension of 256 or
// more), else 1.
std::int32_t SplitPathComponents(const platform::wchar* path, platform::wstring* drive,
                                 std::vector<platform::wstring>* components);
