// A voice database manager stand-in for engine tests: a fixed list of voice libraries
// (id, data-file path, language), an expression library with vibrato presets, and
// UVoices by (bank, program). Only what the engine's voice table calls is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "osmira/dbm.h"
#include "platform/wide.h"

namespace enginetest {

class FakeVoiceLib;
class FakeExpLib;
class FakeUVoice;

class FakeDBM final : public Osmira4::IDBM {
 public:
  FakeDBM();
  ~FakeDBM();
  FakeDBM(const FakeDBM&) = delete;
  FakeDBM& operator=(const FakeDBM&) = delete;

  void AddVoiceLibrary(const std::string& id, const std::string& dataPath, std::uint32_t language = 0);
  // An expression library (path of its data file) with vibrato presets (id, name).
  void SetExpressionLibrary(const std::string& dataPath, std::vector<std::pair<std::uint32_t, std::string>> presets);
  void RemoveExpressionLibrary();
  void AddUVoice(std::int32_t bank, std::int32_t program, const std::string& libraryId);
  // Calls to CreateVoiceLibIterator so far.
  int iteratorsCreated() const { return iteratorsCreated_; }
  // Called with (bank, program) at the start of every GetUVoice, on the caller's thread,
  // until replaced (an empty function: none). Set it while no other thread calls the
  // manager.
  void SetUVoiceQueryHook(std::function<void(std::int32_t, std::int32_t)> hook) { uvoiceHook_ = std::move(hook); }
  // Called at the start of every CreateVoiceLibIterator, under the same terms.
  void SetIteratorHook(std::function<void()> hook) { iteratorHook_ = std::move(hook); }

  void Release() override {}
  std::uint32_t GetLastErrorCode() override { return 0; }
  const platform::wchar* GetLastErrorMessage() override { return u""; }
  const platform::wchar* GetErrorMessage(std::uint32_t) override { return u""; }
  std::uint32_t GetVersion() override { return Osmira4::kDBMVersion; }
  std::uint32_t RegisterCallback(Osmira4::UVoiceChangeCallback, std::uint64_t, std::uint64_t) override { return 0; }
  Osmira4::IUVoice* GetUVoice(std::int32_t bank, std::int32_t program) override;
  Osmira4::IUVoice* GetDefaultUVoice() override { return nullptr; }
  Osmira4::IUVoiceIter* CreateUVoiceIterator() override { return nullptr; }
  Osmira4::IVoiceLib* GetVoiceLib(const platform::wchar* id) override;
  Osmira4::IVoiceLibIter* CreateVoiceLibIterator() override;
  Osmira4::IExpLib* GetExpLib() override;
  std::int32_t IsProgramChangeFull(std::uint32_t) override { return 0; }

 private:
  std::vector<FakeVoiceLib*> libraries_;
  FakeExpLib* expression_ = nullptr;
  std::map<std::pair<std::int32_t, std::int32_t>, FakeUVoice*> uvoices_;
  int iteratorsCreated_ = 0;
  std::function<void(std::int32_t, std::int32_t)> uvoiceHook_;
  std::function<void()> iteratorHook_;
};

}  // namespace enginetest
