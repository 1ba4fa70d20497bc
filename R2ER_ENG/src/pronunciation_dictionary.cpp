/*
 * A text pronunciation dictionary with an open-addressing hash index. It is filled either by
 * Load/LoadText, which parse lines into entries and then call Index, or by AttachImage, which
 * views a block written by Image in place. Entries hold offsets and lengths into the dictionary's
 * text. The slots hold an entry index plus one, with 0 meaning empty. Find hashes the query
 * without hyphens, probes linearly from the hashed slot, and compares with SameWord, so a stored
 * hyphenated spelling matches the plain word.
 */
#include "pronunciation_dictionary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/filesystem.h"

namespace r2er::eng {
namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

// FNV-1a over the bytes with hyphens skipped, so "BEAU-TI-FUL" and "BEAUTIFUL" hash alike.
std::uint32_t HashWithoutHyphens(std::string_view word) {
  std::uint32_t h = kFnvOffset;
  for (const char c : word) {
    if (c == '-') continue;
    h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  }
  return h;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether two words are equal with the hyphens of both skipped.
bool SameWord(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == '-') ++i;
    while (j < b.size() && b[j] == '-') ++j;
    // Equal only when both words run out together. For example, "a-b" and "ab" are equal, while
    // "ab" and "abc" are not.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

}  // namespace

// Image layout, all numbers 32-bit in the machine's order: magic, version, entry count,
// slot count, text bytes; then the entries, the slots and the text.
constexpr std::uint32_t kImageMagic = 0x44474E45;  // "ENGD"
constexpr std::uint32_t kImageVersion = 1;
constexpr std::size_t kImageHeaderWords = 5;

// Both the owned data and the image views are reset, so a failed attach or load leaves an empty
// dictionary.
void PronunciationDictionary::Clear() {
  text_.clear();
  entries_.clear();
  slots_.clear();
  image_ = false;
  imageText_ = {};
  imageEntries_ = {};
  imageSlots_ = {};
}

std::string PronunciationDictionary::Image() const {
  const std::string_view text = Text();
  const std::span<const Entry> entries = Entries();
  const std::span<const std::uint32_t> slots = Slots();
  // The header is copied in the machine's byte order, and the entries are copied as raw Entry
  // bytes. AttachImage reads them back the same way.
  const std::uint32_t header[kImageHeaderWords] = {
      kImageMagic, kImageVersion, static_cast<std::uint32_t>(entries.size()),
      static_cast<std::uint32_t>(slots.size()), static_cast<std::uint32_t>(text.size())};
  std::string image;
  image.reserve(sizeof(header) + entries.size_bytes() + slots.size_bytes() + text.size());
  image.append(reinterpret_cast<const char*>(header), sizeof(header));
  image.append(reinterpret_cast<const char*>(entries.data()), entries.size_bytes());
  image.append(reinterpret_cast<const char*>(slots.data()), slots.size_bytes());
  image.append(text);
  return image;
}

bool PronunciationDictionary::AttachImage(const void* image, std::size_t bytes) {
  Clear();
  std::uint32_t header[kImageHeaderWords];
  if (!image || bytes < sizeof(header) ||
      reinterpret_cast<std::uintptr_t>(image) % alignof(std::uint32_t) != 0) {
    return false;
  }
  std::memcpy(header, image, sizeof(header));
  // The counts are widened to 64 bits, so the size sum cannot overflow for any 32-bit header
  // values. The block must match the size exactly.
  const std::uint64_t entries = header[2], slots = header[3], text = header[4];
  const std::uint64_t expected = sizeof(header) + entries * sizeof(Entry) +
                                 slots * sizeof(std::uint32_t) + text;
  // The hash table is a power of two larger than the entry count, so a probe always ends.
  if (header[0] != kImageMagic || header[1] != kImageVersion || expected != bytes ||
      slots < 16 || (slots & (slots - 1)) != 0 || slots <= entries) {
    return false;
  }
  // The entries, the slots and the text follow one another directly after the header.
  const char* base = static_cast<const char*>(image) + sizeof(header);
  imageEntries_ = {reinterpret_cast<const Entry*>(base), static_cast<std::size_t>(entries)};
  base += entries * sizeof(Entry);
  imageSlots_ = {reinterpret_cast<const std::uint32_t*>(base), static_cast<std::size_t>(slots)};
  base += slots * sizeof(std::uint32_t);
  imageText_ = {base, static_cast<std::size_t>(text)};
  image_ = true;
  return true;
}

bool PronunciationDictionary::Load(const std::string& path) {
  Clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::int64_t size = platform::FileSize(fd);
  // A negative size, or one above kMaxFileBytes, fails the load.
  bool ok = size >= 0 && static_cast<std::uint64_t>(size) <= kMaxFileBytes;
  std::string text;
  if (ok) {
    text.resize(static_cast<std::size_t>(size));
    const std::int64_t read = platform::ReadAt(fd, text.data(), text.size(), 0);
    ok = read >= 0;
    if (ok) text.resize(static_cast<std::size_t>(read));  // a file that shrank meanwhile
  }
  ::close(fd);
  if (!ok) return false;
  LoadText(std::move(text));
  return true;
}

void PronunciationDictionary::LoadText(std::string text) {
  Clear();
  text_ = std::move(text);
  // Offsets are 32-bit: a larger text is read up to 4 GiB only (Load caps far below).
  const std::size_t limit = std::min<std::size_t>(text_.size(), UINT32_MAX);
  // One entry is reserved per newline, plus one for a last line without a newline.
  entries_.reserve(static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + limit, '\n')) + 1);
  std::size_t pos = 0;
  while (pos < limit) {
    std::size_t end = text_.find('\n', pos);
    // A last line without a newline ends at the limit.
    if (end == std::string::npos || end > limit) end = limit;
    std::size_t lineEnd = end;
    while (lineEnd > pos && (text_[lineEnd - 1] == '\r' || IsBlank(text_[lineEnd - 1]))) --lineEnd;
    const std::string_view line(text_.data() + pos, lineEnd - pos);
    const std::size_t lineStart = pos;
    pos = end + 1;
    // Empty lines and lines starting with "##" make no entry.
    if (line.empty() || line.starts_with("##")) continue;
    std::size_t blank = 0;
    while (blank < line.size() && !IsBlank(line[blank])) ++blank;
    std::size_t rest = blank;
    while (rest < line.size() && IsBlank(line[rest])) ++rest;
    if (blank == 0 || rest >= line.size()) continue;  // no word, or no pronunciation
    // Both lengths must fit the 16-bit fields of Entry, or the line is skipped.
    if (blank > UINT16_MAX || line.size() - rest > UINT16_MAX) continue;
    entries_.push_back(Entry{static_cast<std::uint32_t>(lineStart),
                             static_cast<std::uint32_t>(lineStart + rest),
                             static_cast<std::uint16_t>(blank),
                             static_cast<std::uint16_t>(line.size() - rest)});
  }
  Index();
}

