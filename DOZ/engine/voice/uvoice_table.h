// CUVoiceTable: the engine's voice table. It joins the voice libraries installed on the
// machine (opened as singers through the voice database manager given to DOZInitialize),
// the expression library with its vibrato presets, and the host's table of UVoices, each
// addressed by (bank select, program change) and naming the voice library it sings with.
// Engine instances look voices up by (bank, program).
//
// Snapshots: every structural change (a load, a UVoice added by LoadUVoice) builds a new
// immutable VoiceTableSnapshot and publishes it atomically. A reader takes the snapshot
// once (Snapshot()) and keeps it for as long as it uses what it found there, so a static
// setting applied on one thread never frees a timbre model or an entry that another
// instance is rendering with. The singers themselves are opened once, by the first
// complete load, and live as long as the table.
//
// Threads: Load, SetUVoiceTable(V4), LoadUVoice and SetDBM are structural and run with the
// engine mutex held (the callers take it). HasUVoice and Snapshot() may be called from any
// thread without a lock: HasUVoice only asks the voice database manager, which guards its
// own data, and a snapshot is never changed after it was published.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmira/doz_records.h"
#include "platform/wide.h"
#include "voice/host_uvoice_table.h"
#include "voice/syn_timbre_model.h"

namespace Osmira4 {
class IDBM;
class IExpLib;
}
class CDBSinger;
class CDBParamsArray;

// One entry of the voice table: a voice library (host flag 0, bank and program -1) or a
// host UVoice matched to a library (host flag 1).
struct VoiceTableEntry {
  std::int32_t bank = -1;
  std::int32_t program = -1;
  std::uint8_t hostFlag = 0;
  UVoiceTableEntryV4 record{};
  CDBSinger* singer = nullptr;  // borrowed from the table's singer store
};

// What the engine reads of the voice table, frozen at one moment.
class VoiceTableSnapshot {
 public:
  struct TimbreSlot {
    bool shared = false;  // a later UVoice of the same singer pointing at the first's model
    std::shared_ptr<const CSynTimbreModel> model;
  };

  // The singer of the first entry with that bank and program (both 0..127), or null.
  CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const;
  // The expression library sits at bank 0, program 0.
  CDBSinger* FindExpressionSinger(std::int32_t bank, std::int32_t program) const;
  // The singer of entry i, or null outside 0..count-1.
  CDBSinger* GetSingerAt(std::int32_t i) const;
  std::int32_t GetVoiceLibraryCount() const { return voiceLibraryCount; }
  // Index of the first entry with exactly this id (UTF-16, up to its terminator) that has
  // a singer; -1 for a null id or none.
  std::int32_t FindVoiceLibraryIndex(const platform::wchar* id) const;
  // The model of (bank, program); without an entry the lowest (bank, program)'s; null when
  // there is none. A model that reports itself unusable gives the expression library's.
  const CSynTimbreModel* GetTimbreModel(std::int32_t bank, std::int32_t program) const;
  const TimbreSlot* GetTimbreSlot(std::int32_t bank, std::int32_t program) const;
  // Copies the record of the first entry with that bank and program; false when none.
  bool GetUVoiceRecord(std::int32_t bank, std::int32_t program, UVoiceTableEntryV4* out) const;
  // The expression library's path (kind 3) and vibrato presets (kind 9); may be null.
  const CDBParamsArray* GetParams() const { return params.get(); }
  std::int32_t GetEntryCount() const { return static_cast<std::int32_t>(entries.size()); }

  std::int32_t voiceLibraryCount = 0;
  std::vector<VoiceTableEntry> entries;
  CDBSinger* expressionSinger = nullptr;
  std::shared_ptr<const CDBParamsArray> params;
  std::map<std::pair<std::int32_t, std::int32_t>, TimbreSlot> timbreModels;
  std::shared_ptr<const CSynTimbreModel> expressionModel;
};

class CUVoiceTable {
 public:
  CUVoiceTable();
  ~CUVoiceTable();
  CUVoiceTable(const CUVoiceTable&) = delete;
  CUVoiceTable& operator=(const CUVoiceTable&) = delete;

  // The voice database manager object (not reference-counted); null forgets it.
  void SetDBM(Osmira4::IDBM* dbm) { dbm_.store(dbm); }
  Osmira4::IDBM* GetDBM() const { return dbm_.load(); }

  // The first successful load opens every voice library and the expression library; later
  // loads only match the host's UVoice table again. A library whose files cannot be read
  // (see CDBSinger::ReadProblem) or whose index lacks what singing needs (see
  // FindMissingContents) is left out, with the reason on standard error (each reason once
  // in the table's life, however often a failed load is repeated), as if it were not
  // installed. False when no voice library is left, the expression library is
  // missing or cannot be read, or no entry remains; the published snapshot is then kept.
  bool Load();
  bool IsLoaded() const { return loaded_; }
  // The host's UVoice table (64-byte or 124-byte rows); matched by the next Load.
  void SetUVoiceTable(const DSEUVoiceTable* table) { host_.Set(table); }
  void SetUVoiceTableV4(const DSEUVoiceTable* table) { host_.SetV4(table); }
  const HostUVoiceTable& GetHostTable() const { return host_; }
  // True when the voice database manager has a UVoice at (bank, program) now (loads
  // nothing; no lock of the engine's).
  bool HasUVoice(std::int32_t bank, std::int32_t program) const;
  // Adds a UVoice the host's table lacks and publishes the new snapshot; its singer, or
  // null when the manager or the table has nothing for it.
  CDBSinger* LoadUVoice(std::int32_t bank, std::int32_t program);

  // The current snapshot (never null: an empty one before the first load). Allocates
  // nothing; takes the table's own short lock.
  std::shared_ptr<const VoiceTableSnapshot> Snapshot() const;

  // Splits a path (1 to 260 characters) into the directory (drive and directory, '\'
  // turned into '/', without a trailing separator, at most 259 characters) and the base
  // name without extension. Other paths leave both outputs untouched.
  static void SplitSingerPath(const std::string& path, std::string* directory, std::string* base);

 private:
  bool LoadVoiceLibraries(Osmira4::IDBM& dbm, VoiceTableSnapshot& next);
  bool MatchUVoices(VoiceTableSnapshot& next);
  bool LoadExpressionLibrary(Osmira4::IDBM& dbm, VoiceTableSnapshot& next);
  void LoadVibratoPresets(Osmira4::IExpLib& exp, CDBParamsArray& params);
  // Says on standard error why `what` is left out, unless that was said before.
  void ReportLeftOut(const std::string& what, const std::string& problem);
  // The singer's model, made on first use and reused by every later snapshot.
  std::shared_ptr<const CSynTimbreModel> ModelOf(const CDBSinger* singer);
  void Publish(std::shared_ptr<VoiceTableSnapshot> next);

  // Set by Initialize and Terminate (under the engine mutex), read without it by HasUVoice.
  std::atomic<Osmira4::IDBM*> dbm_{nullptr};
  bool loaded_ = false;
  HostUVoiceTable host_;
  std::vector<std::unique_ptr<CDBSinger>> librarySingers_;
  std::unique_ptr<CDBSinger> expressionSinger_;
  std::map<const CDBSinger*, std::shared_ptr<const CSynTimbreModel>> models_;
  // The reasons said by ReportLeftOut (changed only by Load, under the engine mutex).
  std::set<std::string> reported_;
  // The published snapshot, swapped and copied under its own lock (held only for the copy
  // of one pointer).
  mutable std::mutex snapshotMutex_;
  std::shared_ptr<const VoiceTableSnapshot> snapshot_;
};
