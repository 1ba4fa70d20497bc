// The two reference-counted singletons handed out by the CreateDBM and CreateDBM2 exports.
//
// CMutableDBM owns the CDBM that holds the shared last error and callback list;
// CMutableDBM2 holds one reference on the CMutableDBM singleton and stores its errors on
// that object's CDBM. Both create the process's single UVoice editor and listen to it.
//
// Ownership: each singleton counts the references handed to the host (CreateDBM,
// CreateDBM2; given back with Release, and one of them by Terminate) apart from the holds
// of the library's own objects (the CreateDBM2 object on the CreateDBM object, an open
// editor on its creator), so Terminate can never take a hold that an object still uses.
// A singleton is destroyed when both counts are 0. The counts live under DBMLock.
// Thread safety: any thread. Lock order: DBMLock, a singleton's own lock, the editor slot
// lock, then the voice database's locks.
#pragma once

#include <cstdint>
#include <mutex>

#include "dbm/cdbm.h"
#include "dbm/editor_listener.h"
#include "osmira/mutable_dbm.h"
#include "platform/locks.h"

namespace Osmira4 {

// The library lock of the exports and the singletons' reference counts.
platform::CriticalSection& DBMLock();

class CMutableDBM final : public IMutableDBM, public IUVoiceEditorListener {
 public:
  // The singleton with one more reference; created when there is none. Null when it cannot
  // be made (nothing counted then).
  static CMutableDBM* Acquire();
  // A hold of the library's own objects on the live singleton, and its release.
  void Hold();
  void Unhold();
  // The Terminate export's release of one host reference, when there is one.
  static void ReleaseHostReferenceOnce();
  CDBM& Core() { return *core_; }

  void Release() override;
  std::uint32_t GetLastErrorCode() override { return core_->GetLastErrorCode(); }
  const platform::wchar* GetLastErrorMessage() override { return core_->GetLastErrorMessage(); }
  const platform::wchar* GetErrorMessage(std::uint32_t code) override {
    return core_->GetErrorMessage(code);
  }
  std::uint32_t GetVersion() override { return core_->GetVersion(); }
  std::uint32_t RegisterCallback(UVoiceChangeCallback fn, std::uint64_t userValue1,
                                 std::uint64_t userValue2) override {
    return core_->RegisterCallback(fn, userValue1, userValue2);
  }
  IUVoice* GetUVoice(std::int32_t bank, std::int32_t programChange) override {
    return core_->GetUVoice(bank, programChange);
  }
  IUVoice* GetDefaultUVoice() override { return core_->GetDefaultUVoice(); }
  IUVoiceIter* CreateUVoiceIterator() override { return core_->CreateUVoiceIterator(); }
  IVoiceLib* GetVoiceLib(const platform::wchar* id) override { return core_->GetVoiceLib(id); }
  IVoiceLibIter* CreateVoiceLibIterator() override { return core_->CreateVoiceLibIterator(); }
  IExpLib* GetExpLib() override { return core_->GetExpLib(); }
  std::int32_t IsProgramChangeFull(std::uint32_t bank) override {
    return core_->IsProgramChangeFull(bank);
  }
  IUVoiceEditor* CreateUVoiceEditor() override;

  void OnEditFinished(IUVoiceEditor* editor, std::int32_t committed) override;
  void OnEditorReleased(IUVoiceEditor* editor) override;
  void ReleaseEditorHold() override { Unhold(); }

  // Destroyed only by the last Release or Unhold.
  ~CMutableDBM();

 private:
  CMutableDBM();

  CDBM* core_;
  std::mutex lock_;
  IUVoiceEditor* editor_ = nullptr;
};

class CMutableDBM2 final : public IMutableDBM2, public IUVoiceEditorListener {
 public:
  static CMutableDBM2* Acquire();
  void Hold();
  void Unhold();
  static void ReleaseHostReferenceOnce();

  void Release() override;
  std::uint32_t GetLastErrorCode() override { return dbm_->GetLastErrorCode(); }
  const platform::wchar* GetLastErrorMessage() override { return dbm_->GetLastErrorMessage(); }
  const platform::wchar* GetErrorMessage(std::uint32_t code) override {
    return dbm_->GetErrorMessage(code);
  }
  std::uint32_t GetVersion() override { return dbm_->GetVersion(); }
  std::uint32_t RegisterCallback(UVoiceChangeCallback fn, std::uint64_t userValue1,
                                 std::uint64_t userValue2) override {
    return dbm_->RegisterCallback(fn, userValue1, userValue2);
  }
  IUVoice* GetUVoice(std::int32_t bank, std::int32_t programChange) override {
    return dbm_->GetUVoice(bank, programChange);
  }
  IUVoice* GetDefaultUVoice() override { return dbm_->GetDefaultUVoice(); }
  IUVoiceIter* CreateUVoiceIterator() override { return dbm_->CreateUVoiceIterator(); }
  IVoiceLib* GetVoiceLib(const platform::wchar* id) override { return dbm_->GetVoiceLib(id); }
  IVoiceLibIter* CreateVoiceLibIterator() override { return dbm_->CreateVoiceLibIterator(); }
  IExpLib* GetExpLib() override { return dbm_->GetExpLib(); }
  std::int32_t IsProgramChangeFull(std::uint32_t bank) override {
    return dbm_->IsProgramChangeFull(bank);
  }
  IXSynthGroupIter* CreateXSynthGroupIterator() override {
    return dbm_->Core().CreateXSynthGroupIterator();
  }
  IStringList* GetXSynthPartnerList(const platform::wchar* id) override {
    return dbm_->Core().GetXSynthPartnerList(id);
  }
  IUVoiceEditor2* CreateUVoiceEditor() override;

  void OnEditFinished(IUVoiceEditor* editor, std::int32_t committed) override;
  void OnEditorReleased(IUVoiceEditor* editor) override;
  void ReleaseEditorHold() override { Unhold(); }

  // Destroyed only by the last Release or Unhold.
  ~CMutableDBM2();

 private:
  explicit CMutableDBM2(CMutableDBM* dbm);

  CMutableDBM* dbm_;  // one hold, given back at destruction
  std::mutex lock_;
  IUVoiceEditor* editor_ = nullptr;
};

// The Terminate export's release: one host reference from each live singleton.
void ReleaseSingletonsOnce();

}  // namespace Osmira4
