// WordTable: the ordered entries, the cursor and the copies between tables.
#include "udm/word_table.h"

#include <algorithm>
#include <cstring>

#include "shared/file_manager_win.h"
#include "shared/string_utils.h"
#include "udm/udm_codes.h"
#include "udm/word_key.h"

namespace udm {
namespace {

// Refuses null, empty and control-character texts; Add and Remove share this check, while Lookup
// tests only for null.
bool IsAcceptableText(const platform::wchar* text) {
  return text != nullptr && text[0] != 0 && !Osmira4::ContainsControlCharacter(text);
}

void ClearBuffer(platform::wchar* buffer, std::int32_t length) {
  std::fill_n(buffer, static_cast<std::size_t>(length), platform::wchar{0});
}

}  // namespace

WordTable::WordTable() : WordTable(nullptr) {}

// The cursor starts at begin of the empty map, which equals its end; the table owns files_ from
// here on.
WordTable::WordTable(IFileManager* files)
    : cursor_(entries_.begin()), files_(files ? files : new CFileManager_Win()) {}

// The file access object is ended through its own Release call.
WordTable::~WordTable() { files_->Release(); }

std::int32_t WordTable::Add(const platform::wchar* syllabicatedWord,
                            const platform::wchar* pronunciation) {
  if (!IsAcceptableText(syllabicatedWord) || !IsAcceptableText(pronunciation)) {
    return kInvalidArgument;
  }
  // "Hel-lo" and "hello" both give the key "hello", so they share one entry, and the later Add
  // replaces the stored spelling.
  platform::wstring key = NormalizeWordKey(syllabicatedWord);
  WordEntry entry{platform::wstring(syllabicatedWord), platform::wstring(pronunciation)};
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    // Assigning the mapped value keeps every iterator valid, so the cursor stays where it was.
    found->second = std::move(entry);
    return kOk;
  }
  const std::size_t before = entries_.size();
  entries_.emplace(std::move(key), std::move(entry));
  // After an insertion, iteration restarts from the first entry.
  cursor_ = entries_.begin();
  return entries_.size() == before + 1 ? kOk : kInsertFailed;
}

std::int32_t WordTable::Remove(const platform::wchar* word) {
  if (!IsAcceptableText(word)) return kInvalidArgument;
  auto found = entries_.find(NormalizeWordKey(word));
  if (found == entries_.end()) return kWordNotFound;
  const std::size_t before = entries_.size();
  entries_.erase(found);
  // Erasing invalidates an iterator on the removed entry, so the cursor goes back to begin.
  cursor_ = entries_.begin();
  return entries_.size() + 1 == before ? kOk : kRemoveFailed;
}

const WordEntry* WordTable::Lookup(const platform::wchar* word) const {
  if (word == nullptr) return nullptr;
  auto found = entries_.find(NormalizeWordKey(word));
  return found == entries_.end() ? nullptr : &found->second;
}

std::int32_t WordTable::Find(const platform::wchar* word, WordEntry* out) const {
  const WordEntry* entry = Lookup(word);
  if (entry == nullptr) return kWordNotFound;
  if (out) *out = *entry;
  return kOk;
}

// The cursor is reset because the map assignment invalidates the old iterators.
std::int32_t WordTable::CopyFrom(const WordTable* source) {
  if (source == nullptr || source == this) return kRegistryWriteFailed;
  entries_ = source->entries_;
  cursor_ = entries_.begin();
  return kOk;
}

void WordTable::Clear() {
  entries_.clear();
  cursor_ = entries_.begin();
}

void WordTable::SeekToBegin() { cursor_ = entries_.begin(); }

std::int32_t WordTable::Next(platform::wchar* word, std::int32_t wordLength,
                             platform::wchar* pronunciation, std::int32_t pronunciationLength) {
  if (word == nullptr || pronunciation == nullptr || wordLength <= 0 ||
      pronunciationLength <= 0) {
    return kInvalidArgument;
  }
  ClearBuffer(word, wordLength);
  ClearBuffer(pronunciation, pronunciationLength);
  // The buffers are cleared even at the end, so a caller always gets empty, terminated strings
  // there.
  if (cursor_ == entries_.end()) return kNoFurtherEntry;
  const WordEntry& entry = cursor_->second;
  // Both texts need room for their terminator: "hel-lo" (6 units) needs a wordLength of 7 or more;
  // 6 answers 6.
  if (entry.syllabicatedWord.size() >= static_cast<std::size_t>(wordLength) ||
      entry.pronunciation.size() >= static_cast<std::size_t>(pronunciationLength)) {
    // The cursor does not move, so the same entry can be fetched again with larger buffers.
    return kBufferTooSmall;
  }
  std::copy(entry.syllabicatedWord.begin(), entry.syllabicatedWord.end(), word);
  std::copy(entry.pronunciation.begin(), entry.pronunciation.end(), pronunciation);
  ++cursor_;
  return kOk;
}

}  // namespace udm
