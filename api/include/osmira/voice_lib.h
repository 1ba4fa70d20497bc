// An installed voice library (one singer's database on disk). Read-only item of the voice
// database manager.
//
// Ownership: never released by its receiver. Items from IDBM::GetVoiceLib belong to the
// voice database and stay valid until Terminate; items from an iterator until that iterator
// is released. Every text returned belongs to the item.
// Thread safety: the getters only read immutable fields and may be called from any thread.
#pragma once

#include <cstdint>

namespace Osmira4 {

class IVoiceLib {
 public:
  // Slot 0: the library's id (at most 16 characters).
  virtual const char16_t* GetID() = 0;
  // Slot 1: the library's DRP text.
  virtual const char16_t* GetDRP() = 0;
  // Slot 2: the language id (also the bank select of the library's UVoices).
  virtual std::uint32_t GetLanguageID() = 0;
  // Slot 3: the registry generation the library was found in: 2, 3 or 4.
  virtual std::uint32_t GetGeneration() = 0;
  // Slot 4: the display name.
  virtual const char16_t* GetName() = 0;
  // Slot 5: the path of the library's database.
  virtual const char16_t* GetPath() = 0;
  // Slot 6: default timbre parameter 0..4 (indices as UVoiceParameterIndex); 0 above 4.
  virtual std::int32_t GetDefaultParameter(std::uint32_t index) = 0;

 protected:
  ~IVoiceLib() = default;
};

}  // namespace Osmira4
