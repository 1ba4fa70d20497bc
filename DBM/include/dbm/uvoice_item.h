// CUVoice: the UVoice item of the voice database and of the editor's working set.
//
// Ownership: owned by whoever made it (the voice database's UVoice map, an iterator or an
// editor); receivers of an IUVoice never free it.
// Thread safety: the getters read fields that do not change once the item is published;
// the setters are used only by the editor on its own working items, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dbm/records.h"
#include "osmira/uvoice.h"
#include "platform/wide.h"

namespace Osmira4 {

// Longest UVoice name kept, in UTF-16 units.
inline constexpr std::size_t kMaxUVoiceNameUnits = 260;

class CUVoice final : public IUVoice2 {
 public:
  explicit CUVoice(const UVoiceRecord& record);  // the preset name is not kept
  CUVoice(const CUVoice&) = default;
  CUVoice& operator=(const CUVoice&) = delete;
  ~CUVoice() = default;

  std::int32_t GetBankSelect() override { return bankSelect_; }
  std::int32_t GetProgramChange() override { return programChange_; }
  std::int32_t GetParameter(std::uint32_t index) override;
  std::int32_t IsDefault() override { return isDefault_; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetVoiceLibName() override { return voiceLibName_.c_str(); }
  const platform::wchar* GetVoiceLibID() override { return voiceLibId_.c_str(); }
  std::int32_t GetParameter2(std::uint32_t index) override;
  const platform::wchar* GetSecondaryVoiceLibName() override {
    return secondaryVoiceLibName_.c_str();
  }
  const platform::wchar* GetSecondaryVoiceLibID() override { return secondaryVoiceLibId_.c_str(); }

  // Editor setters.
  void SetProgramChange(std::int32_t programChange) { programChange_ = programChange; }
  void SetDefault(bool isDefault) { isDefault_ = isDefault ? 1 : 0; }
  // Null gives 0 and changes nothing; otherwise the name (cut to kMaxUVoiceNameUnits) and 1.
  std::int32_t SetName(const platform::wchar* name);
  // Index 0..4; another index gives 0. The value is stored as given.
  std::int32_t SetParameter(std::uint32_t index, std::int32_t value);
  // Index 0..5, the value clamped to -127..127; another index gives 0.
  std::int32_t SetParameter2(std::uint32_t index, std::int32_t value);
  void SetSecondaryVoiceLib(const platform::wstring& name, const platform::wstring& id);

  // The record this item would be written as (no preset name).
  UVoiceRecord ToRecord() const;

 private:
  std::int32_t bankSelect_;
  std::int32_t programChange_;
  std::int32_t parameter_[5];
  std::int32_t parameter2_[6];
  std::int32_t isDefault_;
  platform::wstring name_;
  platform::wstring voiceLibName_;
  platform::wstring secondaryVoiceLibName_;
  platform::wstring voiceLibId_;
  platform::wstring secondaryVoiceLibId_;
};

// UVoices filed under (bank select, program change); the map owns them.
using UVoiceMap = std::map<UVoiceAddress, std::unique_ptr<CUVoice>>;

// Tells whether a comes before b: null first, then by bank select, then program change.
bool CompareUVoiceOrder(IUVoice* a, IUVoice* b);

// The first `kMaxUVoiceNameUnits` units of a text (null reads as empty).
platform::wstring CutUVoiceName(const platform::wchar* name);

}  // namespace Osmira4
