// An ordered list of rewrite rules and its application to one word.
//
// All rules of a list are tested at every position of the input word (never against the
// output); two rules matching one position is an error. A letter-count array keeps, for
// each character of the word as first given to the first list, how many characters it has
// become, so the sounds can later be aligned back to the letters.
//
// The list indexes its rules by the characters their focus set admits, so a position is
// tested against the few rules that can match it; a word is rewritten in linear time.
// Thread safety: a built list is immutable; application is pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite_rule.h"

namespace r2er::esp {

// Per original character: how many characters of the current word it has become.
using LetterCounts = std::vector<int>;

class RuleList {
 public:
  void Add(RewriteRule rule);
  // Parses the text (ParseRule, may throw EngineError) and appends the rule.
  void AddRuleText(std::string_view ruleText);

  const std::vector<RewriteRule>& rules() const { return rules_; }
  // Indices of the rules whose focus set admits c, in list order.
  const std::vector<std::uint16_t>& RulesFor(char c) const {
    return byFocus_[static_cast<unsigned char>(c)];
  }

 private:
  std::vector<RewriteRule> rules_;
  std::array<std::vector<std::uint16_t>, 256> byFocus_;
};

// The index of the original character whose run of current characters covers `position`
// (by the running sum of the counts); none when the counts end first.
std::optional<std::size_t> LetterAtPosition(std::size_t position, std::span<const int> counts);

// Rewrites `word` with the list; `counts` (one per original character, summing to the
// word's length) is updated: each change of length n adds n - 1 to the count of the
// original character covering the focus. Throws EngineError: two rules at one position
// ("Error: Multiple rules affecting same grapheme!"), no original character covering a
// changed position ("Error: Phonetic transcription to orthographic transcription index
// matching failed!"), or a "!" in the word (MatchRuleContext).
std::string ApplyRuleList(const RuleList& list, std::string_view word, LetterCounts& counts);

}  // namespace r2er::esp
