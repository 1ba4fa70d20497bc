/*
 * Keeps two parallel vectors of length count_, so that position i pairs singers_[i] with
 * entries_[i]; SetSinger and SetEntry fill a position independently, and the lookups by bank and
 * program return the first matching entry in position order. A singer is deleted only by the
 * destructor or Truncate, and only at a position whose entry has host flag 0 in an array that owns
 * singers.
 */
#include "voicedb/db_singer_array.h"

#include "voicedb/db_singer.h"

// A count below 1 leaves the array with no positions; otherwise each position starts with a null
// singer and no entry.
CDBSingerArray::CDBSingerArray(std::uint8_t ownsSingers, std::int32_t count) : ownsSingers_(ownsSingers) {
  if (count < 1) return;
  count_ = count;
  singers_.assign(static_cast<std::size_t>(count), nullptr);
  entries_.resize(static_cast<std::size_t>(count));
}

CDBSingerArray::~CDBSingerArray() {
  for (std::int32_t i = 0; i < count_; ++i) {
    const auto& e = entries_[static_cast<std::size_t>(i)];
    // A host entry's singer, and the singer at a position without an entry, is not deleted here.
    if (e && e->hostFlag == 0 && ownsSingers_ == 1) delete singers_[static_cast<std::size_t>(i)];
  }
}

std::uint32_t CDBSingerArray::Grow() {
  if (ownsSingers_ != 1) return 1;
  singers_.push_back(nullptr);
  entries_.emplace_back();
  ++count_;
  return 0;
}

std::uint32_t CDBSingerArray::SetSinger(std::int32_t i, CDBSinger* singer) {
  if (count_ == 0 || !InRange(i)) return 1;
  // The previous singer at i is overwritten, not deleted, even when the entry there would own it.
  singers_[static_cast<std::size_t>(i)] = singer;
  return 0;
}

std::uint32_t CDBSingerArray::SetEntry(std::int32_t i, std::int32_t bank, std::int32_t program, std::uint8_t hostFlag,
                                       const UVoiceTableEntryV4* record) {
  if (count_ == 0 || !InRange(i) || !ValidAddress(bank) || !ValidAddress(program)) return 1;
  auto entry = std::make_unique<SingerArrayEntry>();
  entry->bank = bank;
  entry->program = program;
  entry->hostFlag = hostFlag;
  // Without a record the entry keeps a value-initialised record; either way its bank and program
  // are then set to the entry's.
  if (record != nullptr) entry->record = *record;
  entry->record.bankSelect = bank;
  entry->record.programChange = program;
  entries_[static_cast<std::size_t>(i)] = std::move(entry);
  return 0;
}

std::uint32_t CDBSingerArray::GetEntry(std::int32_t i, std::int32_t* bank, std::int32_t* program,
                                       UVoiceTableEntryV4* record) const {
  if (!InRange(i)) return 1;
  const SingerArrayEntry* e = entries_[static_cast<std::size_t>(i)].get();
  if (e == nullptr) return 2;
  if (bank != nullptr) *bank = e->bank;
  if (program != nullptr) *program = e->program;
  if (record != nullptr) *record = e->record;
  return (ValidAddress(e->bank) && ValidAddress(e->program)) ? 0 : 3;
}

std::uint32_t CDBSingerArray::GetBankProgram(std::int32_t i, std::int32_t* bank, std::int32_t* program) const {
  return GetEntry(i, bank, program, nullptr);
}

