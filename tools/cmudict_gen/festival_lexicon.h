// Reader of a Festival lexicon: the compiled entry list ("cmudict-0.4.out", one entry per
// line) and the entries that a lexicon script adds with (lex.add.entry '(...)).
// An entry is ("word" pos (((phone ...) stress) ...)): its syllables with their phones and
// a stress digit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmudict {

struct SourceSyllable {
  std::vector<std::string> phones;
  int stress = 0;
};

struct SourceEntry {
  std::string word;
  std::vector<SourceSyllable> syllables;
};

// Entries of the compiled list, in file order; lines that are not entries are skipped.
std::vector<SourceEntry> ParseEntryList(std::string_view text);
// Entries added by (lex.add.entry '(...)) forms of a lexicon script, in order.
std::vector<SourceEntry> ParseAddedEntries(std::string_view script);

}  // namespace cmudict
