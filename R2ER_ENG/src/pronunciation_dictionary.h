// PronunciationDictionary: the English module's built-in dictionary, read from a text file
// of lines "WORD-IN-PIECES  phoneme phoneme ..." ("##" lines are comments; a line without a
// blank is skipped; the first of several entries of one word wins).
//
// The file is read whole into one buffer and indexed in place: one array of entries and
// one open-addressing hash table keyed by the word without its hyphens, both sized once,
// so a load makes no allocation per entry and a look-up is one hash probe sequence.
//
// The same three parts (entries, hash table, text) can be written out as one image
// (Image) and used in place later (AttachImage): the module links the image of its
// built-in dictionary into its read-only data, so using it parses and copies nothing.
//
// Ownership: the views returned point into the dictionary (or the attached image) and
// live as long as it does.
// Thread safety: Load and AttachImage are not thread safe; look-ups are read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

  // The dictionary as one image: a header, the entries, the hash table and the text.
  std::string Image() const;
  // Uses an image in place (it must outlive the dictionary and be 4-byte aligned); false
  // (and empty) when its header or sizes do not add up.
  bool AttachImage(const void* image, std::size_t bytes);

  // The pronunciation of an upper-case word (no hyphens), or an empty view.
  std::string_view Pronunciation(std::string_view word) const;
  // The word as the dictionary spells it, hyphens between its pieces, or an empty view.
  std::string_view Syllabication(std::string_view word) const;
  std::size_t size() const { return Entries().size(); }
  // Heap bytes held: the text, the entries and the hash table (none for an image).
  std::size_t MemoryBytes() const {
    if (image_) return 0;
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
  static_assert(sizeof(Entry) == 12);
  void Index();
  const Entry* Find(std::string_view word) const;
  std::string_view Text() const { return image_ ? imageText_ : std::string_view(text_); }
  std::span<const Entry> Entries() const { return image_ ? imageEntries_ : std::span<const Entry>(entries_); }
  std::span<const std::uint32_t> Slots() const {
    return image_ ? imageSlots_ : std::span<const std::uint32_t>(slots_);
  }
  std::string_view Word(const Entry& e) const { return Text().substr(e.wordOffset, e.wordLength); }

  // Owned parts (Load, LoadText).
  std::string text_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is an empty slot
  // An attached image's parts.
  bool image_ = false;
  std::string_view imageText_;
  std::span<const Entry> imageEntries_;
  std::span<const std::uint32_t> imageSlots_;
};

}  // namespace r2er::eng
