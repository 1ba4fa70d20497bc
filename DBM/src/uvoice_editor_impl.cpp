/*
 * CUVoiceEditor edits a working set of UVoices keyed by bank and program change, loaded from
 * CDBMApp when the editor is created. Every public edit takes lock_ and runs Begin, which clears
 * the last error and checks that the DBM is initialised. It then maps the host's IUVoice pointer
 * to an item of the working set by identity. Changes stay in the working set until EndEdit commits
 * them or reloads it. Items removed by deletion or by a discarded edit move into deletedItems_, so
 * pointers the host already holds stay valid until Release.
 */
#include "dbm/uvoice_editor_impl.h"

#include <new>

#include "dbm/dbm_app.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

namespace {

// Accepts -127 to 127 inclusive.
bool IsParameterValue(std::int32_t value) { return value >= -127 && value <= 127; }

// A null text becomes an empty string.
wstring TextOf(const wchar* text) { return text ? wstring(text) : wstring(); }

}  // namespace

// A failed load or any exception deletes the partly built editor and returns null, with the reason
// in *error.
CUVoiceEditor* CUVoiceEditor::Create(IUVoiceEditorListener* listener, ResultCode* error) {
  CUVoiceEditor* editor = nullptr;
  try {
    editor = new CUVoiceEditor(listener);
    *error = CDBMApp::Instance().LoadEditorWorkingSet(&editor->workingSet_);
    if (*error == kResultOk) {
      editor->RefreshUVoiceList();
      return editor;
    }
  } catch (const std::bad_alloc&) {
    *error = kResultOutOfMemory;
  } catch (...) {
    *error = kResultCannotInitialize;
  }
  delete editor;
  return nullptr;
}

CUVoiceEditor::CUVoiceEditor(IUVoiceEditorListener* listener) : listener_(listener) {}

void CUVoiceEditor::Release() {
  // The listener is copied first, because members cannot be read after delete this.
  IUVoiceEditorListener* listener = listener_;
  listener->OnEditorReleased(this);
  delete this;
  listener->ReleaseEditorHold();
}

void CUVoiceEditor::ClearError() {
  lastError_ = kResultOk;
  lastMessage_ = u"";
}

void CUVoiceEditor::SetError(ResultCode code) {
  lastError_ = code;
  lastMessage_ = Osmira4::GetErrorMessage(code);
}

bool CUVoiceEditor::Begin() {
  ClearError();
  // On success the error stays cleared, so each operation reports only its own failure.
  if (CDBMApp::Instance().IsInitialised()) return true;
  SetError(kResultDbmNotInitialized);
  return false;
}

std::uint32_t CUVoiceEditor::GetLastErrorCode() {
  std::lock_guard guard(lock_);
  return lastError_;
}

const wchar* CUVoiceEditor::GetLastErrorMessage() {
  std::lock_guard guard(lock_);
  return lastMessage_;
}

const wchar* CUVoiceEditor::GetErrorMessage(std::uint32_t code) {
  return Osmira4::GetErrorMessage(code);
}

// The lookup is by pointer identity. Pointers to deleted items no longer match, so they are
// rejected.
CUVoice* CUVoiceEditor::FindEditorUVoice(const IUVoice* item) const {
  if (item == nullptr) return nullptr;
  for (const auto& [address, working] : workingSet_) {
    if (static_cast<const IUVoice*>(working.get()) == item) return working.get();
  }
  return nullptr;
}

CUVoice* CUVoiceEditor::BeginOnItem(const IUVoice* item) {
  if (!Begin()) return nullptr;
  CUVoice* found = FindEditorUVoice(item);
  if (found == nullptr) SetError(kResultDbmInvalidParameter);
  return found;
}

std::int32_t CUVoiceEditor::SetItemParameter(const IUVoice* uvoice, ParameterSetter set,
                                             std::uint32_t index, std::int32_t value) {
  std::lock_guard guard(lock_);
  CUVoice* item = BeginOnItem(uvoice);
  if (item == nullptr) return 0;
  // The value is checked against the range. The index is left to the setter, whose result is
  // returned.
  if (!IsParameterValue(value)) {
    SetError(kResultDbmInvalidParameter);
    return 0;
  }
  return (item->*set)(index, value);
}

