#include "pronunciation_dictionary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/filesystem.h"

namespace r2er::eng {
namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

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
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

}  // namespace

void PronunciationDictionary::Clear() {
  text_.clear();
  entries_.clear();
  slots_.clear();
}

bool PronunciationDictionary::Load(const std::string& path) {
  Clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::int64_t size = platform::FileSize(fd);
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
  entries_.reserve(static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + limit, '\n')) + 1);
  std::size_t pos = 0;
  while (pos < limit) {
    std::size_t end = text_.find('\n', pos);
    if (end == std::string::npos || end > limit) end = limit;
    std::size_t lineEnd = end;
    while (lineEnd > pos && (text_[lineEnd - 1] == '\r' || IsBlank(text_[lineEnd - 1]))) --lineEnd;
    const std::string_view line(text_.data() + pos, lineEnd - pos);
    const std::size_t lineStart = pos;
    pos = end + 1;
    if (line.empty() || line.starts_with("##")) continue;
    std::size_t blank = 0;
    while (blank < line.size() && !IsBlank(line[blank])) ++blank;
    std::size_t rest = blank;
    while (rest < line.size() && IsBlank(line[rest])) ++rest;
    if (blank == 0 || rest >= line.size()) continue;  // no word, or no pronunciation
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
  if (slots_.empty() || word.empty() || word.find('-') != std::string_view::npos) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = HashWithoutHyphens(word) & mask;
  for (;;) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return nullptr;
    const Entry& entry = entries_[held - 1];
    if (SameWord(word, Word(entry))) return &entry;
    slot = (slot + 1) & mask;
  }
}

std::string_view PronunciationDictionary::Pronunciation(std::string_view word) const {
  const Entry* entry = Find(word);
  if (!entry) return {};
  return {text_.data() + entry->pronunciationOffset, entry->pronunciationLength};
}

std::string_view PronunciationDictionary::Syllabication(std::string_view word) const {
  const Entry* entry = Find(word);
  return entry ? Word(*entry) : std::string_view();
}

}  // namespace r2er::eng
