// Stress assignment: written accents, unstressed function words, the penultimate rule.
#include "stress.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "western.h"

namespace r2er::esp {
namespace {

// Words that receive no stress unless written with an accent (UTF-8; "doña").
constexpr std::string_view kUnstressedWords[] = {
    "don", "doña", "fray", "frey", "sor", "san", "santa", "santas", "santo", "santos",
    "el", "la", "las", "le", "les", "lo", "los", "me", "nos", "os", "se", "te", "vos",
    "nuestra", "nuestras", "nuestro", "nuestros", "vuestra", "vuestras", "vuestro",
    "vuestros", "mi", "mis", "tu", "tus", "su", "sus",
    "que", "quien", "quienes", "cuya", "cuyas", "cuyo", "cuyos", "cual", "cuales", "donde",
    "cuando", "como", "cuanta", "cuantas", "cuanto", "cuantos", "cuan", "tan",
    "a", "allende", "ante", "bajo", "con", "contra", "de", "desde", "en", "entre", "hacia",
    "hasta", "mediante", "para", "por", "pro", "sin", "so", "sobre", "tras",
    "ahora", "antes", "aun", "aunque", "como", "conque", "cuando", "e", "empero", "ergo",
    "hasta", "luego", "mas", "mientras", "ni", "o", "pero", "porque", "pues", "puesto", "que",
    "si", "sino", "siquier", "siquiera", "supuesto", "u", "y",
};

// The set is built once under call_once, so callers racing on first use all see it complete.
// Entries are converted to Windows-1252 so that the lower-case 1252 written word, for example
// "doña", matches. Words listed twice ("como", "cuando", "hasta", "que") collapse to one entry.
// std::less<> lets the lookup take a string_view.
const std::set<std::string, std::less<>>& UnstressedWords() {
  static std::set<std::string, std::less<>> words;
  static std::once_flag built;
  std::call_once(built, [] {
    for (const std::string_view w : kUnstressedWords) words.insert(ToWestern(w));
  });
  return words;
}

// The vowel of an unaccented pair that takes the accent: 0 the first, 1 the second.
int PairNucleus(char first, char second) {
  // Two closed vowels take the second (ui -> uí). A closed first vowel gives way to an open second
  // (ia -> iá). An open first vowel keeps the accent (ai -> ái), and so does any pair of two open
  // vowels (ae -> áe).
  const bool firstClosed = first == 'i' || first == 'u';
  const bool secondClosed = second == 'i' || second == 'u';
  if (firstClosed && secondClosed) return 1;  // iu -> iú, ui -> uí
  if (firstClosed) return 1;                  // ia -> iá, ue -> ué
  return 0;                                   // ai -> ái, eu -> éu (and any other pair)
}

bool IsOpenVowel(char c) { return c == 'a' || c == 'e' || c == 'o'; }

// Splits at every "-" and keeps empty pieces, so "ca--sa" gives "ca", "", "sa" and a word without
// marks gives one piece. The "_" boundaries stay inside the first and last pieces.
std::vector<std::string> CutAtMarks(std::string_view word) {
  std::vector<std::string> syllables;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t mark = word.find('-', pos);
    // When no mark is left, substr with npos takes the rest of the word.
    syllables.emplace_back(word.substr(pos, mark == std::string_view::npos ? mark : mark - pos));
    if (mark == std::string_view::npos) return syllables;
    pos = mark + 1;
  }
}

}  // namespace

bool IsUnstressedWord(std::string_view word) { return UnstressedWords().contains(word); }

// Only unaccented vowels are candidates. Two vowels use PairNucleus, so "bue" becomes "bué". Three
// vowels with an open middle take the middle, so "uai" becomes "uái". Three vowels with a closed
// middle, or four or more, take the first open vowel, falling back to the first vowel. The accent
// replaces one char in place, so the length never changes.
std::string StressSyllable(std::string_view syllable) {
  std::string out(syllable);
  std::vector<std::size_t> vowels;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsUnaccentedVowel(out[i])) vowels.push_back(i);
  }
  if (vowels.empty()) return out;
  std::size_t nucleus = vowels.front();
  if (vowels.size() == 2) {
    nucleus = vowels[PairNucleus(out[vowels[0]], out[vowels[1]])];
  } else if (vowels.size() == 3 && IsOpenVowel(out[vowels[1]])) {
    nucleus = vowels[1];
  } else if (vowels.size() >= 3) {
    const auto open = std::find_if(vowels.begin(), vowels.end(),
                                   [&](std::size_t i) { return IsOpenVowel(out[i]); });
    if (open != vowels.end()) nucleus = *open;
  }
  out[nucleus] = AddAccent(out[nucleus]);
  return out;
}

std::string AssignStress(std::string_view word, std::string_view writtenWord) {
  // Any written accent wins. The word comes back untouched, marks and boundaries included.
  if (std::any_of(word.begin(), word.end(), IsAccentedVowel)) return std::string(word);
  // The function-word test uses the written word, not the transcription, because the rule lists
  // may have changed its letters.
  if (IsUnstressedWord(writtenWord)) return std::string(word);
  std::vector<std::string> syllables = CutAtMarks(word);
  // This defaults to the last syllable, which also covers a word of one syllable.
  std::size_t stressed = syllables.size() - 1;
  if (syllables.size() > 1) {
    // Trailing "_" boundaries are skipped to find the last real letter. For "_ca-sa_" the last
    // letter is 'a', so the first piece is stressed and the result is "_cá-sa_". For "_pa-red_"
    // the last letter is 'd', so "red_" becomes "réd_".
    std::string_view letters = word;
    while (!letters.empty() && letters.back() == '_') letters.remove_suffix(1);
    const char last = letters.empty() ? '\0' : letters.back();
    // A vowel ending covers the vowel pairs (ai, ei, ... uo) too.
    if (IsUnaccentedVowel(last) || last == 'n' || last == 's') stressed = syllables.size() - 2;
  }
  // The pieces are rejoined with single "-", which restores the original marks, empty pieces
  // included.
  syllables[stressed] = StressSyllable(syllables[stressed]);
  std::string out;
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    if (i) out += '-';
    out += syllables[i];
  }
  return out;
}

}  // namespace r2er::esp
