// The voice database manager's read interfaces: IDBM and its extension IDBM2.
//
// The objects are reference-counted process-wide singletons of the voice database manager
// (cx_DUV4), obtained with its CreateDBM / CreateDBM2 exports (see dbm_exports.h).
//
// Ownership: the holder of a reference gives it back with Release (slot 0). Items returned
// by the getters belong to the voice database (see uvoice.h, voice_lib.h, exp_lib.h);
// iterators are released by the caller; the string list of GetXSynthPartnerList belongs
// to the voice database. Texts returned by GetLastErrorMessage stay valid until the next
// call on the object; those of GetErrorMessage are constant.
// Thread safety: every slot may be called from any host thread. The object guards its last
// error and callback list with its own lock and reads the voice data under the voice
// database's data lock. The last error is shared by every thread (and, for the two
// singletons, by both objects), so a reader on another thread may see a newer code.
// Errors: data slots clear the last error first; 0x83100421 while the voice database is not
// initialised; 0x83100422 for a null required argument. Not finding an item is not an error.
#pragma once

#include <cstdint>

#include "osmira/dbm_iterators.h"
#include "osmira/exp_lib.h"
#include "osmira/uvoice.h"
#include "osmira/voice_lib.h"
#include "osmira/string_list.h"

namespace Osmira4 {

// A host function called after every UVoice edit that was ended with commit, on the
// thread that committed, with no lock of the voice database held.
using UVoiceChangeCallback = void (*)(std::uint64_t userValue1, std::uint64_t userValue2);

// The version GetVersion reports.
inline constexpr std::uint32_t kDBMVersion = 0x04020001;

class IDBM {
 public:
  // Slot 0: gives back one reference (takes the voice database manager's library lock).
  virtual void Release() = 0;
  // Slot 1: the code of the last failed call (0 after a successful one).
  virtual std::uint32_t GetLastErrorCode() = 0;
  // Slot 2: the last error's message; valid until the next call on the object.
  virtual const char16_t* GetLastErrorMessage() = 0;
  // Slot 3: the message of any result code (constant text).
  virtual const char16_t* GetErrorMessage(std::uint32_t code) = 0;
  // Slot 4: kDBMVersion.
  virtual std::uint32_t GetVersion() = 0;
  // Slot 5: appends fn (once; a second registration of the same fn changes nothing) to the
  // callbacks called after each committed UVoice edit. Returns a ResultCode.
  virtual std::uint32_t RegisterCallback(UVoiceChangeCallback fn, std::uint64_t userValue1,
                                         std::uint64_t userValue2) = 0;
  // Slot 6: the live UVoice filed under (bankSelect, programChange), or null.
  virtual IUVoice* GetUVoice(std::int32_t bankSelect, std::int32_t programChange) = 0;
  // Slot 7: the live default UVoice, or null.
  virtual IUVoice* GetDefaultUVoice() = 0;
  // Slot 8: a new iterator over copies of every UVoice; the caller releases it.
  virtual IUVoiceIter* CreateUVoiceIterator() = 0;
  // Slot 9: the live voice library of that id, or null.
  virtual IVoiceLib* GetVoiceLib(const char16_t* id) = 0;
  // Slot 10: a new iterator over copies of every voice library; the caller releases it.
  virtual IVoiceLibIter* CreateVoiceLibIterator() = 0;
  // Slot 11: the expression library (owned by the voice database), or null.
  virtual IExpLib* GetExpLib() = 0;
  // Slot 12: 1 when more than 127 UVoices use the bank, else 0 (also for a bank above 127
  // and while not initialised, in which case the last error is not touched).
  virtual std::int32_t IsProgramChangeFull(std::uint32_t bankSelect) = 0;

 protected:
  ~IDBM() = default;
};

class IDBM2 : public IDBM {
 public:
  // Slot 13: a new iterator over copies of the cross-synthesis groups; the caller releases it.
  virtual IXSynthGroupIter* CreateXSynthGroupIterator() = 0;
  // Slot 14: the ids of the voice libraries that may pair with library `id`, owned by the
  // voice database; null when there are none or on failure.
  virtual IStringList* GetXSynthPartnerList(const char16_t* id) = 0;

 protected:
  ~IDBM2() = default;
};

}  // namespace Osmira4
