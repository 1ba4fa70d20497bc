// Rule lists and their application with letter-count bookkeeping.
#include "rule_list.h"

#include <algorithm>
#include <limits>

namespace r2er::esp {

void RuleList::Add(RewriteRule rule) {
  if (rules_.size() >= std::numeric_limits<std::uint16_t>::max()) {
    throw EngineError("Error: too many rules in one list");
  }
  const auto index = static_cast<std::uint16_t>(rules_.size());
  const CharacterSet& focus = rule.sets[kFocusSet];
  for (int c = 0; c < 256; ++c) {
    if (focus.matchesAnything() || focus.contains(static_cast<char>(c))) {
      byFocus_[c].push_back(index);
    }
  }
  rules_.push_back(std::move(rule));
}

void RuleList::AddRuleText(std::string_view ruleText) { Add(ParseRule(ruleText)); }

std::optional<std::size_t> LetterAtPosition(std::size_t position, std::span<const int> counts) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::size_t count = counts[i] > 0 ? static_cast<std::size_t>(counts[i]) : 0;
    if (position < runStart + count) return i;
    runStart += count;
  }
  return std::nullopt;
}

std::string ApplyRuleList(const RuleList& list, std::string_view word, LetterCounts& counts) {
  const LetterCounts input = counts;  // positions map to letters by the input counts
  std::string out;
  out.reserve(word.size() * 2);
  // A "!" in the word must raise the error at the first rule that looks at it, so such a
  // word is tested against every rule; otherwise only rules whose focus can match.
  const bool exhaustive = word.find('!') != std::string_view::npos;
  std::vector<std::uint16_t> all;
  if (exhaustive) {
    for (std::size_t r = 0; r < list.rules().size(); ++r) all.push_back(static_cast<std::uint16_t>(r));
  }
  // The letter covering the current position, advanced with the position.
  std::size_t letter = 0, runStart = 0;
  for (std::size_t p = 0; p < word.size(); ++p) {
    const RewriteRule* match = nullptr;
    for (const std::uint16_t r : exhaustive ? all : list.RulesFor(word[p])) {
      const RewriteRule& rule = list.rules()[r];
      if (!MatchRuleContext(rule, word, p)) continue;
      if (match) throw EngineError("Error: Multiple rules affecting same grapheme!");
      match = &rule;
    }
    if (!match) {
      out += word[p];
      continue;
    }
    for (const char c : match->change) out += c == '=' ? word[p] : c;
    while (letter < input.size() && runStart + std::max(input[letter], 0) <= p) {
      runStart += std::max(input[letter], 0);
      ++letter;
    }
    if (letter >= input.size()) {
      throw EngineError(
          "Error: Phonetic transcription to orthographic transcription index matching failed!");
    }
    counts[letter] += static_cast<int>(match->change.size()) - 1;
  }
  return out;
}

}  // namespace r2er::esp
