// CDBParams and CDBParamsArray: named parameter records of the expression library (kind 3:
// its path; kind 9: a vibrato preset, value = the preset id, name = its name) and of
// voice-library definition files (other kinds).
//
// Texts are narrow (UTF-8). Copies into a caller's buffer are bounded by the capacity the
// caller gives: a text that does not fit (or is longer than 256 characters) is not copied
// and the call reports 1.
//
// Ownership: a record owns its texts; the array owns its records.
// Thread safety: none; built under the engine mutex and then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wide.h"

inline constexpr std::size_t kParamsTextLimit = 256;  // characters a copy may hold

class CDBParams {
 public:
  static constexpr std::uint32_t kExpressionPath = 3;
  static constexpr std::uint32_t kVibratoPreset = 9;

  CDBParams() = default;
  virtual ~CDBParams();

  // Replace the text with a copy; null clears it. 0 (1 would mean no memory).
  std::uint32_t SetName(const char* text);
  std::uint32_t SetFolderName(const char* text);
  std::uint32_t SetPath(const char* text);
  void SetKind(std::uint32_t kind) { kind_ = kind; }

  // Copy a text into buffer[capacity]: 1 for a null buffer, a zero capacity or a text
  // longer than 256 characters or than capacity - 1; an unset text gives an empty buffer
  // and 0 (GetName leaves the buffer untouched when the name is unset).
  std::uint32_t GetName(char* buffer, std::size_t capacity) const;
  std::uint32_t GetFolderName(char* buffer, std::size_t capacity) const;
  std::uint32_t GetPath(char* buffer, std::size_t capacity) const;
  // The text pointer when set (the record keeps ownership); always 0.
  std::uint32_t GetFolderNamePointer(const char** out) const;
  std::uint32_t GetPathPointer(const char** out) const;
  // Kind, value, keys and copies of the three texts; 1 for a null target.
  std::uint32_t CopyTo(CDBParams* other) const;

  std::uint8_t value = 0;
  std::uint8_t key1 = 0;
  std::uint8_t key2 = 0;
  std::uint32_t GetKind() const { return kind_; }
  const char* Name() const { return name_ ? name_->c_str() : nullptr; }
  const char* FolderName() const { return folderName_ ? folderName_->c_str() : nullptr; }
  const char* Path() const { return path_ ? path_->c_str() : nullptr; }

 private:
  static void Assign(std::unique_ptr<std::string>& field, const char* text);
  static std::uint32_t CopyOut(const std::unique_ptr<std::string>& field, char* buffer, std::size_t capacity,
                               bool untouchedWhenUnset);

  std::unique_ptr<std::string> name_;
  std::unique_ptr<std::string> folderName_;
  std::unique_ptr<std::string> path_;
  std::uint32_t kind_ = 0;
};

// One (value, key 2, key 1) triple of ListByName.
struct ParamsTriple {
  std::uint8_t value = 0;
  std::uint8_t key2 = 0;
  std::uint8_t key1 = 0;
};

class CDBParamsArray {
 public:
  explicit CDBParamsArray(std::uint8_t growable) : growable_(growable) {}
  virtual ~CDBParamsArray();

  // 1 unless growable; else appends an empty record that becomes the current one (0).
  std::uint32_t AddNew();
  // The current record (the last added), or null.
  CDBParams* Current() const;
  CDBParams* At(std::int32_t i) const;
  std::int32_t GetCount() const { return static_cast<std::int32_t>(records_.size()); }
  std::int32_t GetCurrentIndex() const { return current_; }

  // Value of the first record with that kind, keys and exactly that name; 0 when none.
  std::uint8_t FindValue(std::uint32_t kind, std::uint8_t key2, std::uint8_t key1, const char* name) const;
  // 0 and the name of the first record matching all four (copied within `capacity`), or 1.
  std::uint32_t FindName(char* out, std::size_t capacity, std::uint8_t key1, std::uint8_t key2, std::uint32_t kind,
                         std::uint8_t value) const;
  // The same into a UTF-16 buffer of `capacity` units.
  std::uint32_t FindNameWide(platform::wchar* out, std::size_t capacity, std::uint8_t key1, std::uint8_t key2,
                             std::uint32_t kind, std::uint8_t value) const;
  // Number of records with that kind and name; their triples are appended to `out` when given.
  std::int32_t ListByName(std::uint32_t kind, const char* name, std::vector<ParamsTriple>* out) const;
  // Key of the first record with that kind (compared as a signed byte) and value; 0 when none.
  std::uint8_t GetKey1ByValue(std::uint32_t kind, std::uint8_t value) const;
  std::uint8_t GetKey2ByValue(std::uint32_t kind, std::uint8_t value) const;

  std::uint32_t expressionFlag = 0;  // 1 when the voice database manager has an expression library

  // The list of singer entries: indices of the records that describe a singer database
  // (filled by the definition file reader, voicedb/definition_files.h).
  void AppendSingerEntry(std::int32_t recordIndex) { singerEntries_.push_back(recordIndex); }
  // Writes entry i; 1 for i outside the list, else 0.
  std::uint32_t SetSingerEntryIndex(std::int32_t i, std::int32_t recordIndex);
  std::int32_t GetSingerEntryCount() const { return static_cast<std::int32_t>(singerEntries_.size()); }
  // Entry i, or -1 for i outside the list.
  std::int32_t GetSingerEntry(std::int32_t i) const;

 private:
  const CDBParams* FindByValue(std::uint32_t kind, std::uint8_t value) const;

  std::int32_t current_ = -1;
  std::uint8_t growable_ = 0;
  std::vector<std::unique_ptr<CDBParams>> records_;
  std::vector<std::int32_t> singerEntries_;
};