void PronunciationDictionary::Index() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view word = Word(entries_[i]);
    std::size_t slot = HashWithoutHyphens(word) & mask;
    for (;;) {
      const std::uint32_t held = slots_[slot];
      if (held == 0) {
        // The index is stored plus one, so 0 keeps meaning an empty slot.
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      // The first entry of a word wins; later ones stay reachable by nothing.
      const std::string_view other = Word(entries_[held - 1]);
      if (SameWord(word, other)) break;
      slot = (slot + 1) & mask;
    }
  }
}

const PronunciationDictionary::Entry* PronunciationDictionary::Find(std::string_view word) const {
  const std::span<const std::uint32_t> slots = Slots();
  const std::span<const Entry> entries = Entries();
  // A query holding "-" never matches, and neither does an empty query or an empty index.
  if (slots.empty() || word.empty() || word.find('-') != std::string_view::npos) return nullptr;
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = HashWithoutHyphens(word) & mask;
  for (;;) {
    const std::uint32_t held = slots[slot];
    // An index past the entry count, possible only with image slots, ends the search as not found.
    if (held == 0 || held > entries.size()) return nullptr;
    const Entry& entry = entries[held - 1];
    if (SameWord(word, Word(entry))) return &entry;
    slot = (slot + 1) & mask;
  }
}

std::string_view PronunciationDictionary::Pronunciation(std::string_view word) const {
  const Entry* entry = Find(word);
  if (!entry) return {};
  return Text().substr(entry->pronunciationOffset, entry->pronunciationLength);
}

std::string_view PronunciationDictionary::Syllabication(std::string_view word) const {
  const Entry* entry = Find(word);
  // The stored word itself is returned, with its hyphens, as the syllabicated spelling.
  return entry ? Word(*entry) : std::string_view();
}

}  // namespace r2er::eng
