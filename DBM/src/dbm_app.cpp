/*
 * CDBMApp is the process-wide holder of the loaded voice data: libraries, cross-synthesis groups,
 * UVoices and the expression library. StartUp copies the init record and loads these in that
 * order, stopping at the first fatal result and clearing everything on failure. rewriteLock_
 * serialises start-up, shut-down and commits, while voiceDataLock_ guards what readers see; both
 * are taken in that order. Lookups hand out pointers into the maps, and iterators and the editor's
 * working set get copies, which CommitEditorWorkingSet writes back.
 */
#include "dbm/dbm_app.h"

#include <cstring>

#include "dbm/registry_paths.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

namespace {

// The host application id must be exactly 38 characters within its field, with no '\'
// (it names a registry key) and no control character.
ResultCode CheckApplicationId(const wchar* id) {
  // The length is bounded by the field size, so an unterminated id is never read past its field.
  const std::size_t length = platform::WcsNLen(id, kApplicationIdField);
  if (length != kApplicationIdLength) return kResultInvalidApiVersion;
  for (std::size_t i = 0; i < length; ++i) {
    if (id[i] == u'\\' || id[i] < 0x20) return kResultInvalidApiVersion;
  }
  return kResultOk;
}

}  // namespace

CDBMApp::CDBMApp() = default;

CDBMApp::~CDBMApp() { ClearState(); }

CDBMApp& CDBMApp::Instance() {
  // A function-local static, built on the first call.
  static CDBMApp app;
  return app;
}

ResultCode CDBMApp::StartUp(const InitRecord* record) {
  std::lock_guard rewrite(rewriteLock_);
  platform::CriticalSectionGuard data(voiceDataLock_);
  // A second StartUp while initialised succeeds without reading the new record.
  if (initialised_ != 0) return kResultOk;
  if (record == nullptr) return kResultInvalidParameters;
  const ResultCode idCheck = CheckApplicationId(record->applicationId);
  if (idCheck != kResultOk) return idCheck;
  // The whole record is copied byte for byte, so InitRecord must stay trivially copyable.
  std::memcpy(&record_, record, sizeof(InitRecord));
  ResultCode result = kResultOk;
  try {
    result = LoadVoiceLibraries();
    // Each later step overwrites result, so a non-fatal code from an earlier step is lost; only
    // the last step's code is returned.
    if (!IsFatalResult(result)) result = LoadXSynthGroups();
    if (!IsFatalResult(result)) result = LoadUVoices();
    if (!IsFatalResult(result)) result = LoadExpLib();
  } catch (...) {
    // Partly loaded data is cleared before the exception goes on to the entry point.
    ShutDown();
    throw;
  }
  if (IsFatalResult(result)) {
    ShutDown();
    return result;
  }
  // Set only after every load succeeded, so readers see the data as absent until then.
  initialised_ = 1;
  return result;
}

void CDBMApp::ShutDown() {
  std::lock_guard rewrite(rewriteLock_);
  platform::CriticalSectionGuard data(voiceDataLock_);
  ClearState();
}

void CDBMApp::ClearState() {
  // Zeroing the record makes ApplicationId return an empty text after shut-down.
  std::memset(&record_, 0, sizeof(InitRecord));
  voiceLibs_.clear();
  uvoices_.clear();
  retiredUVoices_.clear();
  expLib_.reset();
  groups_.clear();
  if (partnerList_ != nullptr) {
    // The partner list is given back through Release, not deleted.
    partnerList_->Release();
    partnerList_ = nullptr;
  }
  initialised_ = 0;
}

bool CDBMApp::IsInitialised() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  return initialised_ != 0;
}

wstring CDBMApp::ApplicationId() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  return wstring(record_.applicationId,
                 platform::WcsNLen(record_.applicationId, kApplicationIdLength));
}

std::int32_t CDBMApp::CountUVoicesInBank(std::uint32_t bank) {
  // Banks above kMaxBankSelect answer 0 without taking the lock.
  if (bank > static_cast<std::uint32_t>(kMaxBankSelect)) return 0;
  platform::CriticalSectionGuard data(voiceDataLock_);
  std::int32_t count = 0;
  for (const auto& [address, item] : uvoices_) {
    if (address.first == static_cast<std::int32_t>(bank)) ++count;
  }
  // Not a count: 1 only when the bank holds more than kMaxProgramChange UVoices, else 0.
  return count > kMaxProgramChange ? 1 : 0;
}

