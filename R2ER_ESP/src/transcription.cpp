// Word transcription: rule lists, stress, hiatus split, alignment and symbol mapping.
#include "transcription.h"

#include <algorithm>

#include "stress.h"
#include "western.h"

namespace r2er::esp {
namespace {

// Future and conditional endings of the -air and -oir verbs ("_" is the word end); a
// syllable mark goes in front of each one found. "airía_" is listed twice, so a word with
// that ending gets two adjacent marks, which the cleanup rules refuse (the word falls back).
constexpr std::string_view kAirOirEndings[] = {
    "airé_",   "airás_",   "airá_",     "airemos_", "airéis_", "airán_",   "airía_",
    "airías_", "airía_",   "airíamos_", "airíais_", "airían_", "oiré_",    "oirás_",
    "oirá_",   "oiremos_", "oiréis_",   "oirán_",   "oiría_",  "oirías_",  "oiríamos_",
    "oiríais_", "oirían_",
};

// Keeps empty pieces: "a  b" cut at " " gives "a", "", "b", and empty text gives one empty piece.
// The separator must not be empty, or pos would never advance.
std::vector<std::string_view> CutAt(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = text.find(separator, pos);
    if (next == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, next - pos));
    pos = next + separator.size();
  }
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct WordResult {
  std::string sounds;   // the word's sounds with its syllable marks, no "_"
  std::string written;  // its syllabified written form
};

// The word is wrapped in "_" boundaries, and "-" goes before any -air/-oir ending. The result then
// runs through the rule lists in order, with counts carried alongside: one count per character of
// lower, later updated. Stress is set between cleanup and the word-final rules, hiatus marks come
// next, and the sounds are aligned back onto the written form.
WordResult TranscribeWord(const SpanishConverter& converter, std::string_view word) {
  // The written word with its boundaries; the ending marks are inserted into it too, so
  // that every character has one letter count.
  std::string written = "_";
  written += word;
  written += '_';
  std::string lower = LowerSpanish(written);
  for (const std::string& ending : converter.airOirEndings) {
    if (!EndsWith(lower, ending)) continue;
    const std::size_t at = lower.size() - ending.size();
    // The mark is inserted into both strings at the same spot, so written keeps the length of
    // lower. AlignOrthography requires that length to equal counts.size().
    lower.insert(at, 1, '-');
    written.insert(at, 1, '-');
  }
  // The plain form has no "_" and no marks, which is the shape IsUnstressedWord looks up.
  const std::string plain = LowerSpanish(word);

  LetterCounts counts(lower.size(), 1);
  const SpanishRuleLists& rules = converter.rules;
  std::string w = ApplyRuleList(rules.letterToSound, lower, counts);
  w = ApplyRuleList(rules.syllableBoundary, w, counts);
  w = ApplyRuleList(rules.boundaryRepair, w, counts);
  w = ApplyRuleList(rules.boundaryCleanup, w, counts);
  // AssignStress takes no counts. It only swaps one vowel for its accented char, so every count
  // stays valid.
  w = AssignStress(w, plain);
  w = ApplyRuleList(rules.wordFinal, w, counts);
  w = ApplyRuleList(rules.allophone, w, counts);

  const std::string sounds = SplitHiatus(w, counts);

  WordResult result;
  result.written = AlignOrthography(written, sounds, counts);
  // Only one "_" is stripped at each end. Marks stay in.
  std::string_view kept = sounds;
  if (!kept.empty() && kept.front() == '_') kept.remove_prefix(1);
  if (!kept.empty() && kept.back() == '_') kept.remove_suffix(1);
  result.sounds = std::string(kept);
  return result;
}

}  // namespace

// The endings are converted to Windows-1252 so they match the output of LowerSpanish.
std::vector<std::string> LoadAirOirEndings() {
  std::vector<std::string> endings;
  for (const std::string_view utf8 : kAirOirEndings) endings.push_back(ToWestern(utf8));
  return endings;
}

// Empty words from repeated blanks are skipped, and the kept words are joined by single blanks in
// both sounds and written. Symbol mapping runs once, over the whole joined string.
Transcription TranscribeLyric(const SpanishConverter& converter, std::string_view lyric) {
  if (!converter.ready) throw EngineError("Error: the rule tables are not loaded");
  std::string sounds;
  Transcription out;
  for (const std::string_view word : CutAt(lyric, " ")) {
    if (word.empty()) continue;
    const WordResult r = TranscribeWord(converter, word);
    if (!sounds.empty()) {
      sounds += ' ';
      out.written += ' ';
    }
    sounds += r.sounds;
    out.written += r.written;
  }
  out.text = MapOutputSymbols(converter, sounds);
  return out;
}

