/*
 * Implements the parameter records and the array that holds them. Each record keeps up to three
 * optional texts as owned strings: Assign replaces or clears them, and CopyOut copies them into a
 * caller's buffer within its capacity and the 256-character limit. The array appends records only
 * when it was built with growable equal to 1, and it keeps the last added record as the current
 * one. Every lookup is a linear scan in insertion order, so the first matching record wins when
 * several match. A separate list of singer entries keeps record indices exactly as they are given.
 */
#include "voicedb/db_params.h"

#include <cstring>

#include "platform/utf.h"

CDBParams::~CDBParams() = default;

// A null text resets the pointer, so the matching getter returns null; any other text makes a new
// owned copy that replaces, and frees, the old string.
void CDBParams::Assign(std::unique_ptr<std::string>& field, const char* text) {
  if (text == nullptr) field.reset();
  else field = std::make_unique<std::string>(text);
}

std::uint32_t CDBParams::SetName(const char* text) {
  Assign(name_, text);
  // No path here returns 1; an allocation failure inside make_unique throws instead of reporting a
  // status.
  return 0;
}

std::uint32_t CDBParams::SetFolderName(const char* text) {
  Assign(folderName_, text);
  return 0;
}

std::uint32_t CDBParams::SetPath(const char* text) {
  Assign(path_, text);
  return 0;
}

std::uint32_t CDBParams::CopyOut(const std::unique_ptr<std::string>& field, char* buffer, std::size_t capacity,
                                 bool untouchedWhenUnset) {
  // This check comes before the unset case, so a null buffer reports 1 even when the text is
  // unset.
  if (buffer == nullptr || capacity == 0) return 1;
  if (!field) {
    // GetName passes true, which leaves the caller's earlier buffer content in place; the folder
    // name and path getters write an empty string.
    if (!untouchedWhenUnset) buffer[0] = '\0';
    return 0;
  }
  std::size_t n = field->size();
  // The capacity must also hold the terminator, so a 256-character text needs a capacity of 257;
  // "abc" with a capacity of 3 returns 1 and copies nothing.
  if (n > kParamsTextLimit || n + 1 > capacity) return 1;
  std::memcpy(buffer, field->c_str(), n + 1);
  return 0;
}

std::uint32_t CDBParams::GetName(char* buffer, std::size_t capacity) const {
  return CopyOut(name_, buffer, capacity, true);
}

std::uint32_t CDBParams::GetFolderName(char* buffer, std::size_t capacity) const {
  return CopyOut(folderName_, buffer, capacity, false);
}

std::uint32_t CDBParams::GetPath(char* buffer, std::size_t capacity) const {
  return CopyOut(path_, buffer, capacity, false);
}

std::uint32_t CDBParams::GetFolderNamePointer(const char** out) const {
  // When the text is unset or out is null, *out keeps its earlier value and the status is still 0.
  if (out != nullptr && folderName_) *out = folderName_->c_str();
  return 0;
}

std::uint32_t CDBParams::GetPathPointer(const char** out) const {
  if (out != nullptr && path_) *out = path_->c_str();
  return 0;
}

std::uint32_t CDBParams::CopyTo(CDBParams* other) const {
  if (other == nullptr) return 1;
  other->kind_ = kind_;
  other->value = value;
  other->key1 = key1;
  other->key2 = key2;
  // The texts are passed through the getters, so an unset text here clears the target's text
  // instead of leaving its old one.
  Assign(other->name_, Name());
  Assign(other->folderName_, FolderName());
  Assign(other->path_, Path());
  return 0;
}

CDBParamsArray::~CDBParamsArray() = default;

std::uint32_t CDBParamsArray::AddNew() {
  // Only the exact value 1 allows growth; every other value, zero or not, refuses.
  if (growable_ != 1) return 1;
  records_.push_back(std::make_unique<CDBParams>());
  // After a successful append, current_ always indexes the newest record.
  current_ = static_cast<std::int32_t>(records_.size()) - 1;
  return 0;
}

CDBParams* CDBParamsArray::Current() const { return At(current_); }

CDBParams* CDBParamsArray::At(std::int32_t i) const {
  // This also covers current_ at -1, before any AddNew.
  if (i < 0 || i >= GetCount()) return nullptr;
  return records_[static_cast<std::size_t>(i)].get();
}