IUVoice* CDBMApp::FindUVoice(std::int32_t bank, std::int32_t programChange) {
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  const auto found = uvoices_.find({bank, programChange});
  return found == uvoices_.end() ? nullptr : found->second.get();
}

IUVoice* CDBMApp::FindDefaultUVoice() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  // The map is in (bank select, program change) order, so the first default record in that order
  // wins.
  for (const auto& [address, item] : uvoices_) {
    if (item->IsDefault() != 0) return item.get();
  }
  return nullptr;
}

IVoiceLib* CDBMApp::FindVoiceLib(const wchar* id) {
  if (id == nullptr) return nullptr;
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  // Exact, case-sensitive match on the id.
  const auto found = voiceLibs_.find(wstring(id));
  return found == voiceLibs_.end() ? nullptr : found->second.get();
}

// Does not check initialised_; null when no expression library is loaded.
IExpLib* CDBMApp::GetExpLib() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  return expLib_.get();
}

IUVoiceIter* CDBMApp::CreateUVoiceIterator() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  std::vector<std::unique_ptr<CUVoice>> copies;
  copies.reserve(uvoices_.size());
  // Iterators own copies, so they stay valid after a commit rebuilds uvoices_; allocation failures
  // propagate to CDBM's Guarded.
  for (const auto& [address, item] : uvoices_) copies.push_back(std::make_unique<CUVoice>(*item));
  return new CUVoiceIter(std::move(copies));
}

IVoiceLibIter* CDBMApp::CreateVoiceLibIterator() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  std::vector<std::unique_ptr<CVoiceLib>> copies;
  copies.reserve(voiceLibs_.size());
  for (const auto& [id, lib] : voiceLibs_) copies.push_back(std::make_unique<CVoiceLib>(*lib));
  return new CVoiceLibIter(std::move(copies));
}

IXSynthGroupIter* CDBMApp::CreateXSynthGroupIterator() {
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  std::vector<std::unique_ptr<CXSynthGroup>> copies;
  copies.reserve(groups_.size());
  for (const auto& group : groups_) copies.push_back(std::make_unique<CXSynthGroup>(*group));
  return new CXSynthGroupIter(std::move(copies));
}

ResultCode CDBMApp::LoadEditorWorkingSet(UVoiceMap* workingSet) {
  // Cleared before the check, so an uninitialised database yields an empty working set.
  workingSet->clear();
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return kResultDbmNotInitialized;
  for (const auto& [address, item] : uvoices_) {
    workingSet->emplace(address, std::make_unique<CUVoice>(*item));
  }
  return kResultOk;
}

ResultCode CDBMApp::CommitEditorWorkingSet(const UVoiceMap& workingSet) {
  std::lock_guard rewrite(rewriteLock_);
  UVoiceRecordMap records;
  // Records are built from the editor's items before any data lock is taken.
  for (const auto& [address, item] : workingSet) records.emplace(address, item->ToRecord());
  {
    platform::CriticalSectionGuard data(voiceDataLock_);
    if (initialised_ == 0) return kResultDbmNotInitialized;
    // A fatal validation result returns before the registry is touched, leaving both stored and
    // in-memory UVoices unchanged.
    const ResultCode valid = ValidateUVoiceRecords(records);
    if (IsFatalResult(valid)) return valid;
  }
  // The registry is written without VoiceDataLock: readers keep the old UVoices meanwhile.
  if (!records.empty()) {
    // With no records, the registry keeps its old configuration and only the in-memory set is
    // rebuilt below.
    const ResultCode written = WriteUVoiceUserConf(records);
    if (IsFatalResult(written)) return written;
  }
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return kResultDbmNotInitialized;
  // The in-memory UVoices are replaced only after the registry write succeeded.
  return static_cast<ResultCode>(BuildUVoices(records));
}

}  // namespace Osmira4
