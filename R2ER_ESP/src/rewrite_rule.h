// One context-sensitive rewrite rule of the Quorvel rule notation: eight context sets
// around a focus character and the change that replaces the focus.
//
// A rule text holds nine fields: the sets for positions focus-3, focus-2, focus-1 (far to
// near), the focus, focus+1 .. focus+4, then the change, and ends in ".". Fields are
// separated by a run of commas (",," by convention). The change is a comma-separated list
// of items, each a single character followed by "0" ("k0,s0" is the change "ks"); "="
// stands for the focus character and an empty change deletes it. The built-in texts put
// the change on a line of its own:
//     ",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0."   (x before anything but the word end -> ks)
//
// A set is a string of Windows-1252 characters: empty matches anything (also a position
// outside the word); "!..." matches any character not in the rest; otherwise any
// character of the set. Words carry "_" at both ends; "-" is a syllable mark.
// Sets are compiled into 256-bit masks when the rule is parsed.
// Thread safety: a parsed rule is immutable; the functions are pure.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace r2er::esp {

// An error of the rewrite engine. what() is the message (Windows-1252 text); the module
// catches it and sings the default phoneme for the word.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A context set compiled from its text.
class CharacterSet {
 public:
  CharacterSet() = default;  // the empty set: matches anything
  explicit CharacterSet(std::string_view text);

  bool matchesAnything() const { return text_.empty(); }
  // Membership of a character present in the word (not meaningful for the empty set).
  bool contains(char c) const { return members_.test(static_cast<unsigned char>(c)); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::bitset<256> members_;
};

inline constexpr std::size_t kContextSets = 8;
inline constexpr std::size_t kFocusSet = 3;  // sets[3] is the focus position

struct RewriteRule {
  std::array<CharacterSet, kContextSets> sets;  // focus-3 .. focus+4
  std::string change;  // replaces the focus; '=' is the focus itself; empty deletes
};

// Parses one rule text (Windows-1252). Throws EngineError with the notation's messages:
// no final "."; fewer than eight field separators; a change item that is not one
// character followed by "0".
RewriteRule ParseRule(std::string_view ruleText);

// Whether the eight sets match around word[position]. A non-empty set fails outside the
// word. Throws EngineError("Invalid character in input") when a non-empty set is tested
// against a "!" in the word.
bool MatchRuleContext(const RewriteRule& rule, std::string_view word, std::size_t position);

}  // namespace r2er::esp
