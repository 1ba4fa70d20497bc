// CDBSingerArray: the loaded singers with the bank select, program change and host record
// under which each is reachable. Library entries (host flag 0) own their singers when the
// array owns singers; host entries (flag 1) share a library entry's singer.
// Bank and program are -1 (no address) or 0..127.
//
// Ownership: see above; entries belong to the array.
// Thread safety: none; changed only under the engine mutex (the voice table).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "voicedb/uvoice_table_entry.h"

class CDBSinger;

struct SingerArrayEntry {
  std::int32_t program = -1;
  std::int32_t bank = -1;
  std::uint8_t hostFlag = 0;  // 1: made from a host UVoice row
  UVoiceTableEntryV4 record{};  // its bank and program equal the entry's
};

class CDBSingerArray {
 public:
  CDBSingerArray(std::uint8_t ownsSingers, std::int32_t count);
  virtual ~CDBSingerArray();
  CDBSingerArray(const CDBSingerArray&) = delete;
  CDBSingerArray& operator=(const CDBSingerArray&) = delete;

  // Appends one empty position; 1 (nothing done) unless the array owns its singers.
  std::uint32_t Grow();
  // 0, or 1 for no positions or i outside 0..count-1.
  std::uint32_t SetSinger(std::int32_t i, CDBSinger* singer);
  // Replaces entry i (bank and program also written into the copied record); 1 for no
  // positions, i out of range, or bank or program outside -1..127.
  std::uint32_t SetEntry(std::int32_t i, std::int32_t bank, std::int32_t program, std::uint8_t hostFlag,
                         const UVoiceTableEntryV4* record);
  // 0; 1 for i out of range; 2 for no entry there; 3 when the stored bank or program lies
  // outside -1..127 (the outputs are filled all the same). `record` may be null.
  std::uint32_t GetEntry(std::int32_t i, std::int32_t* bank, std::int32_t* program, UVoiceTableEntryV4* record) const;
  std::uint32_t GetBankProgram(std::int32_t i, std::int32_t* bank, std::int32_t* program) const;
  // The singer of the first entry with that bank and program (both 0..127), or null.
  CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const;
  bool Contains(std::int32_t bank, std::int32_t program) const;
  std::uint8_t GetFlag(std::int32_t i) const;
  std::uint8_t GetFlagOf(std::int32_t bank, std::int32_t program) const;
  // Drops the host entries, keeping the library entries in order; nothing changes when
  // no library entry exists.
  void Compact();
  // Sets the count to n for 0 <= n <= count; 1 for no positions or a bad n.
  std::uint32_t Truncate(std::int32_t n);

  std::int32_t GetCount() const { return count_; }
  CDBSinger* GetSinger(std::int32_t i) const;
  const SingerArrayEntry* GetEntryAt(std::int32_t i) const;
  std::uint8_t OwnsSingers() const { return ownsSingers_; }

 private:
  bool InRange(std::int32_t i) const { return i >= 0 && i < count_; }
  static bool ValidAddress(std::int32_t v) { return v >= -1 && v <= 127; }
  static bool ValidLookup(std::int32_t v) { return v >= 0 && v <= 127; }

  std::int32_t count_ = 0;
  std::uint8_t ownsSingers_ = 0;
  std::vector<CDBSinger*> singers_;
  std::vector<std::unique_ptr<SingerArrayEntry>> entries_;
};

// True when bank and program are 0..127 and the bank is 1 or 0.
bool IsKnownBank(std::int32_t bank, std::int32_t program);
