// The rewrite-rule engine: the rule-text parser and its messages, the context match, list
// application with letter counts (checked against a plain reference applier), and the
// built-in lists.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rewrite_rule.h"
#include "rule_list.h"
#include "spanish_converter.h"

namespace r2er::esp {
namespace {

// Runs the body and returns the message of an EngineError it throws, or "(no error)" when it
// returns normally; any other exception type passes through, so a test can compare messages with
// EXPECT_EQ.
std::string ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EngineError& e) {
    return e.what();
  }
  return "(no error)";
}

// The rule text holds the context sets separated by ",,", then a newline and the change letters,
// each followed by "0" and separated by ","; a final "." closes it. Here set 3 holds "x", set 4
// holds "!_" and every other set stays empty, so the change is "ks".
TEST(ParseRule, ReadsTheEightSetsAndTheChange) {
  const RewriteRule rule = ParseRule(",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0.");
  for (std::size_t k = 0; k < kContextSets; ++k) {
    const std::string expected = k == 3 ? "x" : k == 4 ? "!_" : "";
    EXPECT_EQ(rule.sets[k].text(), expected) << k;
  }
  EXPECT_EQ(rule.change, "ks");

  // Each case gives a rule text, the change it should yield and the text of set 2. A bare "."
  // after the newline means an empty change, that is a deletion. Extra commas, tabs, blanks and
  // "\r\n" must not change what is read.
  struct Case {
    std::string text, change, leftSet;
  } cases[] = {
      {",, ,, aeiou,, s,, ,, ,, ,, ,,\n-0,=0.", "-=", "aeiou"},  // mark, then the focus
      {",, ,, l,, l,, ,, ,, ,, ,,\n.", "", "l"},                 // deletion
      {"\t,,, ,,  r ,,\tr\t,,,,,  ,, ,, ,, ,,\r\n R0 .", "R", "r"},  // comma runs, blanks
      {",, ,, ,, e,, ,, ,, ,, ,,\ne0 , =0.", "e=", ""},
  };
  for (const Case& c : cases) {
    const RewriteRule r = ParseRule(c.text);
    EXPECT_EQ(r.change, c.change) << c.text;
    EXPECT_EQ(r.sets[2].text(), c.leftSet) << c.text;
  }
}

// A missing final "." and an empty text both give the same warning with the rule quoted. Too few
// sets ends the rule early. "ks0" puts two characters before one "0", which the parser rejects.
TEST(ParseRule, RaisesTheNotationsMessages) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0",
       "Warning: Quorvel rule should end in \".\", rule \",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0\"."},
      {"", "Warning: Quorvel rule should end in \".\", rule \"\"."},
      {",, ,, ,, x,, !_,, ,,\nk0.",
       "Error: End of rule before expected, rule \",, ,, ,, x,, !_,, ,,\nk0.\"."},
      {",, ,, ,, x,, ,, ,, ,, ,,\nks0.",
       "Error: Expected change to be sequence of single latin-1 encoded characters! Rule "
       "\",, ,, ,, x,, ,, ,, ,, ,,\nks0.\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ParseRule(c.text); }), c.message);
  }
}

// Set k is tested against the character at position p + k - 3, so set 3 is the focus. For rule at
// p=1 in "_lla_", set 2 ("!l") sees '_', set 3 sees 'l' and set 4 sees the second 'l', so the rule
// matches. At p=2, set 2 sees an 'l' and the rule fails.
TEST(MatchRuleContext, EmptyNegatedAndPlainSetsAroundTheWordEdges) {
  const RewriteRule rule = ParseRule(",, ,, !l,, l,, l,, ,, ,, ,,\nL0.");
  const RewriteRule farRight = ParseRule(",, ,, ,, a,, ,, ,, ,, x,,\n=0.");
  const RewriteRule farLeft = ParseRule("x,, ,, ,, a,, ,, ,, ,, ,,\n=0.");
  EXPECT_TRUE(MatchRuleContext(rule, "_lla_", 1));
  EXPECT_FALSE(MatchRuleContext(rule, "_lla_", 2)) << "the previous letter is l";
  EXPECT_FALSE(MatchRuleContext(rule, "ll", 0)) << "a non-empty set fails outside the word";
  EXPECT_TRUE(MatchRuleContext(farRight, "abcdx", 0));
  EXPECT_FALSE(MatchRuleContext(farRight, "abcd", 0));
  EXPECT_TRUE(MatchRuleContext(farLeft, "xyza", 3));
  EXPECT_FALSE(MatchRuleContext(farLeft, "yza", 2));
  // At p=2 the left set "!l" must test '!', which raises; the next check shows that an empty set
  // skips the test entirely.
  EXPECT_EQ(ErrorOf([&] { MatchRuleContext(rule, "_!la_", 2); }), "Invalid character in input");
  // Sets that are empty never look at the character.
  EXPECT_TRUE(MatchRuleContext(ParseRule(",, ,, ,, a,, ,, ,, ,, ,,\n=0."), "!a!", 1));
}

