// The built-in voice-effect presets: 17 entries {name, text} in name order, followed by
// an entry whose name is null. A text is a sequence of blank-separated items
// "key : value" in a fixed key order (see CSynParameterSet::ApplyVfxPreset).
#pragma once

#include <cstdint>
#include <string_view>

struct SynVfxPreset {
  const char* name;
  const char* text;
};

// The table of 18 entries (the last one {null, null}).
const SynVfxPreset* SynVfxPresetTable();
constexpr int32_t kSynVfxPresetCount = 17;

// Words of a preset text, read one after another. A word is a run of characters other
// than blanks, tabs and line ends.
class SynPresetWords {
 public:
  explicit SynPresetWords(std::string_view text) : text_(text) {}
  // The next word; false (and an empty word) at the end of the text.
  bool Next(std::string_view* word);
  bool AtEnd() const;

 private:
  std::string_view text_;
  size_t position_ = 0;
};