std::int32_t CUVoiceEditor::CountUVoicesOfVoiceLib(const wchar* id) const {
  if (id == nullptr) return 0;
  // IDs are compared after ToUpperString, so case does not matter. A null ID counts 0.
  const wstring wanted = ToUpperString(id);
  std::int32_t count = 0;
  for (const auto& [address, item] : workingSet_) {
    if (ToUpperString(item->GetVoiceLibID()) == wanted) ++count;
  }
  return count;
}

void CUVoiceEditor::RefreshUVoiceList() { list_.Refresh(workingSet_); }

// Callers pass an item whose program change they found free, so the address is new to the map.
CUVoice* CUVoiceEditor::AddItem(std::unique_ptr<CUVoice> item) {
  CUVoice* added = item.get();
  const UVoiceAddress address{item->GetBankSelect(), item->GetProgramChange()};
  workingSet_.emplace(address, std::move(item));
  RefreshUVoiceList();
  return added;
}

// Ownership moves to deletedItems_ before the map entry is erased. An item not in the working set
// changes nothing.
void CUVoiceEditor::KeepDeletedUVoice(CUVoice* item) {
  for (auto it = workingSet_.begin(); it != workingSet_.end(); ++it) {
    if (it->second.get() == item) {
      deletedItems_.push_back(std::move(it->second));
      workingSet_.erase(it);
      return;
    }
  }
}

void CUVoiceEditor::EndEdit(std::int32_t commit) {
  {
    std::lock_guard guard(lock_);
    // When Begin fails, the call returns early and the listener is not told.
    if (!Begin()) return;
    try {
      if (commit != 0) {
        const ResultCode result = CDBMApp::Instance().CommitEditorWorkingSet(workingSet_);
        // Only fatal results are recorded as errors.
        if (IsFatalResult(result)) SetError(result);
      } else {
        UVoiceMap reloaded;
        const ResultCode result = CDBMApp::Instance().LoadEditorWorkingSet(&reloaded);
        if (result != kResultOk) {
          SetError(result);
        } else {
          // Items the host obtained before stay alive until the editor is released.
          deletedItems_.reserve(deletedItems_.size() + workingSet_.size());
          for (auto& [address, item] : workingSet_) deletedItems_.push_back(std::move(item));
          workingSet_ = std::move(reloaded);
          RefreshUVoiceList();
        }
      }
    } catch (const std::bad_alloc&) {
      SetError(kResultOutOfMemory);
    } catch (...) {
      SetError(kResultCannotInitialize);
    }
  }
  // The listener is called after lock_ is released, whether the edit was committed or discarded.
  listener_->OnEditFinished(this, commit);
}

IUVoiceList* CUVoiceEditor::GetUVoiceList() {
  std::lock_guard guard(lock_);
  if (!Begin()) return nullptr;
  return &list_;
}

IUVoice* CUVoiceEditor::DuplicateUVoice(IUVoice* source, const wchar* name) {
  std::lock_guard guard(lock_);
  CUVoice* from = BeginOnItem(source);
  if (from == nullptr) return nullptr;
  if (name == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return nullptr;
  }
  // The copy goes to the lowest free program change in the source's bank. A full bank returns -1.
  const std::int32_t programChange = LowestFreeProgramChange(workingSet_, from->GetBankSelect());
  if (programChange < 0) {
    SetError(kResultProgramChangeFull);
    return nullptr;
  }
  try {
    auto copy = std::make_unique<CUVoice>(*from);
    copy->SetProgramChange(programChange);
    // A copy is never the default, even when its source is.
    copy->SetDefault(false);
    copy->SetName(name);
    return AddItem(std::move(copy));
  } catch (...) {
    SetError(kResultOutOfMemory);
    return nullptr;
  }
}

IUVoice* CUVoiceEditor::CreateUVoice(IVoiceLib* voiceLib, const wchar* name) {
  std::lock_guard guard(lock_);
  if (!Begin()) return nullptr;
  if (voiceLib == nullptr || name == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return nullptr;
  }
  // The bank is the library's language ID.
  const std::uint32_t bank = voiceLib->GetLanguageID();
  const std::int32_t programChange = LowestFreeProgramChange(workingSet_, bank);
  if (programChange < 0) {
    SetError(kResultProgramChangeFull);
    return nullptr;
  }
  try {
    UVoiceRecord r;
    r.bankSelect = static_cast<std::int32_t>(bank);
    r.programChange = programChange;
    r.name = CutUVoiceName(name);
    r.voiceLibName = TextOf(voiceLib->GetName());
    r.voiceLibId = TextOf(voiceLib->GetID());
    // Only the five base parameters come from the library defaults, and no secondary library is
    // set.
    for (std::uint32_t i = 0; i < 5; ++i) r.parameter[i] = voiceLib->GetDefaultParameter(i);
    return AddItem(std::make_unique<CUVoice>(r));
  } catch (...) {
    SetError(kResultOutOfMemory);
    return nullptr;
  }
}

