// Parameter text files: synthesis parameters written as text, read into a list of
// parameter sets, one set per block of lines.
//
// A line holds a parameter name and then, by the parameter's kind:
//   1 a value for the whole parameter ("FrameSize 256");
//   2 time-value pairs ("Amp 0 0.5 1 0.8"), or one value for the whole parameter;
//   3 a text, the last field of the line ("OutputSoundFile out");
//   4 time-value pairs filled in on the whole-number times between them.
// Fields are split at ';', ' ', '=', CR and LF. A line starting with '/' is a comment;
// an empty line (or one starting with a carriage return) ends a block. Lines hold at most
// 3,999 characters (a longer line continues as the next one) and at most 4,000 numbers.
// Equal neighbouring times are made distinct by raising the later one by 1e-6.
//
// Thread safety: a list belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDBParams;
class CSynParameterSet;

class ParameterSetList {
 public:
  static constexpr std::uint8_t kParameterSets = 2;
  static constexpr std::uint8_t kRecords = 3;

  // An empty list of that kind, then one element added (none for another kind).
  explicit ParameterSetList(std::uint8_t kind);
  ~ParameterSetList();
  ParameterSetList(const ParameterSetList&) = delete;
  ParameterSetList& operator=(const ParameterSetList&) = delete;

  // Appends a new element (a parameter set with its defaults, or an empty record) that
  // becomes the current one: 0, or 1 for a list kind other than 2 or 3.
  std::uint32_t Add();

  std::uint8_t Kind() const { return kind_; }
  std::uint32_t Count() const { return count_; }
  std::uint32_t CurrentIndex() const { return current_; }
  // Element i of a list of that kind (owned by the list), or null.
  CSynParameterSet* ParameterSet(std::uint32_t i) const;
  CDBParams* Record(std::uint32_t i) const;
  CSynParameterSet* CurrentParameterSet() const { return ParameterSet(current_); }

 private:
  std::uint32_t current_ = 0;
  std::uint32_t count_ = 0;
  std::uint8_t kind_;
  std::vector<std::unique_ptr<CSynParameterSet>> parameterSets_;
  std::vector<std::unique_ptr<CDBParams>> records_;
};

// Parameter kinds of the name table.
inline constexpr std::uint8_t kParameterTextValue = 1;
inline constexpr std::uint8_t kParameterTextPairs = 2;
inline constexpr std::uint8_t kParameterTextString = 3;
inline constexpr std::uint8_t kParameterTextGrid = 4;

// Most whole-number points a kind-4 line fills in (over all its segments); the points
// beyond are not written. A segment whose start lies outside the 32-bit range, or whose
// times are not finite, is written as its one pair instead.
inline constexpr std::int64_t kParameterTextMaxGridPoints = 1 << 16;

// Reads `text` into `list`. names[i] is the name of parameter id i and kinds[i] its kind;
// values are written to the list's current parameter set only when targetKind is 2. The
// first block with a parameter line fills the element the list was made with; every later
// block with a parameter line adds an element. Returns 0.
std::int32_t ParseParameterText(std::uint8_t targetKind, const char* text, const char* const* names,
                                const std::uint8_t* kinds, std::int32_t nameCount, ParameterSetList* list);

// The name transform applied to the table's names before they are compared, keyed by the
// marker "IZUBZUXOTX_RHYYL": with that marker it leaves a name unchanged, so the table
// holds the names as the text writes them. Writes at most capacity - 1 characters and a
// NUL; returns the characters written.
std::size_t TransformParameterName(char* out, std::size_t capacity, const char* name);

// The name and kind tables of the synthesis parameter set: every envelope id kind 2,
// every plain value kind 1, every file name kind 3 (268 entries, in id order).
const char* const* SynParameterTextNames();
const std::uint8_t* SynParameterTextKinds();
