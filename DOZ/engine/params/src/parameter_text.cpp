/*
 * Reads a parameter text into a list of parameter sets. ParseParameterText cuts the text into
 * lines, splits each line into fields and looks the first field up in a caller-given name table.
 * The kind stored for that name decides whether the rest is one number, a string, or time/value
 * numbers that WritePairs turns into envelope points. Blank lines separate blocks, and each block
 * that names a known parameter, after the first such block, makes the list Add a new entry that
 * becomes current. The built-in synthesis name and kind tables come from Tables(), which fills
 * them once on first use.
 */
#include "params/parameter_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "params/syn_parameter_set.h"
#include "params/syn_parameter_table.h"
#include "voicedb/db_params.h"

namespace {

// Longest piece NextLine returns; a longer line arrives as several pieces, and each piece is
// parsed as a line of its own.
constexpr std::size_t kLineLimit = 3999;
constexpr std::size_t kMaxNumbers = 4000;
constexpr char kNameMarker[] = "IZUBZUXOTX_RHYYL";
constexpr double kAllPoints = CSynParameterSet::kAllPointsTime;

bool IsSeparator(char c) { return c == ';' || c == ' ' || c == '=' || c == '\r' || c == '\n'; }

// Example: "Amp = 0.5;" gives the fields "Amp" and "0.5". Runs of separators make no empty fields,
// and tabs are not separators, so a tab stays inside a field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    if (i > start) fields.emplace_back(line, start, i - start);
  }
  return fields;
}

// The number a field starts with ('.' decimal point, whatever the locale); 0.0 when it
// starts with none.
double Number(const std::string& field) {
  const char* first = field.c_str();
  const char* last = first + field.size();
  // std::from_chars rejects a leading '+', so it is skipped here. Parsing stops at the first
  // character that cannot continue a number, so "1.5ms" gives 1.5, and an out-of-range value gives
  // 0.0.
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() ? value : 0.0;
}

// Lines as a C runtime line reader with a 4,000-byte buffer gives them.
bool NextLine(const char*& p, std::string& line) {
  // Returns false at the end of the text. The line keeps its '\n', which ParseParameterText uses
  // to spot blank lines.
  if (p == nullptr || *p == '\0') return false;
  line.clear();
  while (*p != '\0' && line.size() < kLineLimit) {
    const char c = *p++;
    line += c;
    if (c == '\n') break;
  }
  return true;
}

// Writes a kind-2 or kind-4 pair list.
void WritePairs(CSynParameterSet& set, std::uint32_t id, std::uint8_t kind, std::vector<double>& numbers,
                bool firstOccurrence) {
  if (numbers.empty()) return;
  if (numbers.size() == 1) {
    set.SetValue(id, static_cast<float>(numbers[0]), kAllPoints);
    return;
  }
  const std::size_t pairs = numbers.size() / 2;
  std::int64_t budget = kParameterTextMaxGridPoints;  // whole-number points of this line
  for (std::size_t k = 1; k < pairs; ++k) {
    // Pairs are read as (time, value), and an odd trailing number is dropped. A time equal to the
    // time before it (which may itself have been moved) is moved up by 1e-6, so times 2 and 2
    // become 2 and 2.000001.
    if (numbers[2 * k] == numbers[2 * (k - 1)]) numbers[2 * k] += 1e-6;
  }
  auto time = [&](std::size_t k) { return numbers[2 * k]; };
  auto value = [&](std::size_t k) { return numbers[2 * k + 1]; };
  if (kind == kParameterTextPairs) {
    // Only the parameter's first line anywhere in the text first sets value(0) at all points.
    // Later lines, even in other blocks, only add points.
    if (firstOccurrence) set.SetValue(id, static_cast<float>(value(0)), kAllPoints);
    for (std::size_t k = 0; k < pairs; ++k) set.SetValue(id, static_cast<float>(value(k)), time(k));
    return;
  }
  // Grid kind: each segment between consecutive pairs is sampled at whole-number times, and the
  // last pair only ends the segment before it.
  for (std::size_t k = 0; k + 1 < pairs; ++k) {
    const double t0 = time(k), t1 = time(k + 1);
    const double whole = std::trunc(t0);
    // A segment is sampled only when both times are finite, the truncated start fits in int32, and
    // the end lies more than 1 after the start. Otherwise the segment's first pair is written as a
    // single point.
    const bool griddable = std::isfinite(t0) && std::isfinite(t1) && whole >= -2147483648.0 &&
                           whole <= 2147483647.0 && t1 > t0 + 1.0;
    if (!griddable) {
      set.SetValue(id, static_cast<float>(value(k)), t0);
      continue;
    }
    const double slope = (value(k + 1) - value(k)) / (t1 - t0);
    const std::int64_t start = static_cast<std::int64_t>(whole);
    // Sampling begins at trunc(t0), which may lie before t0, and stops before t1 or when this
    // call's budget runs out. Example: (2.5, 0) to (5, 10) has slope 4 and writes 0 at time 2, 4
    // at time 3 and 8 at time 4.
    for (std::int64_t m = 0; budget > 0 && static_cast<double>(start + m) < t1; ++m, --budget) {
      set.SetValue(id, static_cast<float>(value(k) + static_cast<double>(m) * slope), static_cast<double>(start + m));
    }
  }
}

}  // namespace

ParameterSetList::ParameterSetList(std::uint8_t kind) : kind_(kind) {
  // A kind that Add does not know leaves the list with no entries.
  if (Add() != 0) count_ = 0;
}

ParameterSetList::~ParameterSetList() = default;

