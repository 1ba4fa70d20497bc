// A voice library object of the test's own, for editor calls that take any IVoiceLib.
#pragma once

#include <cstdint>

#include "osmira/voice_lib.h"
#include "platform/wide.h"

namespace dbmtest {

// Answers IVoiceLib from fixed values: the id, language and name given to it, generation 4, and
// empty DRP and path.
class FakeVoiceLib final : public Osmira4::IVoiceLib {
 public:
  FakeVoiceLib(platform::wstring id, std::uint32_t languageId, platform::wstring name = u"Fake")
      : id_(std::move(id)), name_(std::move(name)), languageId_(languageId) {}
  const platform::wchar* GetID() override { return id_.c_str(); }
  const platform::wchar* GetDRP() override { return u""; }
  std::uint32_t GetLanguageID() override { return languageId_; }
  std::uint32_t GetGeneration() override { return 4; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetPath() override { return u""; }
  // Returns 10 for indexes 0 through 4 and 0 above; the editor test reads these back from a
  // created UVoice.
  std::int32_t GetDefaultParameter(std::uint32_t index) override { return index < 5 ? 10 : 0; }

 private:
  platform::wstring id_;
  platform::wstring name_;
  std::uint32_t languageId_;
};

}  // namespace dbmtest