// The letter at a position is the first one whose running sum of counts passes it. With sums
// 1,1,3,4,4, position 1 skips letter 1 (count 0) and lands on letter 2. Position 4 reaches the
// total of 4, so no letter holds it.
TEST(LetterAtPosition, FollowsTheRunningSumOfTheCounts) {
  const std::vector<int> counts = {1, 0, 2, 1, 0};
  const std::optional<std::size_t> expected[] = {0, 2, 2, 3, std::nullopt};
  for (std::size_t p = 0; p < 5; ++p) EXPECT_EQ(LetterAtPosition(p, counts), expected[p]) << p;
}

// Rules are added in the order given. The engine uses that order only to detect two rules matching
// the same position.
RuleList ListOf(std::initializer_list<const char*> texts) {
  RuleList list;
  for (const char* t : texts) list.AddRuleText(t);
  return list;
}

// Both rules are matched against the original "ll", not against the output being built. The first
// 'l' becomes "L" (1 letter, count unchanged), and the second is deleted (0 letters, count 1 - 1 =
// 0).
TEST(ApplyRuleList, RewritesAgainstTheInputAndCountsPerLetter) {
  // l before l becomes L, l after l is deleted: both in one pass over "_llama_".
  const RuleList ll = ListOf({",, ,, !l,, l,, l,, ,, ,, ,,\nL0.", ",, ,, l,, l,, ,, ,, ,, ,,\n."});
  LetterCounts counts(7, 1);
  EXPECT_EQ(ApplyRuleList(ll, "_llama_", counts), "_Lama_");
  EXPECT_EQ(counts, (LetterCounts{1, 1, 0, 1, 1, 1, 1}));

  // x -> ks grows its letter; a later list finds the letters through the counts.
  const RuleList x = ListOf({",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0."});
  const RuleList mark = ListOf({",, ,, ,, s,, ,, ,, ,, ,,\n-0,=0."});
  // "ks" has two letters, so the count of letter 1 rises from 1 to 2. In "_ksa_" the 's' at
  // position 2 falls in letter 1 (running sums 1,3). "-=" then adds one more, giving 3. The counts
  // keep one entry per original letter while the word grows.
  counts.assign(4, 1);
  std::string w = ApplyRuleList(x, "_xa_", counts);
  EXPECT_EQ(w, "_ksa_");
  w = ApplyRuleList(mark, w, counts);
  EXPECT_EQ(w, "_k-sa_");
  EXPECT_EQ(counts, (LetterCounts{1, 3, 1, 1}));
}

// In "aca" both a's have no 'b' after them, so only the first rule applies. In "abc" the first 'a'
// matches both rules, which raises. With counts {1}, position 1 of "ca" lies past the total. In
// "a!a", the second rule's right set must test '!'.
TEST(ApplyRuleList, RaisesOnTwoRulesAndOnUncoveredPositions) {
  const RuleList twice = ListOf({",, ,, ,, a,, ,, ,, ,, ,,\nb0.", ",, ,, ,, a,, b,, ,, ,, ,,\nc0."});
  LetterCounts counts(3, 1);
  EXPECT_EQ(ApplyRuleList(twice, "aca", counts), "bcb");
  counts.assign(3, 1);
  EXPECT_EQ(ErrorOf([&] { ApplyRuleList(twice, "abc", counts); }),
            "Error: Multiple rules affecting same grapheme!");
  counts.assign(1, 1);  // the counts cover only the first character
  EXPECT_EQ(ErrorOf([&] { ApplyRuleList(twice, "ca", counts); }),
            "Error: Phonetic transcription to orthographic transcription index matching failed!");
  counts.assign(3, 1);
  EXPECT_EQ(ErrorOf([&] { ApplyRuleList(twice, "a!a", counts); }), "Invalid character in input");
}

// The rules applied exactly as described: every rule at every position, the letter found
// by summing the counts from the start.
std::string ReferenceApply(const RuleList& list, const std::string& word, LetterCounts& counts,
                           std::string* error) {
  // The lookup uses the counts from before the list was applied, so a change to an earlier letter
  // in the same pass does not move the letters found for later positions.
  const LetterCounts input = counts;
  std::string out;
  try {
    for (std::size_t p = 0; p < word.size(); ++p) {
      const RewriteRule* match = nullptr;
      for (const RewriteRule& rule : list.rules()) {
        if (!MatchRuleContext(rule, word, p)) continue;
        // A second matching rule raises even when both rules would write the same change.
        if (match) throw EngineError("Error: Multiple rules affecting same grapheme!");
        match = &rule;
      }
      if (!match) {
        out += word[p];
        continue;
      }
      // "=" copies the focus character; any other change letter is written as it stands. An empty
      // change writes nothing.
      for (const char c : match->change) out += c == '=' ? word[p] : c;
      int sum = 0;
      std::optional<std::size_t> letter;
      // Same running-sum search as LetterAtPosition: the first letter i with p < sum of counts
      // 0..i.
      for (std::size_t i = 0; i < input.size() && !letter; ++i) {
        if (static_cast<int>(p) < sum + input[i]) letter = i;
        sum += input[i];
      }
      if (!letter) {
        throw EngineError(
            "Error: Phonetic transcription to orthographic transcription index matching "
            "failed!");
      }
      // The count grows by the change length minus one: -1 for a deletion, 0 for one letter, +1
      // for two.
      counts[*letter] += static_cast<int>(match->change.size()) - 1;
    }
  } catch (const EngineError& e) {
    *error = e.what();
  }
  return out;
}

