/*
 * Builds, holds and publishes the engine's voice table. Load reads the voice database manager; the
 * first success opens each voice library as a singer (OpenSinger), matches the host's UVoice rows
 * to those libraries by id (MatchUVoices), then opens the expression library with its vibrato
 * presets. Later loads copy the library rows of the current snapshot and only match the host rows
 * again. Each change fills a new VoiceTableSnapshot and swaps it in through Publish, while singers
 * and timbre models stay owned by the table so snapshots can borrow them. LoadUVoice adds one row
 * on demand by matching the manager's library path against singer names.
 */
#include "voice/uvoice_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "osmira/dbm.h"
#include "platform/utf.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_params.h"
#include "voicedb/db_singer.h"
#include "voicedb/singer_contents.h"
#include "voicedb/uvoice_table_entry.h"

namespace {

// Path cap in characters, shared by the truncations below and SplitSingerPath, which ignores
// longer paths.
constexpr std::size_t kMaxPathChars = 260;
constexpr float kSingerRate = 44100.0f;

// Library rows carry bank and program -1, which fails this check, so the look-ups that use it
// never return a library row.
bool ValidLookup(std::int32_t v) { return v >= 0 && v <= 127; }

// A null text becomes an empty string instead of reaching the converter.
std::string Narrow(const platform::wchar* text) {
  if (text == nullptr) return {};
  return platform::Utf16ToUtf8Lenient(platform::wstring_view(text));
}

// Stops at `limit` even without a terminator, so an id filling its whole field is measured at the
// field size.
std::size_t WideLength(const platform::wchar* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Opens a singer from its data-file path: the index file, then the data file kept open,
// with its "timbre" and "voice" children ensured. Null, with `*problem` set, when the files
// do not make a library of that role (missing, unreadable, damaged, not matching, or an
// index that parses but lacks what singing needs): such a library is left out as if it
// were not installed.
std::unique_ptr<CDBSinger> OpenSinger(const std::string& path, std::uint8_t language, SingerRole role,
                                      std::string* problem) {
  std::string directory, base;
  // Cutting to 260 characters first means SplitSingerPath only ignores an empty path, which leaves
  // directory and base empty.
  CUVoiceTable::SplitSingerPath(path.substr(0, std::min(path.size(), kMaxPathChars)), &directory, &base);
  auto singer = std::make_unique<CDBSinger>(nullptr, directory.c_str(), base.c_str(), kSingerRate, language);
  CChunkStream unused;
  // The stream passed is a fresh local that nothing reads afterwards; the outcome is taken from
  // ReadProblem.
  singer->Read(unused);
  *problem = singer->ReadProblem();
  // Before EnsureTimbreAndVoice, which would fill missing branches with empty ones.
  if (problem->empty()) {
    // Only a singer that read cleanly is checked for contents; a non-empty result is prefixed with
    // the index path to form the problem.
    const std::string missing = FindMissingContents(*singer, role);
    if (!missing.empty()) *problem = singer->GetIndexPath() + " " + missing;
  }
  if (!problem->empty()) return nullptr;
  singer->EnsureTimbreAndVoice();
  return singer;
}

// Releases a manager iterator when the scope ends.
template <class Iter>
struct IterHolder {
  Iter* it;
  ~IterHolder() {
    // A null iterator, as when the manager could create none, is skipped, so holders need no check
    // of their own.
    if (it) it->Release();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Snapshot

CDBSinger* VoiceTableSnapshot::FindSinger(std::int32_t bank, std::int32_t program) const {
  if (!ValidLookup(bank) || !ValidLookup(program)) return nullptr;
  for (const VoiceTableEntry& e : entries) {
    if (e.bank == bank && e.program == program) return e.singer;
  }
  return nullptr;
}

CDBSinger* VoiceTableSnapshot::FindExpressionSinger(std::int32_t bank, std::int32_t program) const {
  // Any other address gives null, even with an expression singer loaded.
  return (bank == 0 && program == 0) ? expressionSinger : nullptr;
}

CDBSinger* VoiceTableSnapshot::GetSingerAt(std::int32_t i) const {
  if (i < 0 || i >= GetEntryCount()) return nullptr;
  return entries[static_cast<std::size_t>(i)].singer;
}

std::int32_t VoiceTableSnapshot::FindVoiceLibraryIndex(const platform::wchar* id) const {
  if (id == nullptr) return -1;
  // The length is compared before the characters, so an id "AB" does not match a stored "ABC" as a
  // prefix.
  const std::size_t n = WideLength(id, kUVoiceIdField);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VoiceTableEntry& e = entries[i];
    if (e.singer == nullptr) continue;
    const std::size_t m = UVoiceIdLength(e.record.voiceLibraryId);
    if (m == n && std::equal(id, id + n, e.record.voiceLibraryId)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

const VoiceTableSnapshot::TimbreSlot* VoiceTableSnapshot::GetTimbreSlot(std::int32_t bank,
                                                                        std::int32_t program) const {
  // Falls back to the first slot in map order, the lowest bank and then program: asking for (5, 3)
  // with slots at (0, 1) and (2, 0) gives the slot of (0, 1).
  auto it = timbreModels.find({bank, program});
  if (it == timbreModels.end()) it = timbreModels.begin();
  return it == timbreModels.end() ? nullptr : &it->second;
}

const CSynTimbreModel* VoiceTableSnapshot::GetTimbreModel(std::int32_t bank, std::int32_t program) const {
  const TimbreSlot* slot = GetTimbreSlot(bank, program);
  if (slot == nullptr) return nullptr;
  // A null or unusable model falls through to expressionModel, which may itself be null.
  if (slot->model && !slot->model->Unusable()) return slot->model.get();
  return expressionModel.get();
}

bool VoiceTableSnapshot::GetUVoiceRecord(std::int32_t bank, std::int32_t program, UVoiceTableEntryV4* out) const {
  // Unlike FindSinger there is no range check here, so (-1, -1) finds the first library row.
  for (const VoiceTableEntry& e : entries) {
    if (e.bank == bank && e.program == program) {
      if (out) *out = e.record;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Table

CUVoiceTable::CUVoiceTable() : snapshot_(std::make_shared<const VoiceTableSnapshot>()) {}

std::shared_ptr<const VoiceTableSnapshot> CUVoiceTable::Snapshot() const {
  // Only the pointer copy is under the lock; the copied reference keeps the snapshot alive after a
  // later Publish replaces it.
  std::lock_guard<std::mutex> guard(snapshotMutex_);
  return snapshot_;
}

CUVoiceTable::~CUVoiceTable() = default;

void CUVoiceTable::SplitSingerPath(const std::string& path, std::string* directory, std::string* base) {
  if (path.empty() || path.size() > kMaxPathChars) return;
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::size_t slash = p.find_last_of('/');
  // The directory keeps its separator for now so that a root "/" survives the pop below:
  // "C:\v\a.ddi" gives "C:/v/" and "a", then "C:/v".
  std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the name's last dot is cut: "a.b.ddi" gives "a.b"; dots in the directory are untouched.
  if (dot != std::string::npos) name.resize(dot);
  if (!dir.empty() && dir.size() > 1) dir.pop_back();  // the trailing separator ("/" stays)
  if (dir.size() > kMaxPathChars - 1) dir.resize(kMaxPathChars - 1);
  if (directory) *directory = dir;
  if (base) *base = name;
}

std::shared_ptr<const CSynTimbreModel> CUVoiceTable::ModelOf(const CDBSinger* singer) {
  // Keyed by the singer's address; models_ is cleared only when a first load starts over.
  auto it = models_.find(singer);
  if (it != models_.end()) return it->second;
  auto model = std::make_shared<const CSynTimbreModel>(singer, false);
  models_.emplace(singer, model);
  return model;
}

void CUVoiceTable::Publish(std::shared_ptr<VoiceTableSnapshot> next) {
  std::shared_ptr<const VoiceTableSnapshot> published(std::move(next));
  {
    std::lock_guard<std::mutex> guard(snapshotMutex_);
    // The old snapshot moves into `published`, which is destroyed after the block, outside the
    // lock.
    snapshot_.swap(published);
  }
  // The previous snapshot is released here, outside the lock (its last holder frees it).
}

bool CUVoiceTable::Load() {
  // The manager is read once, as in LoadUVoice: the pointer may be cleared while a caller
  // whose wait for the engine mutex timed out is still here.
  Osmira4::IDBM* const dbm = dbm_.load();
  // Without a manager the published snapshot stays as it is.
  if (dbm == nullptr) return false;
  auto next = std::make_shared<VoiceTableSnapshot>();
  if (loaded_) {
    // Keep the libraries and the expression library; match the host's rows again.
    const auto current = Snapshot();
    next->voiceLibraryCount = current->voiceLibraryCount;
    next->expressionSinger = current->expressionSinger;
    next->params = current->params;
    next->expressionModel = current->expressionModel;
    for (const VoiceTableEntry& e : current->entries) {
      // Host rows, including those added by LoadUVoice, are dropped here and rebuilt from host_,
      // together with timbreModels.
      if (e.hostFlag == 0) next->entries.push_back(e);
    }
    // On failure `next` is dropped and the previous snapshot stays published.
    if (!MatchUVoices(*next)) return false;
    Publish(std::move(next));
    return true;
  }
  {
    IterHolder<Osmira4::IVoiceLibIter> it{dbm->CreateVoiceLibIterator()};
    // The manager's count, including libraries later left out; a null iterator gives 0.
    next->voiceLibraryCount = it.it ? it.it->GetCount() : 0;
  }
  // Order matters: MatchUVoices searches the library rows that LoadVoiceLibraries appends. Any
  // failure leaves loaded_ false, so the next Load starts over.
  if (!LoadVoiceLibraries(*dbm, *next)) return false;
  if (!MatchUVoices(*next)) return false;
  if (!LoadExpressionLibrary(*dbm, *next)) return false;
  loaded_ = true;
  Publish(std::move(next));
  return true;
}

void CUVoiceTable::ReportLeftOut(const std::string& what, const std::string& problem) {
  // A failed first load is repeated by the next static setting (the API's start-up probe
  // and the host's own setting are two): the same reason is said once.
  if (!reported_.insert(what + ": " + problem).second) return;
  std::fprintf(stderr, "osmira engine: %s left out: %s\n", what.c_str(), problem.c_str());
}

bool CUVoiceTable::LoadVoiceLibraries(Osmira4::IDBM& dbm, VoiceTableSnapshot& next) {
  IterHolder<Osmira4::IVoiceLibIter> it{dbm.CreateVoiceLibIterator()};
  if (it.it == nullptr) return false;
  const std::int32_t n = it.it->GetCount();
  if (n <= 0) return false;
  // Nothing published refers to singers of an earlier, failed first load.
  librarySingers_.clear();
  models_.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    // A manager that yields fewer libraries than it counted fails the whole load.
    Osmira4::IVoiceLib* lib = it.it->HasNext() ? it.it->Next() : nullptr;
    if (lib == nullptr) return false;
    std::string problem;
    auto singer = OpenSinger(Narrow(lib->GetPath()), static_cast<std::uint8_t>(lib->GetLanguageID()),
                             SingerRole::kVoiceLibrary, &problem);
    if (!singer) {
      ReportLeftOut("voice library " + Narrow(lib->GetID()), problem);
      continue;  // its UVoices find no library, as for one not installed
    }
    VoiceTableEntry entry;
    entry.record.bankSelect = -1;
    entry.record.programChange = -1;
    // At most 16 characters of the id are copied; a null id leaves the record's id as initialised.
    if (const platform::wchar* id = lib->GetID()) SetUVoiceId(entry.record.voiceLibraryId, id, 16);
    entry.singer = singer.get();
    // The table keeps ownership; the entry's raw pointer stays valid for the table's life.
    librarySingers_.push_back(std::move(singer));
    next.entries.push_back(entry);
  }
  return !next.entries.empty();  // no library left: as with none installed
}

bool CUVoiceTable::MatchUVoices(VoiceTableSnapshot& next) {
  if (next.entries.empty()) return false;
  next.timbreModels.clear();
  // Fixed before the loop, so host rows appended below are never searched as libraries.
  const std::size_t libraries = next.entries.size();
  std::map<const CDBSinger*, std::shared_ptr<const CSynTimbreModel>> pass;
  for (const UVoiceTableEntryV4& row : host_.rows()) {
    std::size_t found = libraries;
    for (std::size_t i = 0; i < libraries; ++i) {
      if (UVoiceIdsEqual(next.entries[i].record.voiceLibraryId, row.voiceLibraryId)) {
        found = i;
        break;
      }
    }
    // Rows naming a library that is not installed or was left out are skipped without a report.
    if (found == libraries) continue;
    CDBSinger* singer = next.entries[found].singer;
    if (singer == nullptr) return false;
    // Each address must lie in -1..127; one bad row fails the whole match, not just that row.
    if (row.bankSelect < -1 || row.bankSelect > 127 || row.programChange < -1 || row.programChange > 127) {
      return false;  // the array refuses such an address
    }
    VoiceTableEntry entry;
    entry.bank = row.bankSelect;
    entry.program = row.programChange;
    entry.hostFlag = 1;
    entry.record = row;
    entry.singer = singer;
    next.entries.push_back(entry);
    const auto key = std::make_pair(row.bankSelect, row.programChange);
    // A repeated address still gets an entry, but only its first row's slot is kept.
    if (next.timbreModels.count(key) != 0) continue;
    // Rows (0, 1) and (0, 2) naming the same library: (0, 1) gets a slot that is not shared, (0,
    // 2) a shared one, both holding the one model from ModelOf.
    auto seen = pass.find(singer);
    VoiceTableSnapshot::TimbreSlot slot;
    if (seen == pass.end()) {
      slot.model = ModelOf(singer);
      pass.emplace(singer, slot.model);
    } else {
      slot.shared = true;
      slot.model = seen->second;
    }
    next.timbreModels.emplace(key, std::move(slot));
  }
  return true;
}

bool CUVoiceTable::LoadExpressionLibrary(Osmira4::IDBM& dbm, VoiceTableSnapshot& next) {
  auto params = std::make_shared<CDBParamsArray>(1);
  Osmira4::IExpLib* exp = dbm.GetExpLib();
  // Set before the null check, but the array reaches the snapshot only on success.
  params->expressionFlag = exp != nullptr ? 1 : 0;
  next.expressionSinger = nullptr;
  // Without an expression library the first load fails.
  if (exp == nullptr) return false;
  std::string path = Narrow(exp->GetPath());
  if (path.size() > kMaxPathChars) path.resize(kMaxPathChars);
  std::string problem;
  expressionSinger_ = OpenSinger(path, 0, SingerRole::kExpressionLibrary, &problem);
  if (!expressionSinger_) {
    ReportLeftOut("expression library", problem);
    return false;  // as with no expression library
  }
  next.expressionSinger = expressionSinger_.get();
  // `true` asks for the single-entry model of the expression library.
  next.expressionModel = std::make_shared<const CSynTimbreModel>(expressionSinger_.get(), true);
  // Records are filled only when AddNew returns 0; LoadVibratoPresets likewise stops at the first
  // non-zero result.
  if (params->AddNew() == 0) {
    CDBParams* record = params->Current();
    record->SetKind(CDBParams::kExpressionPath);
    record->SetPath(path.c_str());
  }
  LoadVibratoPresets(*exp, *params);
  next.params = std::move(params);
  return true;
}

void CUVoiceTable::LoadVibratoPresets(Osmira4::IExpLib& exp, CDBParamsArray& params) {
  IterHolder<Osmira4::IExpVibratoIter> it{exp.CreateVibratoIterator()};
  if (it.it == nullptr) return;
  while (it.it->HasNext()) {
    Osmira4::IExpVibrato* vibrato = it.it->Next();
    if (vibrato == nullptr) continue;
    if (params.AddNew() != 0) break;
    CDBParams* record = params.Current();
    record->SetKind(CDBParams::kVibratoPreset);
    // Only the low 8 bits of the id are kept: an id of 0x105 is stored as 5.
    record->value = static_cast<std::uint8_t>(vibrato->GetID() & 0xFF);
    record->SetName(Narrow(vibrato->GetName()).c_str());
  }
}

bool CUVoiceTable::HasUVoice(std::int32_t bank, std::int32_t program) const {
  Osmira4::IDBM* dbm = dbm_.load();
  return dbm != nullptr && dbm->GetUVoice(bank, program) != nullptr;
}

CDBSinger* CUVoiceTable::LoadUVoice(std::int32_t bank, std::int32_t program) {
  // The manager is read once: a caller whose wait for the engine mutex timed out may run
  // while DOZTerminate clears it.
  Osmira4::IDBM* dbm = dbm_.load();
  // Addresses outside 0..127 are refused before the manager is asked.
  if (dbm == nullptr || !ValidLookup(bank) || !ValidLookup(program)) return nullptr;
  Osmira4::IUVoice* uvoice = dbm->GetUVoice(bank, program);
  if (uvoice == nullptr) return nullptr;
  Osmira4::IVoiceLib* lib = dbm->GetVoiceLib(uvoice->GetVoiceLibID());
  if (lib == nullptr) return nullptr;
  std::string path = Narrow(lib->GetPath());
  if (path.size() > kMaxPathChars) path.resize(kMaxPathChars);
  std::string directory, base;
  SplitSingerPath(path, &directory, &base);
  std::string wanted = directory;
  // A separator is added only when missing: "C:\v\a.ddi" gives "C:/v/a", and a root directory
  // gives "/a".
  if (wanted.empty() || wanted.back() != '/') wanted += '/';
  wanted += base;
  const auto current = Snapshot();
  // Another instance may have added it between this caller's look-up and the mutex.
  if (CDBSinger* known = current->FindSinger(bank, program)) return known;
  const VoiceTableEntry* chosen = nullptr;
  for (const VoiceTableEntry& e : current->entries) {
    // Only library rows can supply the singer.
    if (e.hostFlag != 0) continue;
    // A library row without a singer ends the search with null.
    if (e.singer == nullptr) return nullptr;
    // A singer is named "<directory>/<base>".
    const char* name = e.singer->GetName();
    if (name != nullptr && wanted == name) {
      chosen = &e;
      break;
    }
  }
  if (chosen == nullptr || chosen->singer == nullptr) return nullptr;
  // A full copy of the current snapshot; singers and models are shared by pointer.
  auto next = std::make_shared<VoiceTableSnapshot>(*current);
  VoiceTableEntry entry;
  entry.bank = bank;
  entry.program = program;
  entry.hostFlag = 1;
  entry.record.bankSelect = bank;
  entry.record.programChange = program;
  // The new row takes the chosen library's id, as a host row naming that library would.
  SetUVoiceId(entry.record.voiceLibraryId, chosen->record.voiceLibraryId, 16);
  entry.singer = chosen->singer;
  next->entries.push_back(entry);
  const auto key = std::make_pair(bank, program);
  if (next->timbreModels.count(key) == 0) {
    VoiceTableSnapshot::TimbreSlot slot;
    // Reuses the model of any slot with the same singer, marking the slot shared; otherwise
    // ModelOf gives the cached or a new model.
    for (const auto& [k, s] : next->timbreModels) {
      if (s.model && s.model->singer() == entry.singer) {
        slot.shared = true;
        slot.model = s.model;
        break;
      }
    }
    if (!slot.model) slot.model = ModelOf(entry.singer);
    next->timbreModels.emplace(key, std::move(slot));
  }
  // Read before Publish moves `next` away.
  CDBSinger* singer = entry.singer;
  Publish(std::move(next));
  return singer;
}