CDBSinger* CDBSingerArray::FindSinger(std::int32_t bank, std::int32_t program) const {
  // -1, the bank or program of an entry without an address, is rejected, so such entries are never
  // found here or by GetFlagOf.
  if (!ValidLookup(bank) || !ValidLookup(program)) return nullptr;
  for (std::int32_t i = 0; i < count_; ++i) {
    const SingerArrayEntry* e = entries_[static_cast<std::size_t>(i)].get();
    if (e != nullptr && e->bank == bank && e->program == program) return singers_[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

// Unlike FindSinger there is no range check, so Contains(-1, -1) is true for any entry stored
// without an address.
bool CDBSingerArray::Contains(std::int32_t bank, std::int32_t program) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    const SingerArrayEntry* e = entries_[static_cast<std::size_t>(i)].get();
    if (e != nullptr && e->bank == bank && e->program == program) return true;
  }
  return false;
}

std::uint8_t CDBSingerArray::GetFlag(std::int32_t i) const {
  if (!InRange(i)) return 0;
  const SingerArrayEntry* e = entries_[static_cast<std::size_t>(i)].get();
  return e ? e->hostFlag : 0;
}

// 0 comes back both for a library entry and for no match; Contains tells these apart.
std::uint8_t CDBSingerArray::GetFlagOf(std::int32_t bank, std::int32_t program) const {
  if (!ValidLookup(bank) || !ValidLookup(program)) return 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    const SingerArrayEntry* e = entries_[static_cast<std::size_t>(i)].get();
    if (e != nullptr && e->bank == bank && e->program == program) return e->hostFlag;
  }
  return 0;
}

void CDBSingerArray::Compact() {
  if (count_ == 0) return;
  std::vector<CDBSinger*> keptSingers;
  std::vector<std::unique_ptr<SingerArrayEntry>> keptEntries;
  for (std::int32_t i = 0; i < count_; ++i) {
    auto& e = entries_[static_cast<std::size_t>(i)];
    // Positions without an entry are dropped together with the host entries.
    if (e && e->hostFlag == 0) {
      keptSingers.push_back(singers_[static_cast<std::size_t>(i)]);
      keptEntries.push_back(std::move(e));
    }
  }
  if (keptEntries.empty()) return;  // nothing was moved out
  singers_ = std::move(keptSingers);
  entries_ = std::move(keptEntries);  // host entries are freed; their singers are shared
  count_ = static_cast<std::int32_t>(entries_.size());
}

std::uint32_t CDBSingerArray::Truncate(std::int32_t n) {
  // n equal to the count deletes nothing; n of 0 clears every position.
  if (count_ == 0 || n < 0 || n > count_) return 1;
  // Library singers beyond the new end would be lost: they are deleted with their entries
  // unless a kept position still uses them.
  for (std::int32_t i = n; i < count_; ++i) {
    const auto& e = entries_[static_cast<std::size_t>(i)];
    CDBSinger* singer = singers_[static_cast<std::size_t>(i)];
    if (!e || e->hostFlag != 0 || ownsSingers_ != 1 || singer == nullptr) continue;
    bool shared = false;
    // Only positions 0..n-1 are searched: with singers S, T, S and n of 1, the S at position 2
    // survives through position 0, while an owned T at position 1 is deleted.
    for (std::int32_t k = 0; k < n && !shared; ++k) shared = singers_[static_cast<std::size_t>(k)] == singer;
    if (!shared) delete singer;
  }
  singers_.resize(static_cast<std::size_t>(n));
  entries_.resize(static_cast<std::size_t>(n));
  count_ = n;
  return 0;
}

CDBSinger* CDBSingerArray::GetSinger(std::int32_t i) const {
  return InRange(i) ? singers_[static_cast<std::size_t>(i)] : nullptr;
}

const SingerArrayEntry* CDBSingerArray::GetEntryAt(std::int32_t i) const {
  return InRange(i) ? entries_[static_cast<std::size_t>(i)].get() : nullptr;
}

bool IsKnownBank(std::int32_t bank, std::int32_t program) {
  if (bank < 0 || bank > 127 || program < 0 || program > 127) return false;
  // Only banks 1 and 0 pass; program is only range-checked.
  static const std::int32_t kBanks[2] = {1, 0};
  return bank == kBanks[0] || bank == kBanks[1];
}