std::int32_t CUVoiceEditor::SetUVoiceParameter(IUVoice* uvoice, std::uint32_t index,
                                               std::int32_t value) {
  return SetItemParameter(uvoice, &CUVoice::SetParameter, index, value);
}

std::int32_t CUVoiceEditor::SetUVoiceName(IUVoice* uvoice, const wchar* name) {
  std::lock_guard guard(lock_);
  CUVoice* item = BeginOnItem(uvoice);
  if (item == nullptr) return 0;
  if (name == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return 0;
  }
  try {
    return item->SetName(name);
  } catch (...) {
    SetError(kResultOutOfMemory);
    return 0;
  }
}

std::int32_t CUVoiceEditor::DeleteUVoice(IUVoice* uvoice) {
  std::lock_guard guard(lock_);
  CUVoice* item = BeginOnItem(uvoice);
  if (item == nullptr) return 0;
  // The default UVoice cannot be deleted.
  if (item->IsDefault() != 0) {
    SetError(kResultCannotDeleteDefaultUVoice);
    return 0;
  }
  try {
    // The last UVoice of a voice library cannot be deleted.
    if (CountUVoicesOfVoiceLib(item->GetVoiceLibID()) < 2) {
      SetError(kResultCannotDeleteUniqueUVoice);
      return 0;
    }
    // With the space reserved, the push_back in KeepDeletedUVoice cannot throw between the move
    // and the erase.
    deletedItems_.reserve(deletedItems_.size() + 1);
    KeepDeletedUVoice(item);
    RefreshUVoiceList();
    return 1;
  } catch (...) {
    SetError(kResultOutOfMemory);
    return 0;
  }
}

std::int32_t CUVoiceEditor::SetDefaultUVoice(IUVoice* uvoice) {
  std::lock_guard guard(lock_);
  CUVoice* item = BeginOnItem(uvoice);
  if (item == nullptr) return 0;
  // Only the first default found is cleared. When that is the item itself, it is set again just
  // below.
  for (const auto& [address, working] : workingSet_) {
    if (working->IsDefault() != 0) {
      working->SetDefault(false);
      break;
    }
  }
  item->SetDefault(true);
  return 1;
}

std::int32_t CUVoiceEditor::SetSecondaryVoiceLib(IUVoice2* uvoice, IVoiceLib* voiceLib) {
  std::lock_guard guard(lock_);
  CUVoice* item = BeginOnItem(uvoice);
  if (item == nullptr) return 0;
  try {
    // A null library clears the secondary name and ID.
    if (voiceLib == nullptr) {
      item->SetSecondaryVoiceLib(wstring(), wstring());
      return 1;
    }
    const wstring id = TextOf(voiceLib->GetID());
    // The secondary library must have the item's bank and a different ID from the primary.
    if (voiceLib->GetLanguageID() != static_cast<std::uint32_t>(item->GetBankSelect()) ||
        id == item->GetVoiceLibID()) {
      SetError(kResultDbmInvalidParameter);
      return 0;
    }
    // A non-empty ID must form an XSynth pair with the primary library.
    if (!id.empty() && CDBMApp::Instance().IsXSynthPair(id.c_str(), item->GetVoiceLibID()) == 0) {
      SetError(kResultUVoiceMismatch);
      return 0;
    }
    item->SetSecondaryVoiceLib(TextOf(voiceLib->GetName()), id);
    return 1;
  } catch (...) {
    SetError(kResultOutOfMemory);
    return 0;
  }
}

std::int32_t CUVoiceEditor::SetUVoiceParameter2(IUVoice2* uvoice, std::uint32_t index,
                                                std::int32_t value) {
  return SetItemParameter(uvoice, &CUVoice::SetParameter2, index, value);
}

}  // namespace Osmira4
