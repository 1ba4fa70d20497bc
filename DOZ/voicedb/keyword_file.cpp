/*
 * Binds named variables of four types to keywords and moves their values to and from a line-based
 * text file. Bindings form a singly linked list in insertion order. The Add functions append and
 * store a default, and Write formats each bound variable in list order. Read splits each line into
 * keyword and value and hands them to Assign, which converts the text by the binding's type.
 */
#include "voicedb/keyword_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "voicedb/text_reader.h"

namespace {

// Longer quoted values are cut: further characters are still consumed but not stored.
constexpr std::size_t kMaxQuotedValue = 1023;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipLeadingSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  return p;
}

std::string FormatFloat(float value) {
  char buffer[128];
  // Fixed notation with six decimals, so 0.5f is written as "0.500000". A value that does not fit
  // the buffer is written as "0.000000".
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(buffer, result.ptr);
}

// Prefixes '"' and '\' with '\', so a"b becomes a\"b, which Read turns back into a"b.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void SetIntValue(std::int32_t* variable, const char* text) {
  if (variable == nullptr) return;
  const char* p = SkipLeadingSpace(text ? text : "");
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Accumulation stops growing at 2^31, so long digit runs cannot overflow. After the sign, a
    // positive result clamps to INT32_MAX while a negative one may reach INT32_MIN. Examples:
    // "3000000000" gives 2147483647, "-3000000000" gives -2147483648, "12ab" gives 12 and "ab"
    // gives 0.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
      value = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    }
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  *variable = static_cast<std::int32_t>(value);
}

void SetFloatValue(float* variable, const char* text) {
  if (variable == nullptr) return;
  const char* p = SkipLeadingSpace(text ? text : "");
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0.0;
  // The sign is removed first because from_chars does not accept a leading '+'. Text that is not a
  // number gives 0; result_out_of_range gives infinity, negated after a '-'.
  auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  *variable = static_cast<float>(negative ? -value : value);
}

void SetStringValue(std::string* variable, const char* text) {
  if (variable != nullptr) *variable = text ? text : "";
}

CKeywordFile::~CKeywordFile() {
  // Deletes every binding, including those given to Append, but never the variables they point to.
  while (head_ != nullptr) {
    KeywordBinding* next = head_->next;
    delete head_;
    head_ = next;
  }
}

void CKeywordFile::Append(KeywordBinding* binding) {
  if (binding == nullptr) return;
  binding->next = nullptr;
  if (tail_ == nullptr) head_ = binding;
  else tail_->next = binding;
  tail_ = binding;
}

void CKeywordFile::AddBool(const char* key, std::uint32_t* variable, std::uint32_t defaultValue) {
  // The binding is appended even for a null variable. Write then gives the keyword an empty value,
  // and Assign stores nothing.
  Append(new KeywordBinding{key, variable, kBool, nullptr});
  if (variable) *variable = defaultValue;
}

void CKeywordFile::AddInt(const char* key, std::int32_t* variable, std::int32_t defaultValue) {
  Append(new KeywordBinding{key, variable, kInt, nullptr});
  if (variable) *variable = defaultValue;
}

void CKeywordFile::AddFloat(const char* key, float* variable, float defaultValue) {
  Append(new KeywordBinding{key, variable, kFloat, nullptr});
  if (variable) *variable = defaultValue;
}

void CKeywordFile::AddString(const char* key, std::string* variable, const char* defaultValue) {
  Append(new KeywordBinding{key, variable, kString, nullptr});
  if (variable) *variable = defaultValue ? defaultValue : "";
}

void CKeywordFile::ParseBool(std::uint32_t* variable, const char* text) {
  // Only these exact, case-sensitive spellings count. "True" or " 1" leave the variable unchanged
  // and set bit 0 of valueError, which nothing here clears.
  if (text != nullptr && (std::strcmp(text, "0") == 0 || std::strcmp(text, "false") == 0)) {
    if (variable) *variable = 0;
  } else if (text != nullptr && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0)) {
    if (variable) *variable = 1;
  } else {
    valueError |= 1u;
  }
}

