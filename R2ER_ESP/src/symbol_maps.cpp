// The built-in symbol maps (keys written in UTF-8, stored in Windows-1252).
#include "symbol_maps.h"

#include <initializer_list>
#include <utility>

#include "western.h"

namespace r2er::esp {
namespace {

struct Entry {
  std::string_view key;       // UTF-8
  std::string_view symbols;   // blank-separated
};

// One output symbol per letter.
constexpr Entry kSingle[] = {
    {"c", "tS"}, {"z", "T"}, {"y", "j\\"}, {"ñ", "J"}, {"R", "rr"}, {"P", "B"}, {"T", "D"},
    {"K", "G"},  {"M", "n"}, {"q", "n"},   {"Q", "n"}, {"Ñ", "n"},  {"N", "n"}, {"V", "l"},
    {"C", "l"},  {"J", "l"}, {"Z", "T"},   {"S", "s"}, {"ç", "s"},  {"Ç", "s"}, {"H", "s"},
};

// Falling and rising diphthongs (I and U are the glides).
constexpr Entry kPairs[] = {
    {"eI", "e I"}, {"aI", "a I"}, {"oI", "o I"}, {"eU", "e U"}, {"aU", "a U"},
    {"oU", "o U"}, {"Ie", "j e"}, {"Ia", "j a"}, {"Io", "j o"}, {"Ue", "w e"},
    {"Ua", "w a"}, {"Uo", "w o"}, {"Iu", "j u"}, {"Ui", "w i"}, {"uI", "u I"},
};

// Triphthongs.
constexpr Entry kTriples[] = {
    {"IaU", "j a U"}, {"IeU", "j e U"}, {"IoI", "j o I"}, {"UaU", "w a U"},
    {"IaI", "j a I"}, {"UaI", "w a I"}, {"IeI", "j e I"}, {"UeI", "w e I"},
};

// Splits on blanks and skips empty pieces, so "e I" gives {"e", "I"}. Doubled or trailing blanks
// add nothing, and empty text gives no symbols.
std::vector<std::string> SplitSymbols(std::string_view text) {
  std::vector<std::string> symbols;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t blank = text.find(' ', pos);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > pos) symbols.emplace_back(text.substr(pos, end - pos));
    // This steps past the blank. At the end, pos passes the size and the loop stops.
    pos = end + 1;
  }
  return symbols;
}

// Taking the array by reference deduces N, so each table is passed whole. Keys are converted from
// UTF-8 to Windows-1252 one entry at a time.
template <std::size_t N>
void AddAll(SymbolMap& map, const Entry (&entries)[N]) {
  for (const Entry& e : entries) map.Add(ToWestern(e.key), SplitSymbols(e.symbols));
}

}  // namespace

// insert_or_assign makes a repeated key replace the earlier symbols, so the last Add wins.
void SymbolMap::Add(std::string key, std::vector<std::string> symbols) {
  entries_.insert_or_assign(std::move(key), std::move(symbols));
}

// The returned pointer points into the map and stays valid only while the map is not changed.
const std::vector<std::string>* SymbolMap::Find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void LoadSymbolTables(SpanishSymbolMaps& maps) {
  AddAll(maps.single, kSingle);
  AddAll(maps.pairs, kPairs);
  AddAll(maps.triples, kTriples);
}

}  // namespace r2er::esp
