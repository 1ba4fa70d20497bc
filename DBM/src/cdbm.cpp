/*
 * CDBM is the data interface handed to readers. Each data call clears the stored error, checks
 * that the process-wide CDBMApp is initialised, then forwards to it. Calls that return an object
 * run through Guarded, so exceptions become a stored error code and a null result. The last error
 * code and message share lock_ with the callback list. RegisterCallback keeps each function
 * pointer once, and NotifyCallbacks calls a snapshot of the list.
 */
#include "dbm/cdbm.h"

#include <new>

#include "dbm/dbm_app.h"

namespace Osmira4 {

namespace {

// Runs a data call that returns an object; failures of memory are stored, not thrown.
template <class Body>
auto Guarded(CDBM& dbm, Body body) -> decltype(body()) {
  // The bad_alloc handler must stay before catch(...) so memory failures keep their own code; the
  // body's return type must accept nullptr.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    dbm.SetError(kResultOutOfMemory);
  } catch (...) {
    dbm.SetError(kResultCannotInitialize);
  }
  return nullptr;
}

}  // namespace

// The object deletes itself; the caller's pointer is dangling afterwards.
void CDBM::Release() { delete this; }

std::uint32_t CDBM::GetLastErrorCode() {
  std::lock_guard guard(lock_);
  return lastError_;
}

const platform::wchar* CDBM::GetLastErrorMessage() {
  std::lock_guard guard(lock_);
  return lastMessage_;
}

// Looks up the text for any code without touching the stored error, so it needs no lock.
const platform::wchar* CDBM::GetErrorMessage(std::uint32_t code) {
  return Osmira4::GetErrorMessage(code);
}

std::uint32_t CDBM::GetVersion() { return kDBMVersion; }

void CDBM::ClearError() {
  std::lock_guard guard(lock_);
  lastError_ = kResultOk;
  lastMessage_ = u"";
}

void CDBM::SetError(ResultCode code) {
  std::lock_guard guard(lock_);
  lastError_ = code;
  lastMessage_ = Osmira4::GetErrorMessage(code);
}

// Clearing first means a successful call always leaves code 0 and an empty message behind.
bool CDBM::BeginDataCall() {
  ClearError();
  if (CDBMApp::Instance().IsInitialised()) return true;
  SetError(kResultDbmNotInitialized);
  return false;
}

std::uint32_t CDBM::RegisterCallback(UVoiceChangeCallback fn, std::uint64_t userValue1,
                                     std::uint64_t userValue2) {
  if (!BeginDataCall()) return kResultDbmNotInitialized;
  if (fn == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return kResultDbmInvalidParameter;
  }
  try {
    std::lock_guard guard(lock_);
    // Duplicates are found by function pointer alone: registering the same function with other
    // user values returns success and keeps the first values.
    for (const Callback& c : callbacks_) {
      if (c.fn == fn) return kResultOk;
    }
    callbacks_.push_back({fn, userValue1, userValue2});
    return kResultOk;
  } catch (...) {
    SetError(kResultOutOfMemory);
    return kResultOutOfMemory;
  }
}

void CDBM::NotifyCallbacks() {
  // The list is copied under lock_ and called outside it, so a callback that calls
  // RegisterCallback does not wait on lock_; if the copy fails, no callback runs.
  std::vector<Callback> copy;
  try {
    std::lock_guard guard(lock_);
    copy = callbacks_;
  } catch (...) {
    return;
  }
  for (const Callback& c : copy) c.fn(c.userValue1, c.userValue2);
}

IUVoice* CDBM::GetUVoice(std::int32_t bankSelect, std::int32_t programChange) {
  if (!BeginDataCall()) return nullptr;
  return CDBMApp::Instance().FindUVoice(bankSelect, programChange);
}

IUVoice* CDBM::GetDefaultUVoice() {
  if (!BeginDataCall()) return nullptr;
  return CDBMApp::Instance().FindDefaultUVoice();
}

IUVoiceIter* CDBM::CreateUVoiceIterator() {
  if (!BeginDataCall()) return nullptr;
  return Guarded(*this, [] { return CDBMApp::Instance().CreateUVoiceIterator(); });
}

IVoiceLib* CDBM::GetVoiceLib(const platform::wchar* id) {
  if (!BeginDataCall()) return nullptr;
  if (id == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return nullptr;
  }
  return Guarded(*this, [id] { return CDBMApp::Instance().FindVoiceLib(id); });
}

IVoiceLibIter* CDBM::CreateVoiceLibIterator() {
  if (!BeginDataCall()) return nullptr;
  return Guarded(*this, [] { return CDBMApp::Instance().CreateVoiceLibIterator(); });
}

IExpLib* CDBM::GetExpLib() {
  if (!BeginDataCall()) return nullptr;
  return CDBMApp::Instance().GetExpLib();
}

// Unlike the other calls, this neither clears nor sets the stored error, and it answers 0 when not
// initialised.
std::int32_t CDBM::IsProgramChangeFull(std::uint32_t bankSelect) {
  if (!CDBMApp::Instance().IsInitialised()) return 0;
  return CDBMApp::Instance().CountUVoicesInBank(bankSelect);
}

IXSynthGroupIter* CDBM::CreateXSynthGroupIterator() {
  if (!BeginDataCall()) return nullptr;
  return Guarded(*this, [] { return CDBMApp::Instance().CreateXSynthGroupIterator(); });
}

IStringList* CDBM::GetXSynthPartnerList(const platform::wchar* id) {
  if (!BeginDataCall()) return nullptr;
  if (id == nullptr) {
    SetError(kResultDbmInvalidParameter);
    return nullptr;
  }
  return Guarded(*this, [id] { return CDBMApp::Instance().GetXSynthPartnerList(id); });
}

}  // namespace Osmira4
