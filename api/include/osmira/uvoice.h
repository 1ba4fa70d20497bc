// A UVoice: a voice library with a set of timbre parameters, filed under a bank select and a
// program change. Read-only item of the voice database manager.
//
// Ownership: an IUVoice is never released by its receiver. Items from IDBM::GetUVoice and
// GetDefaultUVoice belong to the voice database and stay valid until the next committed
// UVoice edit or Terminate; items from an iterator until that iterator is released; items
// of an editor until that editor is released. Every text returned belongs to the item.
// Thread safety: the getters only read immutable fields and may be called from any thread.
#pragma once

#include <cstdint>

namespace Osmira4 {

// Parameter indices of a UVoice (GetParameter, GetParameter2, GetDefaultParameter).
enum UVoiceParameterIndex : std::uint32_t {
  kUVoiceBreathiness = 0,
  kUVoiceBrightness = 1,
  kUVoiceClearness = 2,
  kUVoiceGenderFactor = 3,
  kUVoiceOpening = 4,
  kUVoiceVolume = 5,  // second parameter set only
};
inline constexpr std::uint32_t kUVoiceParameterCount = 5;
inline constexpr std::uint32_t kUVoiceParameter2Count = 6;

class IUVoice {
 public:
  // Slot 0.
  virtual std::int32_t GetBankSelect() = 0;
  // Slot 1.
  virtual std::int32_t GetProgramChange() = 0;
  // Slot 2: parameter 0..4 (-127..127); 0 for an index above 4.
  virtual std::int32_t GetParameter(std::uint32_t index) = 0;
  // Slot 3: 1 for the default UVoice, else 0.
  virtual std::int32_t IsDefault() = 0;
  // Slot 4: the UVoice's name (never null).
  virtual const char16_t* GetName() = 0;
  // Slot 5: the primary voice library's name (never null).
  virtual const char16_t* GetVoiceLibName() = 0;
  // Slot 6: the primary voice library's id (never null).
  virtual const char16_t* GetVoiceLibID() = 0;

 protected:
  ~IUVoice() = default;
};

// Every UVoice object of the voice database manager implements IUVoice2.
class IUVoice2 : public IUVoice {
 public:
  // Slot 7: value 0..5 of the second parameter set (used with a secondary voice library);
  // 0 for an index above 5.
  virtual std::int32_t GetParameter2(std::uint32_t index) = 0;
  // Slot 8: the secondary voice library's name; empty when there is none.
  virtual const char16_t* GetSecondaryVoiceLibName() = 0;
  // Slot 9: the secondary voice library's id; empty when there is none.
  virtual const char16_t* GetSecondaryVoiceLibID() = 0;

 protected:
  ~IUVoice2() = default;
};

}  // namespace Osmira4
