// CDBM: the IDBM2 operations over the voice database state, with the last error and the
// list of UVoice change callbacks that both singletons share.
//
// Ownership: owned by the CreateDBM singleton (CMutableDBM), which deletes it through
// Release; never handed out by itself.
// Thread safety: any thread. The object's own lock guards only the last error and the
// callback list and is never held while the voice data is read or a callback runs.
// The last error message is always constant text of the message table.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "osmira/dbm.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class CDBM final : public IDBM2 {
 public:
  CDBM() = default;
  CDBM(const CDBM&) = delete;
  CDBM& operator=(const CDBM&) = delete;

  void Release() override;
  std::uint32_t GetLastErrorCode() override;
  const platform::wchar* GetLastErrorMessage() override;
  const platform::wchar* GetErrorMessage(std::uint32_t code) override;
  std::uint32_t GetVersion() override;
  std::uint32_t RegisterCallback(UVoiceChangeCallback fn, std::uint64_t userValue1,
                                 std::uint64_t userValue2) override;
  IUVoice* GetUVoice(std::int32_t bankSelect, std::int32_t programChange) override;
  IUVoice* GetDefaultUVoice() override;
  IUVoiceIter* CreateUVoiceIterator() override;
  IVoiceLib* GetVoiceLib(const platform::wchar* id) override;
  IVoiceLibIter* CreateVoiceLibIterator() override;
  IExpLib* GetExpLib() override;
  std::int32_t IsProgramChangeFull(std::uint32_t bankSelect) override;
  IXSynthGroupIter* CreateXSynthGroupIterator() override;
  IStringList* GetXSynthPartnerList(const platform::wchar* id) override;

  void ClearError();
  void SetError(ResultCode code);
  // Clears the last error; false (with 0x83100421 stored) when not initialised.
  bool BeginDataCall();
  // Calls every registered callback in registration order, from a copy of the list taken
  // under the lock, with no lock held.
  void NotifyCallbacks();

 private:
  struct Callback {
    UVoiceChangeCallback fn;
    std::uint64_t userValue1;
    std::uint64_t userValue2;
  };

  ~CDBM() = default;

  std::mutex lock_;
  ResultCode lastError_ = kResultOk;
  const platform::wchar* lastMessage_ = u"";
  std::vector<Callback> callbacks_;
};

}  // namespace Osmira4
