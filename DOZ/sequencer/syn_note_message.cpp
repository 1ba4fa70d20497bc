/*
 * Holds one received note with unset markers (frame -1, quiet NaN) so IsComplete can tell which
 * fields have arrived. It also prepares the phoneme symbols for lookup. StripPhonemeSuffixes cuts
 * a trailing "_0" and records it in suffixMarks. CanonicalizePhonemes then replaces each symbol
 * the dictionary resolves with the dictionary's own name for it.
 */
#include "sequencer/syn_note_message.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "voicedb/phonetic_dictionary.h"

void SynNoteMessage::Reset() {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  startFrame = -1;
  durationFrames = -1;
  pitchCents = kNaN;
  dynamics = kNaN;
  velocity = kNaN;
  phonemeCount = 0;
  // All 16 slots are cleared, not just the first phonemeCount, so no stale symbol survives a
  // reset.
  std::memset(phonemes, 0, sizeof phonemes);
  std::memset(phonemeValues, 0, sizeof phonemeValues);
  std::memset(suffixMarks, 0, sizeof suffixMarks);
}

bool SynNoteMessage::IsComplete() const {
  return !std::isnan(pitchCents) && !std::isnan(dynamics) && !std::isnan(velocity) && durationFrames >= 1 &&
         phonemeCount > 0;
}

std::size_t SynNoteMessage::PhonemeSuffixStart(const char* symbol, std::size_t length) {
  // Only the first "_0" pair decides. "a_0" (length 3) gives 1. "a_0_0" (length 5) finds the pair
  // at 1, sees 3 != 5 and returns 5, so nothing is cut.
  for (std::size_t k = 0; k + 1 < length; ++k) {
    if (symbol[k] == '_' && symbol[k + 1] == '0') return k + 2 == length ? k : length;
  }
  return length;
}

bool SynNoteMessage::StripPhonemeSuffixes() {
  bool any = false;
  // phonemeCount is a byte and may exceed 16, so the loop is clamped to the table size.
  const int count = phonemeCount < kMaxPhonemes ? phonemeCount : kMaxPhonemes;
  for (int i = 0; i < count; ++i) {
    char* symbol = phonemes[i];
    const std::size_t length = strnlen(symbol, kSymbolBytes);
    const std::size_t cut = PhonemeSuffixStart(symbol, length);
    suffixMarks[i] = cut < length ? 1 : 0;
    if (cut < length) {
      symbol[cut] = '\0';
      any = true;
    }
  }
  return any;
}

bool SynNoteMessage::CanonicalizePhonemes(const CPhoneticDictionary* dictionary) {
  if (dictionary == nullptr) return true;
  bool fits = true;
  const int count = phonemeCount < kMaxPhonemes ? phonemeCount : kMaxPhonemes;
  for (int i = 0; i < count; ++i) {
    const std::int32_t index = dictionary->FindPhonemeIndex(phonemes[i]);
    if (index < 0) continue;
    const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(index);
    if (record == nullptr) continue;
    const std::size_t length = strnlen(record->name, sizeof record->name);
    // A name of 16 or more bytes leaves no room for the terminator, so the symbol is kept and the
    // result turns false.
    if (length >= static_cast<std::size_t>(kSymbolBytes)) {
      fits = false;
      continue;
    }
    std::memset(phonemes[i], 0, kSymbolBytes);
    std::memcpy(phonemes[i], record->name, length);
  }
  return fits;
}