// The fixed seed makes the 3000 words repeatable. Each word is "_", 1 to 12 random characters,
// then "_", and it runs through all six built-in lists. Both appliers start from fresh all-ones
// counts, and their messages must be equal before outputs and counts are compared.
TEST(ApplyRuleList, IndexedApplicationMatchesTheReferenceOnRandomWords) {
  const SpanishConverter& converter = SharedSpanishConverter();
  ASSERT_TRUE(converter.ready);
  const RuleList* lists[] = {&converter.rules.letterToSound,   &converter.rules.syllableBoundary,
                             &converter.rules.boundaryRepair,  &converter.rules.boundaryCleanup,
                             &converter.rules.wordFinal,       &converter.rules.allophone};
  // Letters the rules look at, the marks, accented vowels (Windows-1252) and a stray "!".
  const std::string alphabet =
      "aeiouaeiouptkbdgcfzsxmnlrRLwyjhqv-__\xE1\xE9\xED\xF3\xFA\xF1\xFC!";
  std::mt19937 random(24);
  int errors = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string word = "_";
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
    word += '_';
    for (const RuleList* list : lists) {
      LetterCounts fast(word.size(), 1), slow(word.size(), 1);
      std::string fastError, slowError, fastOut;
      try {
        fastOut = ApplyRuleList(*list, word, fast);
      } catch (const EngineError& e) {
        fastError = e.what();
      }
      const std::string slowOut = ReferenceApply(*list, word, slow, &slowError);
      ASSERT_EQ(fastError, slowError) << word;
      if (!fastError.empty()) {
        ++errors;
        continue;
      }
      ASSERT_EQ(fastOut, slowOut) << word;
      ASSERT_EQ(fast, slow) << word;
    }
  }
  // Without a single error the comparison of the raising paths would go untested.
  EXPECT_GT(errors, 0) << "the sample should reach the error paths too";
}

// The six lists hold 27 + 21 + 11 + 6 + 3 + 57 = 125 rules.
TEST(BuiltInRules, SixListsOf125RulesAndThreeSymbolMaps) {
  const SpanishConverter& converter = SharedSpanishConverter();
  ASSERT_TRUE(converter.ready);
  EXPECT_EQ(converter.rules.letterToSound.rules().size(), 27u);
  EXPECT_EQ(converter.rules.syllableBoundary.rules().size(), 21u);
  EXPECT_EQ(converter.rules.boundaryRepair.rules().size(), 11u);
  EXPECT_EQ(converter.rules.boundaryCleanup.rules().size(), 6u);
  EXPECT_EQ(converter.rules.wordFinal.rules().size(), 3u);
  EXPECT_EQ(converter.rules.allophone.rules().size(), 57u);
  EXPECT_EQ(converter.symbols.single.size(), 21u);
  EXPECT_EQ(converter.symbols.pairs.size(), 15u);
  EXPECT_EQ(converter.symbols.triples.size(), 8u);
  // Letters outside ASCII reach the parser as single Windows-1252 bytes.
  const RewriteRule& umlaut = converter.rules.letterToSound.rules()[18];
  EXPECT_EQ(umlaut.sets[kFocusSet].text(), "\xFC");
  EXPECT_EQ(umlaut.change, "u");
}

// The built-in letter-to-sound list gives the same output and counts as the two-rule list tested
// above.
TEST(BuiltInRules, LetterToSoundHandlesLlInOnePass) {
  const SpanishConverter& converter = SharedSpanishConverter();
  LetterCounts counts(7, 1);
  EXPECT_EQ(ApplyRuleList(converter.rules.letterToSound, "_llama_", counts), "_Lama_");
  EXPECT_EQ(counts, (LetterCounts{1, 1, 0, 1, 1, 1, 1}));
}

// Two adjacent "-" marks make two cleanup rules match at one position, so the list raises.
TEST(BuiltInRules, TwoAdjacentMarksHitTheDuplicatedCleanupRule) {
  const SpanishConverter& converter = SharedSpanishConverter();
  LetterCounts counts(6, 1);
  EXPECT_EQ(ErrorOf([&] { ApplyRuleList(converter.rules.boundaryCleanup, "_a--e_", counts); }),
            "Error: Multiple rules affecting same grapheme!");
}

}  // namespace
}  // namespace r2er::esp