void CKeywordFile::Assign(const char* keyword, const char* value) {
  // Reset on every call, so it reports only this keyword. A later binding with the same keyword
  // never receives a value.
  lastMatched = 0;
  if (keyword == nullptr) return;
  for (KeywordBinding* b = head_; b != nullptr; b = b->next) {
    if (b->keyword == nullptr || std::strcmp(b->keyword, keyword) != 0) continue;
    switch (b->type) {
      case kBool:
        ParseBool(static_cast<std::uint32_t*>(b->variable), value);
        break;
      case kString:
        SetStringValue(static_cast<std::string*>(b->variable), value);
        break;
      case kInt:
        SetIntValue(static_cast<std::int32_t*>(b->variable), value);
        break;
      case kFloat:
        SetFloatValue(static_cast<float*>(b->variable), value);
        break;
      default:
        break;
    }
    lastMatched = 1;
    return;
  }
}

void CKeywordFile::Write(const char* path) {
  error = 0;
  std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (file == nullptr) {
    error = 1;
    return;
  }
  // The whole file is built in memory and written with one fwrite, so a short write and a failing
  // close both set error.
  std::string text;
  for (KeywordBinding* b = head_; b != nullptr; b = b->next) {
    text += b->keyword ? b->keyword : "";
    text += " = ";
    if (b->variable != nullptr) {
      switch (b->type) {
        case kBool:
          text += *static_cast<std::uint32_t*>(b->variable) ? "true" : "false";
          break;
        case kString:
          text += '"';
          text += Escape(*static_cast<std::string*>(b->variable));
          text += '"';
          break;
        case kInt:
          text += std::to_string(*static_cast<std::int32_t*>(b->variable));
          break;
        case kFloat:
          text += FormatFloat(*static_cast<float*>(b->variable));
          break;
        default:
          break;
      }
    }
    text += '\n';
  }
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = 1;
  if (std::fclose(file) != 0) error = 1;
}

void CKeywordFile::Read(const char* path) {
  error = 0;
  CTextReader reader;
  if (!reader.Open(path)) {
    std::fprintf(stderr, "Error opening file %s\n", path ? path : "");
    error = 1;
    return;
  }
  std::string line;
  int lineNumber = 0;
  std::string keyword, value;
  while (reader.ReadLine(line)) {
    ++lineNumber;
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    // Blank lines go on with an empty keyword and are skipped below. Any line whose first
    // non-blank is '/' counts as a comment.
    if (*p == '#' || *p == '/') continue;
    const char* keyStart = p;
    while (*p != '\0' && !IsBlank(*p) && *p != '=') ++p;
    keyword.assign(keyStart, p);
    while (IsBlank(*p)) ++p;
    if (*p == '=') ++p;
    while (IsBlank(*p)) ++p;

    value.clear();
    if (*p == '"') {
      const int startLine = lineNumber;
      ++p;
      bool closed = false;
      std::string continuation;
      for (;;) {
        while (*p != '\0' && *p != '"') {
          if (*p == '\\' && p[1] != '\0') ++p;
          if (value.size() < kMaxQuotedValue) value += *p;
          ++p;
        }
        if (*p == '"') {
          closed = true;
          break;
        }
        // The line ended inside the string: it goes on after a line break.
        if (!reader.ReadLine(continuation)) break;
        ++lineNumber;
        // An open string continues on the next line, joined by '\n'. Text after the closing quote
        // is ignored.
        if (value.size() < kMaxQuotedValue) value += '\n';
        line = continuation;
        p = line.c_str();
      }
      if (!closed) std::fprintf(stderr, "Unterminated string starting at line %d\n", startLine);
    } else {
      value.assign(p);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    }
    if (!keyword.empty()) {
      Assign(keyword.c_str(), value.c_str());
      if (!lastMatched) {
        std::fprintf(stderr, "Line %d: error: unknown keyword '%s'\n", lineNumber, keyword.c_str());
        error = 1;
      }
    }
  }
}
