/*
 * Holds one user voice built from a UVoiceRecord and turned back into one by ToRecord. The voice
 * has a bank select and program change address, a name, two parameter arrays, and primary and
 * secondary voice library names and ids. Setters check their index and return 1 when they store a
 * value or 0 when they reject it; getters return 0 for an index out of range. CompareUVoiceOrder
 * orders voices by address, and CutUVoiceName bounds a name's length.
 */
#include "dbm/uvoice_item.h"

#include <algorithm>

namespace Osmira4 {

CUVoice::CUVoice(const UVoiceRecord& r)
    : bankSelect_(r.bankSelect),
      programChange_(r.programChange),
      isDefault_(r.isDefault != 0 ? 1 : 0),
      name_(r.name),
      voiceLibName_(r.voiceLibName),
      secondaryVoiceLibName_(r.secondaryVoiceLibName),
      voiceLibId_(r.voiceLibId),
      secondaryVoiceLibId_(r.secondaryVoiceLibId) {
  // The whole record arrays are copied, but the accessors below reach parameter_ only through
  // index 4 and parameter2_ only through index 5.
  std::copy(std::begin(r.parameter), std::end(r.parameter), parameter_);
  std::copy(std::begin(r.parameter2), std::end(r.parameter2), parameter2_);
}

std::int32_t CUVoice::GetParameter(std::uint32_t index) {
  return index < 5 ? parameter_[index] : 0;
}

std::int32_t CUVoice::GetParameter2(std::uint32_t index) {
  return index < 6 ? parameter2_[index] : 0;
}

std::int32_t CUVoice::SetName(const platform::wchar* name) {
  if (name == nullptr) return 0;
  name_ = CutUVoiceName(name);
  return 1;
}

std::int32_t CUVoice::SetParameter(std::uint32_t index, std::int32_t value) {
  if (index >= 5) return 0;
  parameter_[index] = value;
  return 1;
}

std::int32_t CUVoice::SetParameter2(std::uint32_t index, std::int32_t value) {
  if (index >= 6) return 0;
  // Values outside -127..127 are stored clamped and the call still returns 1: 200 is stored as
  // 127. SetParameter, by contrast, stores any value unchanged.
  parameter2_[index] = std::clamp(value, -127, 127);
  return 1;
}

void CUVoice::SetSecondaryVoiceLib(const platform::wstring& name, const platform::wstring& id) {
  secondaryVoiceLibName_ = name;
  secondaryVoiceLibId_ = id;
}

UVoiceRecord CUVoice::ToRecord() const {
  UVoiceRecord r;
  r.bankSelect = bankSelect_;
  r.programChange = programChange_;
  r.isDefault = static_cast<std::uint32_t>(isDefault_);
  std::copy(std::begin(parameter_), std::end(parameter_), r.parameter);
  std::copy(std::begin(parameter2_), std::end(parameter2_), r.parameter2);
  r.name = name_;
  r.voiceLibName = voiceLibName_;
  r.secondaryVoiceLibName = secondaryVoiceLibName_;
  r.voiceLibId = voiceLibId_;
  r.secondaryVoiceLibId = secondaryVoiceLibId_;
  return r;
}

bool CompareUVoiceOrder(IUVoice* a, IUVoice* b) {
  // Null sorts first. A null b never comes after anything, a null a comes before any non-null b,
  // and two nulls compare equal, which keeps the ordering strict.
  if (b == nullptr) return false;
  if (a == nullptr) return true;
  // Bank select decides first and program change only breaks ties: (bank 1, program 3) sorts
  // before (bank 2, program 0).
  if (a->GetBankSelect() != b->GetBankSelect()) return a->GetBankSelect() < b->GetBankSelect();
  return a->GetProgramChange() < b->GetProgramChange();
}

platform::wstring CutUVoiceName(const platform::wchar* name) {
  if (name == nullptr) return platform::wstring();
  // The length is WcsNLen's count capped at kMaxUVoiceNameUnits, so a longer name is truncated
  // rather than rejected.
  return platform::wstring(name, platform::WcsNLen(name, kMaxUVoiceNameUnits));
}

}  // namespace Osmira4
