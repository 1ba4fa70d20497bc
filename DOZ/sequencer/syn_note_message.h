// SynNoteMessage: one note of the score as the event decoder receives it (pitch, dynamics,
// velocity, start and length in frames, and up to 16 phoneme symbols of at most 15
// characters). Fixed size, no allocation; embedded twice in the sequencer (the note being
// received and the previous note).
#pragma once

#include <cstddef>
#include <cstdint>

class CPhoneticDictionary;

struct SynNoteMessage {
  static constexpr int kMaxPhonemes = 16;
  static constexpr int kSymbolBytes = 16;  // 15 characters and the terminator

  // Frames: -1 = unset. Floats: quiet NaN = unset (tested with an is-NaN test).
  std::int32_t startFrame;
  std::int32_t durationFrames;
  float pitchCents;  // (note number - 69) x 100
  float dynamics;    // 0..1
  float velocity;    // val7 of the velocity entry
  std::uint8_t phonemeCount;
  char phonemes[kMaxPhonemes][kSymbolBytes];
  // The data LSB received with the first character of each phoneme.
  std::uint8_t phonemeValues[kMaxPhonemes];
  // 1 where StripPhonemeSuffixes cut a trailing "_0" from the symbol.
  std::uint32_t suffixMarks[kMaxPhonemes];

  SynNoteMessage() { Reset(); }

  // Every field back to its unset value.
  void Reset();
  // Pitch, dynamics and velocity set, at least one frame and at least one phoneme.
  bool IsComplete() const;
  // One past the last frame (startFrame + durationFrames, saturated), for set frames.
  std::int64_t EndFrame() const { return std::int64_t{startFrame} + durationFrames; }
  // For each phoneme: when its first "_" followed by "0" stands at the very end of the
  // symbol, cuts it and sets the suffix mark, else clears the mark. True when any symbol
  // was cut.
  bool StripPhonemeSuffixes();
  // Where the "_0" suffix of a symbol of `length` bytes starts: at its first "_" followed
  // by "0" when that pair ends the symbol; `length` when the symbol has no suffix.
  static std::size_t PhonemeSuffixStart(const char* symbol, std::size_t length);
  // Replaces each symbol the dictionary resolves (FindPhonemeIndex) by the dictionary's own
  // name of that phoneme; other symbols stay. A dictionary name longer than 15 characters
  // is never truncated: the symbol stays and the result is false (the note cannot be
  // resolved). A null dictionary changes nothing.
  bool CanonicalizePhonemes(const CPhoneticDictionary* dictionary);
};
