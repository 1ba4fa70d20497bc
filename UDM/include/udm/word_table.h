// WordTable: one user dictionary in memory, an ordered table from a word key
// (NormalizeWordKey) to the entry {syllabicated word, pronunciation}, with an iteration
// cursor, and the reader and writer of its file form (the .udc file, udc_file.cpp).
//
// A .udc file is UTF-16LE text that starts with the mark FF FE; one line per entry: the
// syllabicated word, TAB, the pronunciation, CR LF; entries in ascending key order.
//
// Ownership: the table owns its entries and its file access object (given at construction
// or a new CFileManager_Win). Thread safety: none; one thread uses a table at a time.
#pragma once

#include <cstdint>
#include <map>

#include "platform/wide.h"
#include "shared/file_manager.h"

namespace udm {

struct WordEntry {
  platform::wstring syllabicatedWord;  // as the caller spelled it ("hel-lo")
  platform::wstring pronunciation;     // phoneme symbols separated by blanks
};

class WordTable {
 public:
  WordTable();
  // Takes ownership of `files` (released with the table); null means a CFileManager_Win.
  explicit WordTable(IFileManager* files);
  ~WordTable();
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;

  // Adds or replaces the entry of the word's key. 16 for a null or empty text or one with
  // a control character; 0 on success (a replacement keeps the cursor, an insertion puts
  // it on the first entry).
  std::int32_t Add(const platform::wchar* syllabicatedWord, const platform::wchar* pronunciation);
  // Removes the word's entry: 0, 16 for a bad word, 18 when the key is not in the table.
  // The cursor moves to the first entry.
  std::int32_t Remove(const platform::wchar* word);
  // The word's entry (copied into *out when not null): 0, or 18 when not found.
  std::int32_t Find(const platform::wchar* word, WordEntry* out) const;
  // The word's entry, or null. Valid until the table changes.
  const WordEntry* Lookup(const platform::wchar* word) const;
  // Replaces every entry with copies of the source's: 1 for a null source or the table
  // itself, else 0. The cursor moves to the first entry.
  std::int32_t CopyFrom(const WordTable* source);
  void Clear();

  // Puts the cursor on the first entry.
  void SeekToBegin();
  // Copies the entry under the cursor and advances. Both buffers are cleared over their
  // given lengths first. 16 for a null buffer or a length of 0 or less; 5 at the end; 6
  // when a text does not fit with its terminator (the cursor stays); else 0.
  std::int32_t Next(platform::wchar* word, std::int32_t wordLength,
                    platform::wchar* pronunciation, std::int32_t pronunciationLength);

  // Replaces the entries with the file's (udc_file.cpp): 0, 15 for a null path, 13 when
  // the path is not a file, 11 when it cannot be opened or lacks the mark. Blank lines and
  // lines the table refuses are skipped; a later line of the same key replaces an earlier
  // one. The table is empty after a failure; the cursor is on the first entry.
  std::int32_t Load(const platform::wchar* path);
  // Writes the entries atomically (udc_file.cpp): a temporary file in the same folder,
  // flushed to disk, renamed over the old file, then made read-only. 0; 15 for a null path
  // or a folder; 8 when the temporary file cannot be made; 11 when it cannot be opened;
  // 12 when a line cannot be written or flushed; 10 when it cannot replace the old file.
  // On failure the old file is left as it was and the temporary file removed.
  std::int32_t Save(const platform::wchar* path);

  std::size_t size() const { return entries_.size(); }
  // Entries in key order, for readers of the whole table.
  const std::map<platform::wstring, WordEntry>& entries() const { return entries_; }

 private:
  std::map<platform::wstring, WordEntry> entries_;
  std::map<platform::wstring, WordEntry>::const_iterator cursor_;
  IFileManager* files_;
};

}  // namespace udm
