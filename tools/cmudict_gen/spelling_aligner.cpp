/*
 * Learns which phones each letter spells across a lexicon, then uses that to cut a spelling into
 * syllables. PhoneId interns phones, and Train should run only after every word's phones are
 * interned: SetPrior makes choices naming uninterned ids infinite, and re-estimation never lowers
 * an infinite cost. Each training round aligns every word with BestChoices under the current
 * costs, counts the chosen letter-to-phones pairs, and turns those counts into smoothed negative
 * log costs. Align reuses BestChoices for one word, and LetterSyllables maps the resulting
 * first-phone indices to syllables.
 */
#include "spelling_aligner.h"

#include <cmath>
#include <limits>

#include "phone_mapping.h"

namespace cmudict {
namespace {

// Above every finite prior cost; the dearest is a two-phone pair of the wrong class, at 2+4+4 =
// 10.
constexpr double kPhoneWithoutLetter = 12.0;
// Added to every count during re-estimation, so a pair never chosen in training still gets a
// finite cost.
constexpr double kSmoothing = 0.1;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool IsVowelLetter(unsigned char c) {
  return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
}

}  // namespace

// One row of kChoices costs per byte value, all zero until SetPrior fills them.
SpellingAligner::SpellingAligner() : costs_(256 * kChoices, 0.0) {}

int SpellingAligner::PhoneId(const std::string& phone) {
  for (std::size_t i = 0; i < phones_.size(); ++i) {
    if (phones_[i] == phone) return static_cast<int>(i);
  }
  // Once kMaxPhones phones are interned, a new phone is not stored and gets -1.
  if (phones_.size() >= kMaxPhones) return -1;
  phones_.push_back(phone);
  phoneIsVowel_.push_back(IsSourceVowel(phone));
  return static_cast<int>(phones_.size() - 1);
}

void SpellingAligner::SetPrior() {
  for (int letter = 0; letter < 256; ++letter) {
    const unsigned char c = static_cast<unsigned char>(letter);
    const bool vowelLetter = IsVowelLetter(c);
    // W and Y cost 1.5 on every phone, whatever its vowel or consonant class.
    const bool either = c == 'W' || c == 'Y';
    auto single = [&](int p) {
      if (either) return 1.5;
      return phoneIsVowel_[p] == vowelLetter ? 1.0 : 4.0;
    };
    Cost(c, 0) = vowelLetter ? 1.5 : 2.0;
    const int n = static_cast<int>(phones_.size());
    for (int p = 0; p < kMaxPhones; ++p) {
      // Slots for ids not yet interned stay infinite. A two-phone pair costs 2 more than its two
      // singles, so X on consonants k s costs 2+1+1 = 4.
      Cost(c, 1 + p) = p < n ? single(p) : kInfinity;
      for (int q = 0; q < kMaxPhones; ++q) {
        Cost(c, 1 + kMaxPhones + p * kMaxPhones + q) =
            p < n && q < n ? 2.0 + single(p) + single(q) : kInfinity;
      }
    }
  }
}

bool SpellingAligner::BestChoices(const AlignmentWord& word, std::vector<int>* choices,
                                  std::vector<int>* firstPhone) const {
  const std::size_t m = word.letters.size();
  const std::size_t n = word.phones.size();
  const std::size_t width = n + 1;
  std::vector<double>& best = best_;
  std::vector<int>& from = from_;  // 0 silent, 1 one, 2 two, 3 phone alone
  // best[i*width+j] is the cheapest cost of spelling the first j phones with the first i letters,
  // and from records the last move into that cell for the backtrace.
  best.assign((m + 1) * width, kInfinity);
  from.assign((m + 1) * width, -1);
  best[0] = 0.0;
  // Row-major order is enough, since every move goes to a later column of the same row or to a
  // later row.
  for (std::size_t i = 0; i <= m; ++i) {
    for (std::size_t j = 0; j <= n; ++j) {
      const double here = best[i * width + j];
      if (here == kInfinity) continue;
      auto relax = [&](std::size_t ii, std::size_t jj, double cost, int op) {
        const double total = here + cost;
        // On ties the strict comparison keeps the move found first, so alignments are
        // deterministic.
        if (total < best[ii * width + jj]) {
          best[ii * width + jj] = total;
          from[ii * width + jj] = op;
        }
      };
      if (j < n) relax(i, j + 1, kPhoneWithoutLetter, 3);
      // In the last row no letters remain, so only phone-alone moves are possible.
      if (i == m) continue;
      const unsigned char c = static_cast<unsigned char>(word.letters[i]);
      relax(i + 1, j, Cost(c, 0), 0);
      if (j < n) relax(i + 1, j + 1, Cost(c, 1 + word.phones[j]), 1);
      if (j + 1 < n) {
        relax(i + 1, j + 2,
              Cost(c, 1 + kMaxPhones + word.phones[j] * kMaxPhones + word.phones[j + 1]), 2);
      }
    }
  }
  if (best[m * width + n] == kInfinity) return false;
  choices->assign(m, 0);
  if (firstPhone) firstPhone->assign(m, -1);
  // Walks back from the corner, undoing each recorded move; a phone-alone move takes no letter and
  // assigns nothing.
  std::size_t i = m, j = n;
  while (i > 0 || j > 0) {
    const int op = from[i * width + j];
    if (op == 3) {
      --j;
      continue;
    }
    --i;
    if (op == 0) {
      (*choices)[i] = 0;
    } else if (op == 1) {
      --j;
      (*choices)[i] = 1 + word.phones[j];
      if (firstPhone) (*firstPhone)[i] = static_cast<int>(j);
    } else {
      j -= 2;
      (*choices)[i] = 1 + kMaxPhones + word.phones[j] * kMaxPhones + word.phones[j + 1];
      if (firstPhone) (*firstPhone)[i] = static_cast<int>(j);
    }
  }
  return true;
}

void SpellingAligner::Train(const std::vector<AlignmentWord>& words, int rounds) {
  SetPrior();
  std::vector<double> counts(costs_.size());
  std::vector<int> choices;
  for (int round = 0; round < rounds; ++round) {
    std::fill(counts.begin(), counts.end(), 0.0);
    for (const AlignmentWord& word : words) {
      // A word with no alignment adds no counts.
      if (!BestChoices(word, &choices, nullptr)) continue;
      for (std::size_t i = 0; i < choices.size(); ++i) {
        counts[static_cast<unsigned char>(word.letters[i]) * kChoices + choices[i]] += 1.0;
      }
    }
    for (int letter = 0; letter < 256; ++letter) {
      double total = 0.0;
      for (int k = 0; k < kChoices; ++k) total += counts[letter * kChoices + k];
      if (total == 0.0) continue;  // an unseen letter keeps its prior
      const double denominator = total + kSmoothing * kChoices;
      for (int k = 0; k < kChoices; ++k) {
        double& cost = costs_[letter * kChoices + k];
        // Choices that were infinite in the prior stay unreachable.
        if (cost == kInfinity) continue;
        // For example, a letter seen 10 times, always on one choice: the denominator is
        // 10+0.1*2353 = 245.3, so that choice costs -ln(10.1/245.3) ≈ 3.19 and an unused one costs
        // -ln(0.1/245.3) ≈ 7.81.
        cost = -std::log((counts[letter * kChoices + k] + kSmoothing) / denominator);
      }
    }
  }
}

bool SpellingAligner::Align(const AlignmentWord& word, std::vector<int>* firstPhone) const {
  std::vector<int> choices;
  return BestChoices(word, &choices, firstPhone);
}

std::vector<int> LetterSyllables(const std::string& letters, const std::vector<int>& firstPhone,
                                 const std::vector<int>& phoneSyllable, int syllableCount) {
  // firstPhone needs one entry per letter, and each non-negative entry must index phoneSyllable.
  const std::size_t m = letters.size();
  std::vector<int> syllable(m, -1);
  for (std::size_t i = 0; i < m; ++i) {
    if (firstPhone[i] >= 0) syllable[i] = phoneSyllable[firstPhone[i]];
  }
  // Runs of silent letters between sounding letters.
  std::size_t i = 0;
  while (i < m) {
    if (syllable[i] >= 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < m && syllable[end] < 0) ++end;
    const int before = i > 0 ? syllable[i - 1] : -1;
    const int after = end < m ? syllable[end] : -1;
    // Up to the run's last vowel letter the run stays with the syllable before it.
    std::size_t split = i;
    // A leading run has no syllable before it, so split stays at i and the whole run joins the
    // syllable after. A trailing run joins the syllable before.
    if (before >= 0) {
      for (std::size_t k = i; k < end; ++k) {
        if (IsVowelLetter(static_cast<unsigned char>(letters[k]))) split = k + 1;
      }
      if (after < 0) split = end;
    }
    for (std::size_t k = i; k < end; ++k) {
      syllable[k] = k < split ? before : after;
    }
    i = end;
  }
  // A doubled consonant letter at a cut is shared out: HEL-LO, not HE-LLO.
  for (std::size_t k = 1; k + 1 < m; ++k) {
    const unsigned char c = static_cast<unsigned char>(letters[k]);
    // In HELLO with syllables h eh | l ow, the first L starts syllable 1 and the silent second L
    // joined it; this moves the first L back to syllable 0.
    if (syllable[k] != syllable[k - 1] && syllable[k] == syllable[k + 1] &&
        letters[k + 1] == letters[k] && !IsVowelLetter(c) && c >= 'A' && c <= 'Z') {
      syllable[k] = syllable[k - 1];
    }
  }
  // Every syllable needs a letter, in order.
  std::vector<int> seen(static_cast<std::size_t>(syllableCount), 0);
  int last = 0;
  for (const int s : syllable) {
    // Syllable numbers must be in range and never decrease along the spelling. A letter left at
    // -1, as when every letter is silent, also fails here.
    if (s < 0 || s >= syllableCount || s < last) return {};
    seen[static_cast<std::size_t>(s)] = 1;
    last = s;
  }
  for (const int s : seen) {
    if (!s) return {};
  }
  return syllable;
}

}  // namespace cmudict
