// CDBMApp: the one process-wide state of the voice database manager: installed voice
// libraries, the user's UVoices, the expression library, the cross-synthesis groups and
// the library presets. Every object the library hands out reads its data from here.
//
// Start-up (StartUp) scans, in order: voice libraries, cross-synthesis groups, UVoices
// (reconciled with the libraries and presets, rewritten when they changed), the expression
// library; a fatal result shuts everything down again. ShutDown empties the state.
//
// Locks, in the order they are taken:
// - the rewrite lock serialises start-up, shut-down and every rewrite of the user's UVoice
//   configuration (a commit holds it while it writes the registry);
// - VoiceDataLock guards every field below; it is held only briefly by a commit, to
//   validate and to swap the new UVoice set in, so the engine's look-ups never wait for a
//   registry write;
// - the registry lock of the shared utilities is innermost.
//
// Item lifetime: UVoices replaced by a commit are retired, not freed, so that pointers a
// host or the engine still holds stay valid until ShutDown.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbm/exp_lib_item.h"
#include "dbm/partner_list.h"
#include "dbm/records.h"
#include "dbm/uvoice_item.h"
#include "dbm/voice_lib_item.h"
#include "dbm/xsynth_group_item.h"
#include "osmira/dbm_iterators.h"
#include "osmira/init_record.h"
#include "platform/locks.h"
#include "shared/result_codes.h"

namespace Osmira4 {

using VoiceLibRecordMap = std::map<platform::wstring, VoiceLibRecord>;
using LibraryPresetMap = std::map<platform::wstring, VoiceLibPresetMap>;

class CDBMApp {
 public:
  CDBMApp();
  ~CDBMApp();
  CDBMApp(const CDBMApp&) = delete;
  CDBMApp& operator=(const CDBMApp&) = delete;

  // The one instance of the library.
  static CDBMApp& Instance();

  // Starts the voice database once (0 at once when already started). Exceptions
  // propagate after everything was shut down again.
  ResultCode StartUp(const InitRecord* record);
  void ShutDown();
  bool IsInitialised();

  // Look-ups, under VoiceDataLock. Pointers point into the live maps.
  std::int32_t CountUVoicesInBank(std::uint32_t bank);
  IUVoice* FindUVoice(std::int32_t bank, std::int32_t programChange);
  IUVoice* FindDefaultUVoice();
  IVoiceLib* FindVoiceLib(const platform::wchar* id);
  IExpLib* GetExpLib();
  // New iterators over copies; null when not initialised. Throw std::bad_alloc.
  IUVoiceIter* CreateUVoiceIterator();
  IVoiceLibIter* CreateVoiceLibIterator();
  IXSynthGroupIter* CreateXSynthGroupIterator();
  // The partners of a library (id must not be null), in one list that every call refills;
  // null when not initialised.
  IStringList* GetXSynthPartnerList(const platform::wchar* id);
  // 1 when a and b differ and one published group lists both.
  std::int32_t IsXSynthPair(const platform::wchar* a, const platform::wchar* b);

  // The editor's working set: a fresh copy of every UVoice (0), or 0x83100421.
  ResultCode LoadEditorWorkingSet(UVoiceMap* workingSet);
  // Validates the working set, rewrites the user configuration with one durable registry
  // write and swaps a new UVoice set in. A failure changes nothing.
  ResultCode CommitEditorWorkingSet(const UVoiceMap& workingSet);

  // Start-up steps (each runs with the rewrite lock and VoiceDataLock held).
  ResultCode LoadVoiceLibraries();
  std::int32_t ScanVoiceLibraryKeys(VoiceLibRecordMap* records);
  std::int32_t CheckVoiceLibraryFiles(VoiceLibRecordMap* records);
  ResultCode PublishVoiceLibraries(const VoiceLibRecordMap& records);
  ResultCode ReadVoiceLibPresets(const platform::wchar* key, const platform::wstring& lib,
                                 VoiceLibPresetMap* out);

  ResultCode LoadXSynthGroups();
  std::int32_t ReadXSynthRegistry(std::vector<XSynthGroupRecord>* records);
  std::int32_t BuildXSynthGroupRecords(std::vector<XSynthGroupRecord>* records);
  std::int32_t PublishXSynthGroups(const std::vector<XSynthGroupRecord>& records);

  ResultCode LoadUVoices();
  std::int32_t ReadUVoiceUserConf(UVoiceRecordMap* records);
  std::int32_t ReconcileUVoices(UVoiceRecordMap* records);
  std::int32_t ApplyRegisteredPresets(UVoiceRecordMap* records);
  ResultCode ValidateUVoiceRecords(const UVoiceRecordMap& records);
  ResultCode WriteUVoiceUserConf(const UVoiceRecordMap& records);
  std::int32_t BuildUVoices(const UVoiceRecordMap& records);

  ResultCode LoadExpLib();
  ResultCode FindExpLibDir(ExpLibRecord* record);
  ResultCode ReadExpLib(ExpLibRecord* record);

  // The host application id of the stored start-up record.
  platform::wstring ApplicationId();
  // The presets of every generation-4 library (kept until the next scan).
  const LibraryPresetMap& LibraryPresets() const { return libraryPresets_; }

 private:
  void ClearState();
  void RetireUVoices();

  std::recursive_mutex rewriteLock_;
  platform::CriticalSection voiceDataLock_;

  std::uint32_t initialised_ = 0;
  InitRecord record_{};
  VoiceLibMap voiceLibs_;
  UVoiceMap uvoices_;
  std::unique_ptr<CExpLib> expLib_;
  std::vector<std::unique_ptr<CXSynthGroup>> groups_;
  CPartnerList* partnerList_ = nullptr;
  LibraryPresetMap libraryPresets_;
  // UVoices replaced by commits, freed at ShutDown.
  std::vector<std::unique_ptr<CUVoice>> retiredUVoices_;
};

using CUVoiceIter = CItemIterator<IUVoiceIter, CUVoice, IUVoice>;
using CVoiceLibIter = CItemIterator<IVoiceLibIter, CVoiceLib, IVoiceLib>;
using CXSynthGroupIter = CItemIterator<IXSynthGroupIter, CXSynthGroup, IXSynthGroup>;

}  // namespace Osmira4
