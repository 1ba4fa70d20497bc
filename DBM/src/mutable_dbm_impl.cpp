/*
 * Keeps two process-wide singletons, CMutableDBM and CMutableDBM2. Each lives in a static Slot
 * that counts host references (from Acquire and Release) separately from holds (from Hold and
 * Unhold). An object is deleted only when both counts reach zero, and the delete runs after
 * DBMLock is let go. CMutableDBM2 keeps its CMutableDBM alive with a hold, not a host reference.
 * Both singletons open editors through OpenEditor, which allows one editor per process and gives
 * that editor a hold on its creator.
 */
#include "dbm/mutable_dbm_impl.h"

#include <new>

#include "dbm/dbm_app.h"
#include "dbm/uvoice_editor_impl.h"

namespace Osmira4 {

namespace {

// One singleton slot: the live object, the host's references and the library's own holds.
template <class T>
struct Slot {
  T* object = nullptr;
  // The number of Acquire calls not yet matched by Release or ReleaseHostReferenceOnce.
  std::uint32_t hostReferences = 0;
  // The number of Hold calls not yet matched by Unhold.
  std::uint32_t holds = 0;
};

template <class T>
Slot<T>& TheSlot() {
  // There is one function-local static per type, built on first use.
  static Slot<T> slot;
  return slot;
}

// Drops one count; true when the object is to be destroyed (the slot is then cleared).
// The caller holds DBMLock.
template <class T>
bool Drop(T* object, bool host) {
  Slot<T>& slot = TheSlot<T>();
  // A pointer other than the live object, such as one left over from an earlier instance, changes
  // nothing.
  if (slot.object != object) return false;
  std::uint32_t& count = host ? slot.hostReferences : slot.holds;
  // A count that is already zero is not decremented, so a call without a matching acquire cannot
  // wrap the count.
  if (count == 0) return false;
  --count;
  // For example, with 1 host reference and 1 hold, Release leaves 0 and 1, and the object lives on
  // until Unhold.
  if (slot.hostReferences != 0 || slot.holds != 0) return false;
  slot.object = nullptr;
  return true;
}

template <class T>
void DropAndMaybeDestroy(T* object, bool host) {
  bool destroy = false;
  {
    platform::CriticalSectionGuard guard(DBMLock());
    destroy = Drop(object, host);
  }
  // The delete runs outside the guard. The destructor of CMutableDBM2 calls Unhold, which takes
  // DBMLock again.
  if (destroy) delete object;
}

template <class T>
void AddHold(T* object) {
  platform::CriticalSectionGuard guard(DBMLock());
  // Holds are only counted for the live object.
  if (TheSlot<T>().object == object) ++TheSlot<T>().holds;
}

template <class T>
void ReleaseOneHostReference() {
  T* object = nullptr;
  {
    platform::CriticalSectionGuard guard(DBMLock());
    // The call does nothing when no host reference is left. Otherwise the live object is dropped
    // through the normal release path.
    if (TheSlot<T>().hostReferences == 0) return;
    object = TheSlot<T>().object;
  }
  DropAndMaybeDestroy(object, true);
}

// The process's one open editor, whichever singleton created it. One lock for the slot,
// so two singletons can never both open an editor.
std::mutex& EditorSlotLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by EditorSlotLock.
IUVoiceEditor* g_openEditor = nullptr;

// Opens the process's editor for a singleton: checks, creates, remembers it in both places
// and gives the editor a hold on its creator.
CUVoiceEditor* OpenEditor(CDBM& errors, IUVoiceEditorListener* listener, void (*hold)(void*),
                          void* creator, std::mutex& ownLock, IUVoiceEditor** own) {
  errors.ClearError();
  if (!CDBMApp::Instance().IsInitialised()) {
    errors.SetError(kResultDbmNotInitialized);
    return nullptr;
  }
  // The creator's lock is taken before the slot lock. ForgetEditor uses the same order, so the two
  // functions cannot deadlock each other.
  std::lock_guard guard(ownLock);
  std::lock_guard slot(EditorSlotLock());
  if (g_openEditor != nullptr) {
    errors.SetError(kResultEditorExists);
    return nullptr;
  }
  ResultCode error = kResultOk;
  CUVoiceEditor* editor = CUVoiceEditor::Create(listener, &error);
  if (editor == nullptr) {
    errors.SetError(error);
    return nullptr;
  }
  // The hold is taken only after the editor was created, so a failed create leaves the creator's
  // counts unchanged.
  hold(creator);
  g_openEditor = editor;
  *own = editor;
  return editor;
}

void ForgetEditor(IUVoiceEditor* editor, std::mutex& ownLock, IUVoiceEditor** own) {
  std::lock_guard guard(ownLock);
  if (*own == editor) *own = nullptr;
  std::lock_guard slot(EditorSlotLock());
  if (g_openEditor == editor) g_openEditor = nullptr;
}

}  // namespace

platform::CriticalSection& DBMLock() {
  static platform::CriticalSection lock;
  return lock;
}

// ---- CMutableDBM ----

CMutableDBM::CMutableDBM() : core_(new CDBM) {}

CMutableDBM::~CMutableDBM() { core_->Release(); }

// The first call creates the object under DBMLock. A failed allocation returns null and leaves the
// slot empty. Every successful call adds one host reference.
CMutableDBM* CMutableDBM::Acquire() {
  platform::CriticalSectionGuard guard(DBMLock());
  Slot<CMutableDBM>& slot = TheSlot<CMutableDBM>();
  if (slot.object == nullptr) {
    slot.object = new (std::nothrow) CMutableDBM;
    if (slot.object == nullptr) return nullptr;
    slot.hostReferences = 0;
    slot.holds = 0;
  }
  ++slot.hostReferences;
  return slot.object;
}

void CMutableDBM::Hold() { AddHold(this); }
void CMutableDBM::Unhold() { DropAndMaybeDestroy(this, false); }
void CMutableDBM::Release() { DropAndMaybeDestroy(this, true); }
void CMutableDBM::ReleaseHostReferenceOnce() { ReleaseOneHostReference<CMutableDBM>(); }

IUVoiceEditor* CMutableDBM::CreateUVoiceEditor() {
  return OpenEditor(
      *core_, this, [](void* creator) { static_cast<CMutableDBM*>(creator)->Hold(); }, this,
      lock_, &editor_);
}

// Callbacks run only when the edit was committed.
void CMutableDBM::OnEditFinished(IUVoiceEditor*, std::int32_t committed) {
  if (committed != 0) core_->NotifyCallbacks();
}

void CMutableDBM::OnEditorReleased(IUVoiceEditor* editor) { ForgetEditor(editor, lock_, &editor_); }

// ---- CMutableDBM2 ----

CMutableDBM2::CMutableDBM2(CMutableDBM* dbm) : dbm_(dbm) {}

CMutableDBM2::~CMutableDBM2() { dbm_->Unhold(); }

CMutableDBM2* CMutableDBM2::Acquire() {
  platform::CriticalSectionGuard guard(DBMLock());
  Slot<CMutableDBM2>& slot = TheSlot<CMutableDBM2>();
  if (slot.object == nullptr) {
    // This runs while DBMLock is held, and CMutableDBM::Acquire, Hold and Release take DBMLock
    // again. The nesting needs DBMLock to be re-entrant for the same thread.
    CMutableDBM* dbm = CMutableDBM::Acquire();
    if (dbm == nullptr) return nullptr;
    // The CreateDBM2 object keeps the CreateDBM object as a hold, not a host reference.
    dbm->Hold();
    // Hold comes before Release, so the two counts never reach zero together and the object just
    // acquired is not destroyed.
    dbm->Release();
    slot.object = new (std::nothrow) CMutableDBM2(dbm);
    if (slot.object == nullptr) {
      // Undoes the hold. No host reference is left at this point, so this can destroy the
      // CMutableDBM.
      dbm->Unhold();
      return nullptr;
    }
    slot.hostReferences = 0;
    slot.holds = 0;
  }
  ++slot.hostReferences;
  return slot.object;
}

void CMutableDBM2::Hold() { AddHold(this); }
void CMutableDBM2::Unhold() { DropAndMaybeDestroy(this, false); }
void CMutableDBM2::Release() { DropAndMaybeDestroy(this, true); }
void CMutableDBM2::ReleaseHostReferenceOnce() { ReleaseOneHostReference<CMutableDBM2>(); }

IUVoiceEditor2* CMutableDBM2::CreateUVoiceEditor() {
  return OpenEditor(
      dbm_->Core(), this, [](void* creator) { static_cast<CMutableDBM2*>(creator)->Hold(); },
      this, lock_, &editor_);
}

void CMutableDBM2::OnEditFinished(IUVoiceEditor*, std::int32_t committed) {
  if (committed != 0) dbm_->Core().NotifyCallbacks();
}

void CMutableDBM2::OnEditorReleased(IUVoiceEditor* editor) {
  ForgetEditor(editor, lock_, &editor_);
}

// Each call drops at most one host reference from each singleton.
void ReleaseSingletonsOnce() {
  CMutableDBM::ReleaseHostReferenceOnce();
  CMutableDBM2::ReleaseHostReferenceOnce();
}

}  // namespace Osmira4
