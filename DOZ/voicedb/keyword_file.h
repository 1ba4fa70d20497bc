// CKeywordFile: a typed list of keyword/value bindings that writes the bound variables to
// a text file ("Keyword = value" lines) and reads them back. The singer binds "Name",
// "SamplingRate" and "Language" and writes them to "singer.inf".
//
// Text format: one binding per line; blanks around '=' are optional; lines starting with
// '#' or '/' (after blanks) are comments; a value starting with '"' is a quoted string in
// which '\' makes the next character literal and which may continue over lines (at most
// 1023 characters are kept). The writer escapes '"' and '\' so every value reads back.
// Numbers are written and read independently of the process locale.
//
// Ownership: the list owns its bindings, never the bound variables.
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class CKeywordFile {
 public:
  enum Type : std::uint32_t { kBool = 0, kString = 1, kInt = 2, kFloat = 3 };

  struct KeywordBinding {
    const char* keyword = nullptr;  // the owner keeps the text
    void* variable = nullptr;       // u32 (bool), std::string, i32 or f32 of the owner
    std::uint32_t type = kBool;
    KeywordBinding* next = nullptr;
  };

  CKeywordFile() = default;
  ~CKeywordFile();
  CKeywordFile(const CKeywordFile&) = delete;
  CKeywordFile& operator=(const CKeywordFile&) = delete;

  // Each appends a binding and stores the default into the variable.
  void AddBool(const char* key, std::uint32_t* variable, std::uint32_t defaultValue);
  void AddInt(const char* key, std::int32_t* variable, std::int32_t defaultValue);
  void AddFloat(const char* key, float* variable, float defaultValue);
  // A null default stores an empty text.
  void AddString(const char* key, std::string* variable, const char* defaultValue);
  // Appends a binding made elsewhere (taking ownership).
  void Append(KeywordBinding* binding);

  // Writes every binding in order; sets error to 1 when the file cannot be created.
  void Write(const char* path);
  // Reads a file and assigns its values; problems are reported on standard error and
  // reading goes on. Sets error to 1 when the file cannot be opened or a keyword has no
  // binding.
  void Read(const char* path);
  // Gives the first binding whose keyword equals `keyword` the value; sets lastMatched.
  void Assign(const char* keyword, const char* value);
  // "0"/"false" store 0, "1"/"true" store 1; anything else sets bit 0 of valueError.
  void ParseBool(std::uint32_t* variable, const char* text);

  std::uint32_t lastMatched = 0;
  std::uint32_t valueError = 0;
  std::uint32_t error = 0;

 private:
  KeywordBinding* head_ = nullptr;
  KeywordBinding* tail_ = nullptr;
};

// Conversions of a text to a variable (locale-independent; integers as the C library's
// atoi reads them, saturating; floats as atof).
void SetFloatValue(float* variable, const char* text);
void SetIntValue(std::int32_t* variable, const char* text);
void SetStringValue(std::string* variable, const char* text);
