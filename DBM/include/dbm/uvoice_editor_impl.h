// CUVoiceEditor: the single UVoice editor of the process, working on its own copy of every
// UVoice (the working set) until EndEdit commits or discards the changes.
//
// Ownership: created by a singleton's CreateUVoiceEditor and released by the host with
// Release. It holds its creator alive until then, so the creator (and its
// listener role) outlives it. Working items, items removed by DeleteUVoice and items
// replaced by a discarding EndEdit stay alive until Release, so pointers the host still
// holds stay valid.
// Thread safety: every slot runs under the editor's re-entrant lock; the editor calls its
// listener's OnEditFinished with no lock held. Lock order: editor lock, then the voice
// database's locks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbm/editor_listener.h"
#include "dbm/uvoice_item.h"
#include "dbm/uvoice_list.h"
#include "osmira/dbm.h"
#include "osmira/uvoice_editor.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class CUVoiceEditor final : public IUVoiceEditor2 {
 public:
  // A new editor with the working set loaded; null with *error set on failure. Once the
  // editor is handed out, the caller takes the hold on the listener that the editor gives
  // back (ReleaseEditorHold) at its release.
  static CUVoiceEditor* Create(IUVoiceEditorListener* listener, ResultCode* error);

  CUVoiceEditor(const CUVoiceEditor&) = delete;
  CUVoiceEditor& operator=(const CUVoiceEditor&) = delete;

  void Release() override;
  std::uint32_t GetLastErrorCode() override;
  const platform::wchar* GetLastErrorMessage() override;
  const platform::wchar* GetErrorMessage(std::uint32_t code) override;
  void EndEdit(std::int32_t commit) override;
  IUVoiceList* GetUVoiceList() override;
  IUVoice* DuplicateUVoice(IUVoice* source, const platform::wchar* name) override;
  IUVoice* CreateUVoice(IVoiceLib* voiceLib, const platform::wchar* name) override;
  std::int32_t SetUVoiceParameter(IUVoice* uvoice, std::uint32_t index,
                                  std::int32_t value) override;
  std::int32_t SetUVoiceName(IUVoice* uvoice, const platform::wchar* name) override;
  std::int32_t DeleteUVoice(IUVoice* uvoice) override;
  std::int32_t SetDefaultUVoice(IUVoice* uvoice) override;
  std::int32_t SetSecondaryVoiceLib(IUVoice2* uvoice, IVoiceLib* voiceLib) override;
  std::int32_t SetUVoiceParameter2(IUVoice2* uvoice, std::uint32_t index,
                                   std::int32_t value) override;

  // The working item behind an interface pointer, or null.
  CUVoice* FindEditorUVoice(const IUVoice* item) const;
  // Working items whose primary library id equals `id` ignoring case (0 for null).
  std::int32_t CountUVoicesOfVoiceLib(const platform::wchar* id) const;

 private:
  explicit CUVoiceEditor(IUVoiceEditorListener* listener);
  ~CUVoiceEditor() = default;

  void ClearError();
  void SetError(ResultCode code);
  // Clears the last error; false (0x83100421 stored) when not initialised.
  bool Begin();
  // Begin, then the working item behind `item`; null with the error stored (0x83100421
  // when not initialised, 0x83100422 for an unknown item). The caller holds the lock.
  CUVoice* BeginOnItem(const IUVoice* item);
  // The shared body of SetUVoiceParameter and SetUVoiceParameter2: takes the lock, checks
  // the item and that the value is within -127..127, then calls `set` on the item.
  using ParameterSetter = std::int32_t (CUVoice::*)(std::uint32_t, std::int32_t);
  std::int32_t SetItemParameter(const IUVoice* uvoice, ParameterSetter set, std::uint32_t index,
                                std::int32_t value);
  // Adds an item at its address and rebuilds the list.
  CUVoice* AddItem(std::unique_ptr<CUVoice> item);
  // Moves an item out of the working set into the retired items.
  void KeepDeletedUVoice(CUVoice* item);
  void RefreshUVoiceList();

  std::recursive_mutex lock_;
  ResultCode lastError_ = kResultOk;
  const platform::wchar* lastMessage_ = u"";
  IUVoiceEditorListener* listener_;
  UVoiceMap workingSet_;
  std::vector<std::unique_ptr<CUVoice>> deletedItems_;
  CUVoiceList list_;
};

}  // namespace Osmira4
