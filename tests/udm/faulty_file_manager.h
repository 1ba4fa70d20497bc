// A file manager for tests: forwards to CFileManager_Win and fails chosen operations, so
// failures that a root user cannot provoke with permissions can be injected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shared/file_manager_win.h"

namespace udm::testing {

// Fault settings shared through a shared_ptr between a test and each FaultyFileManager it builds,
// so the test can arm them before an operation and read writeLinesSeen after it.
struct Faults {
  int writeLinesBeforeFailure = -1;  // WriteLine succeeds this many times, then fails; -1 never
  bool failRemoveFile = false;
  bool failCreateTextFile = false;
  bool failOpenForAppend = false;
  bool hideDirectories = false;      // IsDirectory answers 0
  // Counts WriteLine calls only while writeLinesBeforeFailure is non-negative: with a limit of 1
  // the first call reaches the real manager and the second and every later call return 0.
  int writeLinesSeen = 0;
};

// Operations that no field of Faults governs forward unchanged to the CFileManager_Win it creates;
// an armed operation returns 0 or nullptr without reaching the real manager.
class FaultyFileManager final : public IFileManager {
 public:
  explicit FaultyFileManager(std::shared_ptr<Faults> faults)
      : faults_(std::move(faults)), real_(new CFileManager_Win()) {}

  // The destructor is private, so the object can only be destroyed through this Release call.
  void Release() override { delete this; }
  std::int32_t CreateDirectories(const platform::wchar* p) override { return real_->CreateDirectories(p); }
  std::int32_t DeleteDirectory(const platform::wchar* p) override { return real_->DeleteDirectory(p); }
  std::int32_t ListDirectory(const platform::wchar* p, std::vector<platform::wstring>* f,
                             std::vector<platform::wstring>* d) override {
    return real_->ListDirectory(p, f, d);
  }
  std::int32_t CreateTextFile(const platform::wchar* p, std::uint32_t permission) override {
    return faults_->failCreateTextFile ? 0 : real_->CreateTextFile(p, permission);
  }
  std::int32_t RemoveFile(const platform::wchar* p) override {
    return faults_->failRemoveFile ? 0 : real_->RemoveFile(p);
  }
  std::int32_t SetPermission(const platform::wchar* p, std::uint32_t f) override { return real_->SetPermission(p, f); }
  std::int32_t IsFile(const platform::wchar* p) override { return real_->IsFile(p); }
  std::int32_t IsDirectory(const platform::wchar* p) override {
    return faults_->hideDirectories ? 0 : real_->IsDirectory(p);
  }
  std::int32_t GetFileTitle(const platform::wchar* p, platform::wstring* o) override { return real_->GetFileTitle(p, o); }
  std::int32_t GetExtension(const platform::wchar* p, platform::wstring* o) override { return real_->GetExtension(p, o); }
  platform::wstring ToForwardSlashes(const platform::wchar* p) override { return real_->ToForwardSlashes(p); }
  std::FILE* OpenFile(const platform::wchar* p, std::uint32_t flags) override {
    // Only opens that carry the append flag fail, so a test can break a save while opens without
    // that flag still reach the real manager.
    if ((flags & kOpenFileAppend) && faults_->failOpenForAppend) return nullptr;
    return real_->OpenFile(p, flags);
  }
  void CloseFile(std::FILE** s) override { real_->CloseFile(s); }
  std::int32_t ReadLine(std::FILE* s, platform::wstring* o) override { return real_->ReadLine(s, o); }
  std::int32_t WriteLine(std::FILE* s, const platform::wchar* t) override {
    // The post-increment compares the count from before this call, so a limit of 0 fails the very
    // first write and a limit of 2 lets exactly two writes through.
    if (faults_->writeLinesBeforeFailure >= 0 &&
        faults_->writeLinesSeen++ >= faults_->writeLinesBeforeFailure) {
      return 0;
    }
    return real_->WriteLine(s, t);
  }
  std::int32_t IsEndOfFile(std::FILE* s) override { return real_->IsEndOfFile(s); }

 private:
  // Releases the wrapped manager that the constructor created.
  ~FaultyFileManager() { real_->Release(); }
  std::shared_ptr<Faults> faults_;
  IFileManager* real_;
};

// UTF-16LE bytes of a .udc file: the mark (when asked), then each line as given (the line
// ends are part of the given texts).
inline std::string UdcBytes(const std::u16string& text, bool mark = true) {
  // FF FE is the UTF-16 little-endian byte order mark; with mark false the bytes start directly
  // with the first unit.
  std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t unit : text) {
    // Low byte first, then high byte, so each code unit is stored little-endian: u'A' (0x0041)
    // becomes the bytes 41 00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace udm::testing
