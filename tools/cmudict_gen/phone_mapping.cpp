/*
 * Maps one Festival syllable to the dictionary's phoneme symbols. Four lookup tables (vowels,
 * r-coloured vowels, consonants, onset forms) are built on first use as function-local statics.
 * MapSyllable first checks that the syllable has exactly one vowel and that every other phone is a
 * known consonant. A second pass then writes the onset consonants in their onset form, the vowel
 * with a "_N" stress suffix (merged with a following r where a coloured form exists), and the coda
 * consonants in their plain form.
 */
#include "phone_mapping.h"

#include <map>

namespace cmudict {
namespace {

const std::map<std::string, std::string>& Vowels() {
  static const std::map<std::string, std::string> vowels = {
      {"ax", "@"},  {"ah", "V"},  {"eh", "e"},  {"ih", "I"},  {"iy", "i:"}, {"ae", "{"},
      {"ao", "O:"}, {"aa", "Q"},  {"uh", "U"},  {"uw", "u:"}, {"er", "@r"}, {"ey", "eI"},
      {"ay", "aI"}, {"oy", "OI"}, {"ow", "@U"}, {"aw", "aU"}};
  return vowels;
}

const std::map<std::string, std::string>& RColoured() {
  static const std::map<std::string, std::string> coloured = {
      {"ih", "I@"}, {"iy", "I@"}, {"eh", "e@"}, {"ey", "e@"}, {"uh", "U@"},
      {"uw", "U@"}, {"ao", "O@"}, {"ow", "O@"}, {"aa", "Q@"}};
  return coloured;
}

const std::map<std::string, std::string>& Consonants() {
  static const std::map<std::string, std::string> consonants = {
      {"b", "b"}, {"ch", "tS"}, {"d", "d"}, {"dh", "D"}, {"f", "f"},  {"g", "g"},
      {"hh", "h"}, {"jh", "dZ"}, {"k", "k"}, {"l", "l"}, {"m", "m"},  {"n", "n"},
      {"ng", "N"}, {"p", "p"},  {"r", "r"}, {"s", "s"},  {"sh", "S"}, {"t", "t"},
      {"th", "T"}, {"v", "v"},  {"w", "w"}, {"y", "j"},  {"z", "z"},  {"zh", "Z"}};
  return consonants;
}

const std::map<std::string, std::string>& OnsetForms() {
  static const std::map<std::string, std::string> forms = {
      {"p", "ph"}, {"t", "th"}, {"k", "kh"}, {"b", "bh"}, {"d", "dh"}, {"g", "gh"}, {"l", "l0"}};
  return forms;
}

}  // namespace

bool IsSourceVowel(const std::string& phone) { return Vowels().count(phone) != 0; }

bool MapSyllable(const SourceSyllable& syllable, std::vector<std::string>* symbols) {
  symbols->clear();
  const std::vector<std::string>& phones = syllable.phones;
  // phones.size() marks that no vowel has been found yet.
  std::size_t vowelAt = phones.size();
  for (std::size_t i = 0; i < phones.size(); ++i) {
    if (!IsSourceVowel(phones[i])) {
      if (!Consonants().count(phones[i])) return false;
      continue;
    }
    if (vowelAt != phones.size()) return false;  // a second vowel
    vowelAt = i;
  }
  if (vowelAt == phones.size()) return false;
  // Stress 1 gives "_1", so "iy" becomes "i:_1".
  std::string stress = "_";
  stress += std::to_string(syllable.stress);
  for (std::size_t i = 0; i < phones.size(); ++i) {
    const std::string& phone = phones[i];
    if (i < vowelAt) {
      const auto onset = OnsetForms().find(phone);
      // After s, the plosives keep their plain form but l keeps its onset form: "t" gives "th", "s
      // t" gives "s t", and "s l" gives "s l0".
      const bool afterS = i > 0 && phones[i - 1] == "s" && phone != "l";
      symbols->push_back(onset != OnsetForms().end() && !afterS ? onset->second
                                                                : Consonants().at(phone));
    } else if (i == vowelAt) {
      // For phones {"b","ih","r"} with stress 1 this yields "bh", "I@_1"; "ax r" has no coloured
      // form, so its r stays a coda "r".
      const bool rFollows = i + 1 < phones.size() && phones[i + 1] == "r";
      const auto coloured = RColoured().find(phone);
      if (rFollows && coloured != RColoured().end()) {
        symbols->push_back(coloured->second + stress);
        // The r is skipped so the coda branch does not write it again.
        ++i;  // the r is part of the vowel
      } else {
        symbols->push_back(Vowels().at(phone) + stress);
      }
    } else {
      // at() cannot throw here, because the first pass already rejected unknown phones.
      symbols->push_back(Consonants().at(phone));
    }
  }
  return true;
}

}  // namespace cmudict