std::uint8_t CDBParamsArray::FindValue(std::uint32_t kind, std::uint8_t key2, std::uint8_t key1,
                                       const char* name) const {
  // A null name matches nothing, and records without a name are skipped. A stored value of 0
  // cannot be told apart from no match.
  if (name == nullptr) return 0;
  for (const auto& r : records_) {
    if (r->GetKind() == kind && r->key2 == key2 && r->key1 == key1 && r->Name() != nullptr &&
        std::strcmp(r->Name(), name) == 0) {
      return r->value;
    }
  }
  return 0;
}

std::uint32_t CDBParamsArray::FindName(char* out, std::size_t capacity, std::uint8_t key1, std::uint8_t key2,
                                       std::uint32_t kind, std::uint8_t value) const {
  for (const auto& r : records_) {
    if (r->GetKind() == kind && r->key1 == key1 && r->key2 == key2 && r->value == value) {
      // The buffer is checked only after a match is found, so a null buffer with no match also
      // returns 1 through the final return.
      if (out == nullptr || capacity == 0) return 1;
      // Cleared first because GetName leaves the buffer untouched for an unset name; such a match
      // then gives an empty string and 0.
      out[0] = '\0';
      return r->GetName(out, capacity);
    }
  }
  return 1;
}

std::uint32_t CDBParamsArray::FindNameWide(platform::wchar* out, std::size_t capacity, std::uint8_t key1,
                                           std::uint8_t key2, std::uint32_t kind, std::uint8_t value) const {
  if (out == nullptr || capacity == 0) return 1;
  // 257 bytes, which is the longest text CopyOut accepts plus its terminator, so FindName never
  // refuses for a lack of room here.
  char narrow[kParamsTextLimit + 1];
  if (FindName(narrow, sizeof(narrow), key1, key2, kind, value) != 0) return 1;
  platform::wstring wide = platform::Utf8ToUtf16Lenient(narrow);
  // The capacity is checked in UTF-16 units after conversion, because their count can differ from
  // the UTF-8 byte count.
  if (wide.size() + 1 > capacity) return 1;
  for (std::size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
  out[wide.size()] = 0;
  return 0;
}

std::int32_t CDBParamsArray::ListByName(std::uint32_t kind, const char* name, std::vector<ParamsTriple>* out) const {
  if (name == nullptr) return 0;
  std::int32_t n = 0;
  for (const auto& r : records_) {
    if (r->GetKind() == kind && r->Name() != nullptr && std::strcmp(r->Name(), name) == 0) {
      // Pushed as value, key2, key1, which is ParamsTriple's member order.
      if (out != nullptr) out->push_back({r->value, r->key2, r->key1});
      ++n;
    }
  }
  return n;
}

const CDBParams* CDBParamsArray::FindByValue(std::uint32_t kind, std::uint8_t value) const {
  for (const auto& r : records_) {
    // Only the low byte of each kind is compared: a kind of 0x109 matches a record of kind 9,
    // because both truncate to 0x09.
    if (static_cast<std::int8_t>(r->GetKind()) == static_cast<std::int8_t>(kind) && r->value == value) {
      return r.get();
    }
  }
  return nullptr;
}

std::uint8_t CDBParamsArray::GetKey1ByValue(std::uint32_t kind, std::uint8_t value) const {
  const CDBParams* r = FindByValue(kind, value);
  // A missing record and a real key of 0 both give 0.
  return r ? r->key1 : 0;
}

std::uint8_t CDBParamsArray::GetKey2ByValue(std::uint32_t kind, std::uint8_t value) const {
  const CDBParams* r = FindByValue(kind, value);
  return r ? r->key2 : 0;
}

std::uint32_t CDBParamsArray::SetSingerEntryIndex(std::int32_t i, std::int32_t recordIndex) {
  if (i < 0 || i >= GetSingerEntryCount()) return 1;
  // recordIndex is stored as given; it is not checked against GetCount.
  singerEntries_[static_cast<std::size_t>(i)] = recordIndex;
  return 0;
}

std::int32_t CDBParamsArray::GetSingerEntry(std::int32_t i) const {
  if (i < 0 || i >= GetSingerEntryCount()) return -1;
  return singerEntries_[static_cast<std::size_t>(i)];
}
