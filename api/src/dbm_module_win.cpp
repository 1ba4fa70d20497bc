/*
 * Wraps the voice database manager library. Load binds its Initialize, CreateDBM, CreateDBM2 and
 * Terminate exports and starts it with the host's record; Unload calls Terminate, frees the
 * library and clears the bound entries. GetVoiceLibTable and GetUVoiceParam each create a fresh
 * IDBM, copy what they need into plain records, and give the IDBM back through ReleaseAtExit when
 * they return. The table's rows live in rows_ and table_ and are rebuilt by each GetVoiceLibTable
 * call, which invalidates the pointer returned by the previous call.
 */
#include "dbm_module_win.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Osmira4 {
namespace {

// Copies a text into a fixed field, cut to the field's size less one, always terminated.
template <std::size_t N>
void CopyField(platform::wchar (&field)[N], const platform::wchar* text) {
  platform::WcsCopy(field, N, text);
}

// Gives back a reference or an iterator through its own interface's Release at scope end.
template <typename T>
class ReleaseAtExit {
 public:
  // A null object is allowed and then nothing is released.
  explicit ReleaseAtExit(T* object) : object_(object) {}
  ~ReleaseAtExit() {
    if (object_) object_->Release();
  }
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

 private:
  T* object_;
};

// Rows reserved up front at most; a larger count grows the table as rows arrive.
constexpr std::size_t kReservedRows = 256;

}  // namespace

// Unloads only while still loaded, so Terminate runs at most once per successful Load.
CDBMModule_Win::~CDBMModule_Win() {
  if (module_.IsLoaded()) Unload();
}

ResultCode CDBMModule_Win::Load(const platform::wchar* folder, const InitRecord* record) {
  // The checks run in order: null folder, null record, then a library that is already loaded.
  if (!folder) return kResultInvalidDbmModulePath;
  if (!record) return kResultDbmInvalidParameter;
  if (module_.IsLoaded()) return kResultDbmModuleAlreadyLoaded;
  platform::wstring path(folder);
  path += u"/";
  path += kDbmFileName;
  if (!module_.Load(path.c_str())) return kResultCannotLoadDbmModule;
  entries_.initialize = module_.Bind<PFN_DBMInitialize>("Initialize");
  entries_.createDBM = module_.Bind<PFN_DBMCreateDBM>("CreateDBM");
  entries_.createDBM2 = module_.Bind<PFN_DBMCreateDBM2>("CreateDBM2");
  entries_.terminate = module_.Bind<PFN_DBMTerminate>("Terminate");
  if (!entries_.initialize || !entries_.createDBM || !entries_.createDBM2 ||
      !entries_.terminate) {
    // Unload frees the library and clears whatever entries were bound before the missing one.
    Unload();
    return kResultDbmProtocol;
  }
  // Only a fatal answer unloads; a warning is returned with the module kept loaded.
  const ResultCode result = entries_.initialize(record);
  if (IsFatalResult(result)) Unload();
  return result;
}

ResultCode CDBMModule_Win::Unload() {
  if (!module_.IsLoaded()) return kResultDbmModuleAlreadyUnloaded;
  if (entries_.terminate) entries_.terminate();
  module_.Free();
  // Clearing the entries makes the Create methods return null after an unload.
  entries_ = Entries{};
  return kResultOk;
}

void CDBMModule_Win::FillTable(IDBM* dbm) {
  // The iterator is released through the IDBMItemIter interface, so IVoiceLibIter converts to it.
  IVoiceLibIter* iterator = dbm->CreateVoiceLibIterator();
  if (!iterator) return;
  ReleaseAtExit<IDBMItemIter> releaseIterator(iterator);
  const std::int32_t count = iterator->GetCount();
  // A zero or negative count leaves the table empty.
  if (count <= 0) return;
  // The reservation is capped: a count of 1000 reserves 256 rows, and the vector grows as the
  // remaining rows are appended.
  rows_.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), kReservedRows));
  for (std::int32_t i = 0; i < count; ++i) {
    IVoiceLib* library = iterator->Next();
    if (!library) break;  // the iterator ended early: keep the rows filled so far
    VoiceLibTableRow row;
    // Zeroing the row leaves the unused tail of every fixed text field at zero.
    std::memset(&row, 0, sizeof row);
    row.languageId = library->GetLanguageID();
    CopyField(row.id, library->GetID());
    CopyField(row.name, library->GetName());
    CopyField(row.path, library->GetPath());
    rows_.push_back(row);
  }
}

const VoiceLibTable* CDBMModule_Win::GetVoiceLibTable() {
  // The old rows and their storage are dropped first, so each failure path ends with an empty
  // table.
  rows_.clear();
  rows_.shrink_to_fit();
  table_ = VoiceLibTable{0, nullptr};
  IDBM* dbm = CreateDBM();
  if (!dbm) return nullptr;
  ReleaseAtExit<IDBM> releaseDbm(dbm);
  try {
    FillTable(dbm);
  } catch (const std::bad_alloc&) {
    rows_.clear();
    return nullptr;
  }
  // The count comes from the rows actually copied, which can be fewer than the iterator reported
  // when Next ended early.
  table_.count = static_cast<std::uint32_t>(rows_.size());
  table_.rows = rows_.empty() ? nullptr : rows_.data();
  return &table_;
}

std::int32_t CDBMModule_Win::GetUVoiceParam(std::int32_t bankSelect, std::int32_t programChange,
                                            UVoiceParamRecord* out) {
  if (!out) return kUVoiceParamNoDatabase;
  // The record is zeroed before any check, so kUVoiceParamNoDatabase and kUVoiceParamNoUVoice both
  // leave it all zero.
  std::memset(out, 0, sizeof *out);
  IDBM* dbm = CreateDBM();
  if (!dbm) return kUVoiceParamNoDatabase;
  ReleaseAtExit<IDBM> releaseDbm(dbm);
  IUVoice* uvoice = dbm->GetUVoice(bankSelect, programChange);
  if (!uvoice) return kUVoiceParamNoUVoice;
  out->bankSelect = uvoice->GetBankSelect();
  out->programChange = uvoice->GetProgramChange();
  // Only the first parameter set (indices 0 to 4) is copied; the second set's volume is not part
  // of this record.
  for (std::uint32_t i = 0; i < kUVoiceParameterCount; ++i) {
    out->parameter[i] = uvoice->GetParameter(i);
  }
  CopyField(out->name, uvoice->GetName());
  CopyField(out->voiceLibName, uvoice->GetVoiceLibName());
  CopyField(out->voiceLibId, uvoice->GetVoiceLibID());
  return kUVoiceParamFilled;
}

const platform::wchar* CDBMModule_Win::GetModulePath() { return module_.Path(); }

// Both plain getters go through their mutable variants and return null once the entries have been
// cleared.
IDBM* CDBMModule_Win::CreateDBM() { return CreateMutableDBM(); }

IMutableDBM* CDBMModule_Win::CreateMutableDBM() {
  return entries_.createDBM ? entries_.createDBM() : nullptr;
}

IDBM2* CDBMModule_Win::CreateDBM2() { return CreateMutableDBM2(); }

IMutableDBM2* CDBMModule_Win::CreateMutableDBM2() {
  return entries_.createDBM2 ? entries_.createDBM2() : nullptr;
}

}  // namespace Osmira4
