/*
 * Fills the host's UVoice table from the runtime's voice database manager and looks rows up in it.
 * ReadUVoiceTable goes from the runtime to its manager module and creates a database object. It
 * walks that object's UVoice iterator, copying each UVoice's keys, both parameter sets and both
 * library ids into a row. It then releases the iterator and the database object. FindUVoiceRow
 * scans the result in order.
 */
#include "uvoice_table.h"

#include <iterator>

#include "osmira/dbm.h"
#include "osmira/dbm_iterators.h"
#include "osmira/dbm_module.h"
#include "osmira/uvoice.h"

namespace host {

namespace {

// Copies an id into a row's field, always terminated within it (ids have at most 16
// characters; a longer one is cut).
template <std::size_t N>
void CopyId(const char16_t* id, char16_t (&field)[N]) {
  // "i + 1 < N" keeps the last slot for the terminator: with N = 17 at most 16 characters are
  // copied. A null id leaves an empty field.
  std::size_t i = 0;
  for (; id != nullptr && id[i] != 0 && i + 1 < N; ++i) field[i] = static_cast<char16_t>(id[i]);
  field[i] = 0;
}

}  // namespace

std::vector<UVoiceTableEntryV4> ReadUVoiceTable(Osmira4::IOsmira* osmira) {
  std::vector<UVoiceTableEntryV4> rows;
  // Each step tolerates null, so a missing runtime, module or database gives an empty table.
  Osmira4::IDBMModule* module = osmira != nullptr ? osmira->GetDBMModule() : nullptr;
  Osmira4::IDBM* dbm = module != nullptr ? module->CreateDBM() : nullptr;
  if (dbm == nullptr) return rows;
  if (Osmira4::IUVoiceIter* it = dbm->CreateUVoiceIterator()) {
    while (Osmira4::IUVoice* item = it->Next()) {
      // Every UVoice object of the manager is an IUVoice2.
      auto* u = static_cast<Osmira4::IUVoice2*>(item);
      UVoiceTableEntryV4 row{};
      row.bankSelect = u->GetBankSelect();
      row.programChange = u->GetProgramChange();
      // Every index of the row's parameter array is filled, whatever its size.
      for (std::uint32_t i = 0; i < std::size(row.parameters); ++i) row.parameters[i] = u->GetParameter(i);
      CopyId(u->GetVoiceLibID(), row.voiceLibraryId);
      for (std::uint32_t i = 0; i < std::size(row.secondaryParameters); ++i) {
        row.secondaryParameters[i] = u->GetParameter2(i);
      }
      CopyId(u->GetSecondaryVoiceLibID(), row.secondaryVoiceLibraryId);
      rows.push_back(row);
    }
    it->Release();
  }
  dbm->Release();
  return rows;
}

const UVoiceTableEntryV4* FindUVoiceRow(const std::vector<UVoiceTableEntryV4>& table, std::int32_t bank,
                                        std::int32_t program) {
  for (const UVoiceTableEntryV4& row : table) {
    // With duplicate (bank, program) keys, the first row in table order wins.
    if (row.bankSelect == bank && row.programChange == program) return &row;
  }
  return nullptr;
}

}  // namespace host
