// Aligns a word's letters with its phones, so that the spelling can be cut where the
// syllables of the pronunciation are cut.
//
// Each letter stands for no phone, one phone or two phones (x = k s); a phone may also
// stand for no letter at a high fixed cost. The costs of letter-to-phones pairs are learnt
// from the whole lexicon by a few rounds of Viterbi re-estimation, starting from a prior
// that prefers vowel letters on vowel phones and consonant letters on consonant phones.
// Everything is deterministic: the same lexicon gives the same alignment.
// Thread safety: none (an aligner keeps scratch tables).
#pragma once

#include <string>
#include <vector>

namespace cmudict {

struct AlignmentWord {
  std::string letters;       // upper-case spelling
  std::vector<int> phones;   // phone ids from the aligner's PhoneId
};

class SpellingAligner {
 public:
  SpellingAligner();

  // Id of a Festival phone (interned on first use).
  int PhoneId(const std::string& phone);
  void Train(const std::vector<AlignmentWord>& words, int rounds);
  // For each letter, the index of its first phone, or -1 for a silent letter. False when
  // no alignment exists (never, since phones may stand alone).
  bool Align(const AlignmentWord& word, std::vector<int>* firstPhone) const;

 private:
  static constexpr int kMaxPhones = 48;
  static constexpr int kChoices = 1 + kMaxPhones + kMaxPhones * kMaxPhones;
  double& Cost(unsigned char letter, int choice) { return costs_[letter * kChoices + choice]; }
  double Cost(unsigned char letter, int choice) const { return costs_[letter * kChoices + choice]; }
  // The per-letter choices of the best alignment (0 silent, 1+p one phone, 1+N+p*N+q two)
  // and, when asked, each letter's first phone (-1 for silent).
  bool BestChoices(const AlignmentWord& word, std::vector<int>* choices,
                   std::vector<int>* firstPhone) const;
  void SetPrior();

  std::vector<std::string> phones_;
  std::vector<bool> phoneIsVowel_;
  std::vector<double> costs_;
  // Scratch tables of one alignment, kept to spare an allocation per word.
  mutable std::vector<double> best_;
  mutable std::vector<int> from_;
};

// The syllable of each letter, from its first phone's syllable; a silent letter joins the
// syllable before it when it is a vowel letter with only silent letters before it in its
// run, else the syllable after it; a doubled consonant letter right after a cut is shared
// out (HEL-LO). Empty when a syllable gets no letter.
std::vector<int> LetterSyllables(const std::string& letters, const std::vector<int>& firstPhone,
                                 const std::vector<int>& phoneSyllable, int syllableCount);

}  // namespace cmudict