// A vowel that follows another vowel in the same syllable (no "-", "_" or blank between them) gets
// a "-" in front. That mark is charged to the letter whose run covers the position before the
// vowel, found by summing `before`, with negative counts treated as zero width. Example: "tao"
// with counts {1,1,1} becomes "ta-o" with counts {1,2,1}. letter and runStart only move forward
// because p only grows.
std::string SplitHiatus(std::string_view sounds, LetterCounts& counts) {
  const LetterCounts before = counts;  // positions of `sounds` map to letters by these
  std::string out;
  out.reserve(sounds.size() + 4);
  std::size_t letter = 0, runStart = 0;  // the letter covering position p - 1
  bool vowelSeen = false;
  for (std::size_t p = 0; p < sounds.size(); ++p) {
    const char c = sounds[p];
    if (c == '-' || c == '_' || c == ' ') {
      vowelSeen = false;
    } else if (IsPlainVowel(c)) {
      if (vowelSeen) {
        while (letter < before.size() && runStart + std::max(before[letter], 0) <= p - 1) {
          runStart += std::max(before[letter], 0);
          ++letter;
        }
        if (letter >= before.size()) {
          throw EngineError(
              "Error: Phonetic transcription to orthographic transcription index matching "
              "failed!");
        }
        // The mark stands at the end of the run of the letter before the vowel.
        ++counts[letter];
        out += '-';
      }
      vowelSeen = true;
    }
    out += c;
  }
  return out;
}

// Each written char takes the next counts[i] sound chars as its run. A run that starts with "-"
// puts a mark before the letter, and a later "-" in the run puts one after it. "_" and "-" in
// written are never copied. Example: written "tao", counts {1,2,1} and sounds "ta-o" give runs
// "t", "a-", "o", so the result is "ta-o".
std::string AlignOrthography(std::string_view written, std::string_view sounds,
                             const LetterCounts& counts) {
  if (written.size() != counts.size()) {
    throw EngineError("Length of orthographic string and 'nc' array should match!");
  }
  std::size_t total = 0;
  for (const int n : counts) {
    if (n < 0) throw EngineError("Length of phonetic string and sum of 'nc' array should match!");
    total += static_cast<std::size_t>(n);
  }
  if (total != sounds.size()) {
    throw EngineError("Length of phonetic string and sum of 'nc' array should match!");
  }
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string_view run = sounds.substr(pos, static_cast<std::size_t>(counts[i]));
    pos += run.size();
    const char letter = written[i];
    if (!run.empty() && run.front() == '-') out += '-';
    if (letter != '_' && letter != '-') out += letter;
    if (run.size() > 1 && run.find('-', 1) != std::string_view::npos) out += '-';
  }
  return out;
}

// Each word becomes "[...]" and its syllables are joined by " . ". A syllable holding an accent is
// first prefixed with "\" ", and then its accents are removed, so the maps only see plain letters.
// Matching is greedy: three letters, then two, then one, else the letter itself. For example,
// "ká-sa" gives [" k a . s a], and "IaU" gives "j a U".
std::string MapOutputSymbols(const SpanishConverter& converter, std::string_view words) {
  const SpanishSymbolMaps& maps = converter.symbols;
  std::string out;
  for (const std::string_view word : CutAt(words, " ")) {
    if (!out.empty()) out += ' ';
    out += '[';
    bool firstSyllable = true;
    for (const std::string_view syllable : CutAt(word, "-")) {
      if (!firstSyllable) out += " . ";
      firstSyllable = false;
      std::string plain(syllable);
      const bool stressed = std::any_of(plain.begin(), plain.end(), IsAccentedVowel);
      std::transform(plain.begin(), plain.end(), plain.begin(), RemoveAccent);
      if (stressed) out += "\" ";
      bool firstSymbol = true;
      auto emit = [&](std::string_view symbol) {
        if (!firstSymbol) out += ' ';
        firstSymbol = false;
        out += symbol;
      };
      for (std::size_t i = 0; i < plain.size();) {
        const std::string_view rest = std::string_view(plain).substr(i);
        const std::vector<std::string>* symbols = nullptr;
        std::size_t used = 0;
        // The lookup is assigned inside the condition, so symbols stays null when every map
        // misses.
        if (rest.size() >= 3 && (symbols = maps.triples.Find(rest.substr(0, 3)))) {
          used = 3;
        } else if (rest.size() >= 2 && (symbols = maps.pairs.Find(rest.substr(0, 2)))) {
          used = 2;
        } else if ((symbols = maps.single.Find(rest.substr(0, 1)))) {
          used = 1;
        }
        if (symbols) {
          for (const std::string& s : *symbols) emit(s);
          i += used;
        } else {
          emit(rest.substr(0, 1));
          ++i;
        }
      }
    }
    out += ']';
  }
  return out;
}

// Strips one outer bracket at each end and cuts at "] [", giving one string per word. For example,
// [a] [" s a] gives "a" and "\" s a". Empty text gives one empty string.
std::vector<std::string> SplitBracketedSyllables(std::string_view text) {
  if (!text.empty() && text.front() == '[') text.remove_prefix(1);
  if (!text.empty() && text.back() == ']') text.remove_suffix(1);
  std::vector<std::string> words;
  for (const std::string_view word : CutAt(text, "] [")) words.emplace_back(word);
  return words;
}

// With removeStress, every two-char "\" " and "% " mark is erased before cutting at " . ". For
// example, "\" k a . s a" gives "k a" and "s a".
std::vector<std::string> SplitTranscriptionSyllables(std::string_view word, bool removeStress) {
  std::string text(word);
  if (removeStress) {
    for (const std::string_view mark : {std::string_view("\" "), std::string_view("% ")}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 2);
    }
  }
  std::vector<std::string> syllables;
  for (const std::string_view s : CutAt(text, " . ")) syllables.emplace_back(s);
  return syllables;
}

}  // namespace r2er::esp
