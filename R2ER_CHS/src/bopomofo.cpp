// Bopomofo to pinyin.
#include "bopomofo.h"

#include "mandarin_tables.h"

namespace r2er::chs {
namespace {

constexpr char16_t kU = u'\u3128';    // ㄨ
constexpr char16_t kI = u'\u3127';    // ㄧ
constexpr char16_t kYu = u'\u3129';   // ㄩ
constexpr char16_t kEi = u'\u311F';   // ㄟ
constexpr char16_t kOu = u'\u3121';   // ㄡ
constexpr char16_t kEn = u'\u3123';   // ㄣ
constexpr char16_t kEng = u'\u3125';  // ㄥ
constexpr char16_t kNe = u'\u310B';   // ㄋ
constexpr char16_t kLe = u'\u310C';   // ㄌ
constexpr char16_t kYi = u'\u4E00';   // 一, the medial i
constexpr char16_t kFirstFinal = u'\u311A';  // ㄚ
constexpr char16_t kLastFinal = u'\u312D';   // ㄭ

const BopomofoEntry* Find(char16_t c) {
  for (const BopomofoEntry& entry : BopomofoTable()) {
    if (entry.symbol == c) return &entry;
  }
  return nullptr;
}

// The pinyin of symbol c after the symbol prev (0 for the first), with next the symbol
// after it (0 at the end). May drop the "u" already written for a ㄨ before a ㄥ.
std::string_view PinyinOf(const BopomofoEntry& entry, char16_t prev, char16_t next,
                          std::string* out) {
  const char16_t c = entry.symbol;
  if (c == kYu && next == kEng) return "io";
  if (prev == 0) return entry.pinyin;
  if (c == kEi && prev == kU) return "i";
  if (c == kOu && prev == kI) return "u";
  if (c == kEn && (prev == kI || prev == kU || prev == kYu)) return "n";
  if (c == kEng) {
    if (prev == kU) {
      if (!out->empty() && out->back() == 'u') out->pop_back();
      return "ong";
    }
    if ((prev >= kFirstFinal && prev <= kLastFinal && prev != kEng) || prev == kYi) return "ng";
  }
  if (c == kYu) return (prev == kNe || prev == kLe) ? std::string_view("u:") : "u";
  return entry.pinyin;
}

void Respell(std::span<const SpellingEntry> table, std::string* text) {
  for (const SpellingEntry& entry : table) {
    if (*text == entry.from) {
      *text = entry.to;
      return;
    }
  }
}

}  // namespace

std::string BopomofoToPinyin(platform::wstring_view text, std::size_t maxBytes) {
  std::string out;
  char16_t prev = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const BopomofoEntry* entry = Find(text[i]);
    if (!entry) continue;
    char16_t next = 0;
    for (std::size_t j = i + 1; j < text.size() && next == 0; ++j) {
      if (Find(text[j])) next = text[j];
    }
    const std::string_view pinyin = PinyinOf(*entry, prev, next, &out);
    out.append(pinyin);
    prev = entry->symbol;
  }
  if (out.empty()) return out;
  Respell(FirstSpellingTable(), &out);
  Respell(SecondSpellingTable(), &out);
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

}  // namespace r2er::chs
