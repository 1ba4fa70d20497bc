// CVoiceLib: an installed voice library as the voice database hands it out.
// Ownership: owned by the voice database's library map or by an iterator.
// Thread safety: immutable once made; the getters may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dbm/records.h"
#include "osmira/voice_lib.h"
#include "platform/wide.h"

namespace Osmira4 {

class CVoiceLib final : public IVoiceLib {
 public:
  explicit CVoiceLib(const VoiceLibRecord& record);
  CVoiceLib(const CVoiceLib&) = default;
  CVoiceLib& operator=(const CVoiceLib&) = delete;
  ~CVoiceLib() = default;

  const platform::wchar* GetID() override { return id_.c_str(); }
  const platform::wchar* GetDRP() override { return drp_.c_str(); }
  std::uint32_t GetLanguageID() override { return languageId_; }
  std::uint32_t GetGeneration() override { return generation_; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  // The library's database (.ddb) path.
  const platform::wchar* GetPath() override { return path_.c_str(); }
  std::int32_t GetDefaultParameter(std::uint32_t index) override {
    return index < 5 ? defaultParameter_[index] : 0;
  }

  const platform::wstring& Id() const { return id_; }
  const platform::wstring& Name() const { return name_; }
  std::uint32_t LanguageId() const { return languageId_; }
  const std::int32_t* DefaultParameters() const { return defaultParameter_; }

 private:
  platform::wstring id_;
  platform::wstring drp_;
  std::uint32_t languageId_;
  std::uint32_t generation_;
  platform::wstring name_;
  platform::wstring path_;
  std::int32_t defaultParameter_[5];
};

// Voice libraries by id, in plain UTF-16 code-unit order; the map owns them.
using VoiceLibMap = std::map<platform::wstring, std::unique_ptr<CVoiceLib>>;

}  // namespace Osmira4
