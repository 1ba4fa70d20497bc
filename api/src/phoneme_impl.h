// CPhoneme and CPhonemeList: the converter's result objects. Created with `new`, held in
// the converter's owned-object pool and destroyed only through IAutoReleaseObject::Release.
#pragma once

#include <cstdint>
#include <vector>

#include "osmira/phoneme.h"
#include "platform/wide.h"
#include "shared/auto_release_object.h"

namespace Osmira4 {

class CPhoneme final : public IPhoneme, public IAutoReleaseObject {
 public:
  CPhoneme(platform::wstring phonemes, platform::wstring lyric)
      : phonemes_(std::move(phonemes)), lyric_(std::move(lyric)) {}
  CPhoneme(const CPhoneme&) = delete;
  CPhoneme& operator=(const CPhoneme&) = delete;

  const platform::wchar* GetPhonemes() override { return phonemes_.c_str(); }
  const platform::wchar* GetLyric() override { return lyric_.c_str(); }
  std::uint32_t IsConverted() override { return converted_; }
  void Release() override { delete this; }

  void SetPhonemes(platform::wstring phonemes) {
    phonemes_ = std::move(phonemes);
    converted_ = 1;
  }
  void SetLyric(platform::wstring lyric) { lyric_ = std::move(lyric); }
  void MarkConverted() { converted_ = 1; }

 private:
  ~CPhoneme() = default;

  platform::wstring phonemes_;
  platform::wstring lyric_;
  std::uint32_t converted_ = 0;
};

// Owns its phonemes: releasing the list releases every phoneme in it.
class CPhonemeList final : public IPhonemeList, public IAutoReleaseObject {
 public:
  CPhonemeList() = default;
  CPhonemeList(const CPhonemeList&) = delete;
  CPhonemeList& operator=(const CPhonemeList&) = delete;

  std::uint32_t GetCount() override { return static_cast<std::uint32_t>(items_.size()); }
  IPhoneme* GetPhoneme(std::uint32_t index) override {
    return index < items_.size() ? items_[index] : nullptr;
  }
  void Release() override {
    for (CPhoneme* item : items_) item->Release();
    delete this;
  }

  // Takes ownership. Throws std::bad_alloc (the phoneme is then released).
  void Append(CPhoneme* item) {
    try {
      items_.push_back(item);
    } catch (...) {
      item->Release();
      throw;
    }
  }
  CPhoneme* At(std::size_t index) { return items_[index]; }

 private:
  ~CPhonemeList() = default;

  std::vector<CPhoneme*> items_;
};

}  // namespace Osmira4
