// The .udc file of a WordTable: reading it line by line, and writing it atomically.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/filesystem.h"
#include "shared/string_utils.h"
#include "udm/udm_codes.h"
#include "udm/word_table.h"

namespace udm {
namespace {

constexpr platform::wchar kTab = u'\t';

// Flushes the stream's buffer and the file's data to the disk.
bool FlushToDisk(std::FILE* stream) {
  return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
}

// Makes a rename in `path`'s folder durable; a folder that cannot be synced is not an error
// (the rename itself already happened).
void SyncParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::int32_t WordTable::Load(const platform::wchar* path) {
  Clear();
  if (path == nullptr) return kBadPath;
  if (!files_->IsFile(path)) return kNoSuchDictionary;
  std::FILE* stream = files_->OpenFile(path, kOpenFileRead);
  if (stream == nullptr) return kFileNotOpened;
  platform::wstring line;
  for (;;) {
    if (!files_->ReadLine(stream, &line)) {
      if (files_->IsEndOfFile(stream)) break;
      continue;  // a blank line
    }
    auto [word, rest] = Osmira4::SplitAtFirst(line.c_str(), kTab);
    auto [pronunciation, ignored] = Osmira4::SplitAtFirst(rest.c_str(), kTab);
    Add(word.c_str(), pronunciation.c_str());  // a refused pair is skipped
  }
  files_->CloseFile(&stream);
  SeekToBegin();
  return kOk;
}

std::int32_t WordTable::Save(const platform::wchar* path) {
  if (path == nullptr || files_->IsDirectory(path)) return kBadPath;
  const platform::wstring temporary = platform::wstring(path) + u".tmp";
  if (files_->IsFile(temporary.c_str())) files_->RemoveFile(temporary.c_str());
  if (!files_->CreateTextFile(temporary.c_str(), kFilePermissionRead | kFilePermissionWrite)) {
    return kFileNotCreated;
  }
  std::FILE* stream = files_->OpenFile(temporary.c_str(), kOpenFileAppend);
  if (stream == nullptr) {
    files_->RemoveFile(temporary.c_str());
    return kFileNotOpened;
  }
  std::int32_t result = kOk;
  platform::wstring line;
  for (const auto& [key, entry] : entries_) {
    line = entry.syllabicatedWord;
    line += kTab;
    line += entry.pronunciation;
    if (!files_->WriteLine(stream, line.c_str())) {
      result = kLineNotWritten;
      break;
    }
  }
  if (result == kOk && !FlushToDisk(stream)) result = kLineNotWritten;
  files_->CloseFile(&stream);
  if (result != kOk) {
    files_->RemoveFile(temporary.c_str());
    return result;
  }
  const std::string target = platform::ToNative(path);
  if (::rename(platform::ToNative(temporary.c_str()).c_str(), target.c_str()) != 0) {
    files_->RemoveFile(temporary.c_str());
    return kFileNotRemoved;
  }
  SyncParentFolder(target);
  files_->SetPermission(path, kFilePermissionRead);
  return kOk;
}

}  // namespace udm
