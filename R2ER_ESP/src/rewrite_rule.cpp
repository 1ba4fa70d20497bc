// Rule-text parser and context match of the rewrite engine.
#include "rewrite_rule.h"

#include <vector>

namespace r2er::esp {
namespace {

constexpr std::string_view kBlanks = " \t\n\r";

// Returns an empty view when the text is all blanks.
std::string_view Strip(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string Quoted(std::string_view prefix, std::string_view rule, std::string_view suffix) {
  std::string message(prefix);
  message += '"';
  message += rule;
  message += '"';
  message += suffix;
  return message;
}

// Always returns at least one piece, and empty pieces are kept, so "k0," gives "k0" and "".
std::vector<std::string_view> Cut(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0;;) {
    const std::size_t next = text.find(separator, pos);
    pieces.push_back(text.substr(pos, next == std::string_view::npos ? next : next - pos));
    if (next == std::string_view::npos) return pieces;
    pos = next + 1;
  }
}

}  // namespace

CharacterSet::CharacterSet(std::string_view text) : text_(text) {
  // Only a leading '!' negates. text_ keeps the '!', so "!" alone is a non-empty set and, once
  // flipped, admits every byte.
  const bool negated = !text.empty() && text.front() == '!';
  for (const char c : negated ? text.substr(1) : text) {
    members_.set(static_cast<unsigned char>(c));
  }
  if (negated) members_.flip();
}

RewriteRule ParseRule(std::string_view ruleText) {
  if (ruleText.empty() || ruleText.back() != '.') {
    throw EngineError(Quoted("Warning: Quorvel rule should end in \".\", rule ", ruleText, "."));
  }
  // The check above makes this '.' the final character, so the body is the text without it.
  const std::string_view body = ruleText.substr(0, ruleText.rfind('.'));
  RewriteRule rule;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < kContextSets; ++k) {
    const std::size_t comma = body.find(',', pos);
    if (comma == std::string_view::npos) {
      throw EngineError(Quoted("Error: End of rule before expected, rule ", ruleText, "."));
    }
    rule.sets[k] = CharacterSet(Strip(body.substr(pos, comma - pos)));
    // Skipping the whole run of commas makes ",," count as a single separator.
    pos = body.find_first_not_of(',', comma);
    // Commas running to the end leave an empty change, which deletes the focus.
    if (pos == std::string_view::npos) pos = body.size();
  }
  // For the change line "k0,s0", the items strip to "k0" and "s0". Each is cut at '0' into a
  // letter and an empty piece, giving "ks". An item with no '0' is taken as it stands, and a '0'
  // can never itself be a change character.
  for (const std::string_view item : Cut(body.substr(pos), ',')) {
    for (const std::string_view piece : Cut(Strip(item), '0')) {
      if (piece.empty()) continue;
      if (piece.size() != 1) {
        throw EngineError(Quoted(
            "Error: Expected change to be sequence of single latin-1 encoded characters! Rule ",
            ruleText, ""));
      }
      rule.change += piece.front();
    }
  }
  return rule;
}

bool MatchRuleContext(const RewriteRule& rule, std::string_view word, std::size_t position) {
  for (std::size_t k = 0; k < kContextSets; ++k) {
    const CharacterSet& set = rule.sets[k];
    // An empty set matches even beyond the word's ends, so it is skipped before the bounds test.
    if (set.matchesAnything()) continue;
    // q = position - 3 + k, outside the word when below 0 or past its end.
    if (position + k < kFocusSet || position + k - kFocusSet >= word.size()) return false;
    const char c = word[position + k - kFocusSet];
    // The error is raised only when a non-empty set reaches the '!'.
    if (c == '!') throw EngineError("Invalid character in input");
    if (!set.contains(c)) return false;
  }
  return true;
}

}  // namespace r2er::esp
