// The three symbol maps of the Spanish transcription: internal letter sequences of one,
// two and three letters to their output phoneme symbols. A letter no map holds is its own
// symbol.
// Thread safety: LoadSymbolTables fills the maps it is given; loaded maps are read-only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace r2er::esp {

class SymbolMap {
 public:
  void Add(std::string key, std::vector<std::string> symbols);
  // The symbols of `key`, or null.
  const std::vector<std::string>* Find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> entries_;
};

struct SpanishSymbolMaps {
  SymbolMap single;   // 21 letters
  SymbolMap pairs;    // 15 two-letter sequences
  SymbolMap triples;  // 8 three-letter sequences
};

void LoadSymbolTables(SpanishSymbolMaps& maps);

}  // namespace r2er::esp
