// PronunciationDictionary: the English module's built-in dictionary, read from a text file
// of lines "WORD-IN-PIECES  phoneme phoneme ..." ("##" lines are comments; a line without a
// blank is skipped; the first of several entries of one word wins).
//
// The file is read whole into one buffer and indexed in place: one array of entries and
// one open-addressing hash table keyed by the word without its hyphens, both sized once,
// so a load makes no allocation per entry and a look-up is one hash probe sequence.
//
// Ownership: the views returned point into the dictionary and live as long as it does.
// Thread safety: Load is not thread safe; look-ups on a loaded dictionary are read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace r2er::eng {

class PronunciationDictionary {
 public:
  // Largest file accepted (bytes).
  static constexpr std::uint64_t kMaxFileBytes = 256u << 20;

  // Replaces the contents with the file's; false (and empty) when it cannot be read or is
  // larger than kMaxFileBytes.
  bool Load(const std::string& path);
  // The same from text held in memory.
  void LoadText(std::string text);
  void Clear();

  // The pronunciation of an upper-case word (no hyphens), or an empty view.
  std::string_view Pronunciation(std::string_view word) const;
  // The word as the dictionary spells it, hyphens between its pieces, or an empty view.
  std::string_view Syllabication(std::string_view word) const;
  std::size_t size() const { return entries_.size(); }
  // Bytes held: the text, the entries and the hash table.
  std::size_t MemoryBytes() const {
    return text_.capacity() + entries_.capacity() * sizeof(Entry) +
           slots_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Entry {
    std::uint32_t wordOffset;
    std::uint32_t pronunciationOffset;
    std::uint16_t wordLength;
    std::uint16_t pronunciationLength;
  };
  void Index();
  const Entry* Find(std::string_view word) const;
  std::string_view Word(const Entry& e) const { return {text_.data() + e.wordOffset, e.wordLength}; }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is an empty slot
};

}  // namespace r2er::eng
