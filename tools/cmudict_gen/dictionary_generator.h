// Builds the English module's built-in pronunciation dictionary from a Festival CMU
// lexicon: one line per entry, the word in upper case cut by "-" into as many pieces as
// its pronunciation has vowels, two blanks, then the phoneme symbols separated by single
// blanks (phone_mapping.h). A second and further entry of one spelling carries "(2)",
// "(3)"... Lines are sorted by the spelling without hyphens (bytes), then the entry's
// number; "##" lines at the top carry the source's notice.
#pragma once

#include <string>
#include <string_view>

namespace cmudict {

struct GeneratorStats {
  std::size_t sourceEntries = 0;
  std::size_t written = 0;
  std::size_t unmappable = 0;    // a syllable without exactly one vowel, or an unknown phone
  std::size_t unsplittable = 0;  // the spelling could not be cut once per vowel
  std::size_t badSpelling = 0;   // a character that cannot be part of a dictionary word
};

// entryList: the compiled lexicon ("cmudict-0.4.out"); script: the lexicon script whose
// (lex.add.entry ...) forms add words ("cmulex.scm"); empty when not available.
std::string GenerateDictionary(std::string_view entryList, std::string_view script,
                               GeneratorStats* stats = nullptr);

// Where Debian's festlex-cmu package installs the lexicon.
inline constexpr const char* kDefaultEntryList = "/usr/share/festival/dicts/cmu/cmudict-0.4.out";
inline constexpr const char* kDefaultScript = "/usr/share/festival/dicts/cmu/cmulex.scm";

}  // namespace cmudict