std::uint32_t ParameterSetList::Add() {
  if (kind_ == kParameterSets) {
    parameterSets_.push_back(std::make_unique<CSynParameterSet>());
  } else if (kind_ == kRecords) {
    records_.push_back(std::make_unique<CDBParams>());
  } else {
    return 1;
  }
  current_ = count_;
  ++count_;
  return 0;
}

CSynParameterSet* ParameterSetList::ParameterSet(std::uint32_t i) const {
  return kind_ == kParameterSets && i < parameterSets_.size() ? parameterSets_[i].get() : nullptr;
}

CDBParams* ParameterSetList::Record(std::uint32_t i) const {
  return kind_ == kRecords && i < records_.size() ? records_[i].get() : nullptr;
}

std::size_t TransformParameterName(char* out, std::size_t capacity, const char* name) {
  if (out == nullptr || capacity == 0) return 0;
  // Keyed by kNameMarker, the transform maps every character to itself: a copy.
  static_assert(sizeof(kNameMarker) == 17);
  std::size_t n = 0;
  // Copies at most capacity - 1 characters and always terminates the output. Returns the copied
  // length, which is 0 for a null name.
  for (; name != nullptr && name[n] != '\0' && n + 1 < capacity; ++n) out[n] = name[n];
  out[n] = '\0';
  return n;
}

std::int32_t ParseParameterText(std::uint8_t targetKind, const char* text, const char* const* names,
                                const std::uint8_t* kinds, std::int32_t nameCount, ParameterSetList* list) {
  if (text == nullptr || names == nullptr || kinds == nullptr || list == nullptr || nameCount <= 0) return 0;
  // The table's names, transformed once.
  std::vector<std::string> table(static_cast<std::size_t>(nameCount));
  std::vector<char> buffer;
  for (std::int32_t i = 0; i < nameCount; ++i) {
    if (names[i] == nullptr) continue;
    buffer.assign(std::strlen(names[i]) + 1, '\0');
    TransformParameterName(buffer.data(), buffer.size(), names[i]);
    table[static_cast<std::size_t>(i)] = buffer.data();
  }
  // Records whether each id has been seen anywhere in the text; it is not reset between blocks.
  std::vector<bool> seen(static_cast<std::size_t>(nameCount), false);

  const char* p = text;
  std::string line;
  bool blockHasParameter = false;
  bool anyBlock = false;
  std::vector<double> numbers;
  while (NextLine(p, line)) {
    // Lines starting with '/' are comments. A line starting with a line end is blank and closes
    // the current block.
    if (line[0] == '/') continue;
    if (line[0] == '\n' || line[0] == '\r') {
      blockHasParameter = false;
      continue;
    }
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.empty()) continue;
    std::int32_t id = -1;
    for (std::int32_t i = 0; i < nameCount; ++i) {
      if (names[i] != nullptr && table[static_cast<std::size_t>(i)] == fields[0]) {
        id = i;
        break;
      }
    }
    // A line whose first field names no parameter is ignored; it neither opens nor closes a block.
    if (id < 0) continue;
    if (!blockHasParameter) {
      // The first block uses the entry made by the list's constructor, and each later block adds a
      // new one.
      if (anyBlock) list->Add();
      anyBlock = true;
      blockHasParameter = true;
    }
    CSynParameterSet* set = list->CurrentParameterSet();
    const bool firstOccurrence = !seen[static_cast<std::size_t>(id)];
    seen[static_cast<std::size_t>(id)] = true;
    // Lists of another kind, or lists without a current set, still open blocks and mark ids as
    // seen, but nothing is written to them.
    if (targetKind != ParameterSetList::kParameterSets || set == nullptr) continue;
    const std::uint32_t uid = static_cast<std::uint32_t>(id);
    switch (kinds[id]) {
      case kParameterTextValue:
        if (fields.size() > 1) set->SetValue(uid, static_cast<float>(Number(fields[1])), kAllPoints);
        break;
      case kParameterTextString:
        // The last field is taken, so "OutputSoundFile = out.wav" stores "out.wav".
        set->SetString(uid, fields.back().c_str());
        break;
      case kParameterTextPairs:
      case kParameterTextGrid:
        numbers.clear();
        for (std::size_t f = 1; f < fields.size() && numbers.size() < kMaxNumbers; ++f) {
          numbers.push_back(Number(fields[f]));
        }
        WritePairs(*set, uid, kinds[id], numbers, firstOccurrence);
        break;
      default:
        break;
    }
  }
  return 0;
}

namespace {

struct SynTextTables {
  const char* names[kSynParameterCount] = {};
  std::uint8_t kinds[kSynParameterCount] = {};
};

const SynTextTables& Tables() {
  static SynTextTables tables;
  static std::once_flag once;
  // The tables are built once, thread-safely through std::call_once, and live for the whole
  // program, so the returned arrays stay valid.
  std::call_once(once, [] {
    for (std::int32_t id = 0; id < kSynParameterCount; ++id) {
      const SynParameterInfo* info = SynParameterInfoOf(id);
      tables.names[id] = info->name;
      // Envelope ids are read as pair lists, file-name ids as strings, and every other id as one
      // value.
      if (id < kSynEnvelopeCount) tables.kinds[id] = kParameterTextPairs;
      else if (info->storage == SynParamStorage::kFileName) tables.kinds[id] = kParameterTextString;
      else tables.kinds[id] = kParameterTextValue;
    }
  });
  return tables;
}

}  // namespace

const char* const* SynParameterTextNames() { return Tables().names; }
const std::uint8_t* SynParameterTextKinds() { return Tables().kinds; }
