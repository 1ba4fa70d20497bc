// The single UVoice editor of the process: IUVoiceEditor and its extension IUVoiceEditor2.
//
// The editor works on its own copy of all UVoices (the working set); EndEdit with commit
// writes the working set back to the voice database and the user's configuration, EndEdit
// without commit reloads it. Only one editor exists at a time in the process.
//
// Ownership: the creator releases the editor with Release (slot 0), which lets a new editor
// be created. The list of GetUVoiceList and every working item (including items removed by
// DeleteUVoice) belong to the editor and stay valid until its Release; a discarding EndEdit
// replaces the working items.
// Thread safety: the editor serialises its slots with its own (re-entrant) lock; it does
// not hold that lock while it reads or writes the voice database.
// Arguments: the IUVoice arguments of slots 6 and 8 to 13 must be items of this editor's
// working set; any other pointer is refused with 0x83100422. Slots 4 to 13 clear the last
// error first and store 0x83100421 while the voice database is not initialised.
#pragma once

#include <cstdint>

#include "osmira/uvoice.h"
#include "osmira/uvoice_list.h"
#include "osmira/voice_lib.h"

namespace Osmira4 {

class IUVoiceEditor {
 public:
  // Slot 0: tells the creating object the editor is gone, then destroys the editor.
  virtual void Release() = 0;
  // Slot 1: the code of the last failed call (0 after a successful one).
  virtual std::uint32_t GetLastErrorCode() = 0;
  // Slot 2: the last error's message; valid until the next call on the editor.
  virtual const char16_t* GetLastErrorMessage() = 0;
  // Slot 3: the message of any result code (constant text).
  virtual const char16_t* GetErrorMessage(std::uint32_t code) = 0;
  // Slot 4: commit != 0 writes the working set back (a failure is left as the last error);
  // 0 discards every change since the last commit. The editor stays usable.
  virtual void EndEdit(std::int32_t commit) = 0;
  // Slot 5: the working set, owned by the editor.
  virtual IUVoiceList* GetUVoiceList() = 0;
  // Slot 6: a copy of a working item, not default, in the same bank at the lowest free
  // program change, with the given name; null on failure (0x83100483 when the bank is full).
  virtual IUVoice* DuplicateUVoice(IUVoice* source, const char16_t* name) = 0;
  // Slot 7: a new item of the voice library (bank select = its language id) at the lowest
  // free program change; null on failure. The library is only read through its interface.
  virtual IUVoice* CreateUVoice(IVoiceLib* voiceLib, const char16_t* name) = 0;
  // Slot 8: sets parameter 0..4 to a value in -127..127; 1 on success, else 0.
  virtual std::int32_t SetUVoiceParameter(IUVoice* uvoice, std::uint32_t index,
                                          std::int32_t value) = 0;
  // Slot 9: renames a working item; 1 on success, else 0.
  virtual std::int32_t SetUVoiceName(IUVoice* uvoice, const char16_t* name) = 0;
  // Slot 10: removes a working item (not the default, not the last of its voice library);
  // 1 on success, else 0.
  virtual std::int32_t DeleteUVoice(IUVoice* uvoice) = 0;
  // Slot 11: moves the default flag to a working item; 1 on success, else 0.
  virtual std::int32_t SetDefaultUVoice(IUVoice* uvoice) = 0;

 protected:
  ~IUVoiceEditor() = default;
};

class IUVoiceEditor2 : public IUVoiceEditor {
 public:
  // Slot 12: sets (or, with null, clears) the secondary voice library of a working item;
  // 1 on success, else 0.
  virtual std::int32_t SetSecondaryVoiceLib(IUVoice2* uvoice, IVoiceLib* voiceLib) = 0;
  // Slot 13: sets value 0..5 of the second parameter set to a value in -127..127; 1 on
  // success, else 0.
  virtual std::int32_t SetUVoiceParameter2(IUVoice2* uvoice, std::uint32_t index,
                                           std::int32_t value) = 0;

 protected:
  ~IUVoiceEditor2() = default;
};

}  // namespace Osmira4
