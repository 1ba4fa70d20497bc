// The API's wrapper of one language's lyric-to-phoneme module: IG2PAModule. It forwards to
// the module's seven exports (the records and answers are those of the lyric module
// protocol, r2er/protocol.h) with checks of the handle and of null pointers added.
//
// Ownership: the wrapper belongs to the API library (IOsmira::GetR2ERModule) and is valid
// until Terminate. Records stay owned by the caller. Default texts belong to the module.
// Thread safety: no lock. The module has one conversion instance; the host serialises all
// use of one language's module and of the converters built on it.
#pragma once

#include <cstdint>

extern "C" {
struct R2erLyricRecord;  // 72-byte input record (r2er/protocol.h)
struct R2erPhonemeList;  // 2,564-byte output record (r2er/protocol.h)
}

namespace Osmira4 {

class IUDMModule;

class IG2PAModule {
 public:
  // Slot 0: r2erCreate(0, udm): the handle 0, or -1 (also when unbound).
  virtual std::int32_t Create(IUDMModule* udm) = 0;
  // Slot 1: r2erGetSyllable: -1 unbound or null record/list, -2 negative handle.
  virtual std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* in,
                                   R2erPhonemeList* out, std::int32_t lastPiece) = 0;
  // Slot 2: r2erPut; a record whose lyric is empty is passed as null (end of input).
  // -1 unbound, -2 negative handle.
  virtual std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) = 0;
  // Slot 3: r2erGet: -1 unbound or null list, -2 negative handle.
  virtual std::int32_t Get(std::int32_t handle, R2erPhonemeList* out) = 0;
  // Slot 4: r2erDelete: -1 unbound, -2 negative handle.
  virtual std::int32_t Delete(std::int32_t handle) = 0;
  // Slot 5: the module's default lyric (module-owned constant), null when unbound.
  virtual const char16_t* GetDefaultLyric() = 0;
  // Slot 6: the module's default phoneme string, null when unbound.
  virtual const char16_t* GetDefaultPhoneme() = 0;
  // Slot 7: the language id of the module's registry entry.
  virtual std::int32_t GetLanguageID() = 0;
  // Slot 8: full path of the loaded file, owned by the wrapper.
  virtual const char16_t* GetModulePath() = 0;

 protected:
  ~IG2PAModule() = default;
};

}  // namespace Osmira4
