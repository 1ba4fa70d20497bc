#include "dbm/exp_lib_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dbm/definition_text.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wstring;

namespace {

// Walks a comma list and calls `take` with each non-empty treated item.
template <class Take>
void ForEachListItem(const wstring& text, Take take) {
  // The walk ends at the first empty raw item, so later items are never read. An item that only
  // becomes empty after TrimAndUnquote is skipped, and the walk goes on.
  wstring rest = text;
  for (;;) {
    auto [item, tail] = SplitAtFirst(rest.c_str(), u',');
    if (item.empty()) return;
    const wstring treated = TrimAndUnquote(item);
    if (!treated.empty()) take(treated);
    rest = std::move(tail);
  }
}

double ReadDecimal(const wstring& item) {
  const double value = platform::Wtof(item.c_str());
  // Non-finite results such as inf or nan become 0.0, so later clamping always works on a real
  // number.
  return std::isfinite(value) ? value : 0.0;
}

std::vector<ExpVibratoPoint> BuildCurve(const DefinitionKeyMap& keys, std::int32_t start,
                                        const char16_t* xKey,
                                        const char16_t* yKey) {
  // The first point is always (0, start). Breakpoints are added after it, so a preset without
  // BPX/BPY keys still gets a one-point curve.
  std::vector<ExpVibratoPoint> curve{{0.0, start}};
  std::vector<double> xs;
  std::vector<std::int32_t> ys;
  if (const auto x = keys.find(xKey); x != keys.end()) {
    ParseBPXList(x->second, &xs);
    ClampBPXList(&xs, 0.0, 1.0);
  }
  if (const auto y = keys.find(yKey); y != keys.end()) {
    ParseBPYList(y->second, &ys);
    ClampBPYList(&ys);
  }
  // The pairs are used only when both lists have the same non-empty length. For example, three x
  // values and two y values give just the start point.
  if (!xs.empty() && xs.size() == ys.size()) {
    for (std::size_t i = 0; i < xs.size(); ++i) curve.push_back({xs[i], ys[i]});
  }
  // A stable sort keeps the start point ahead of any breakpoint that also has x = 0.
  std::stable_sort(curve.begin(), curve.end(),
                   [](const ExpVibratoPoint& a, const ExpVibratoPoint& b) { return a.x < b.x; });
  return curve;
}

// Splits off the text before the next ','; the fifth field may also end the line.
wstring TakeField(wstring* rest) {
  auto [field, tail] = SplitAtFirst(rest->c_str(), u',');
  *rest = std::move(tail);
  return field;
}

}  // namespace

void ParseBPXList(const wstring& text, std::vector<double>* out) {
  out->clear();
  ForEachListItem(text, [&](const wstring& item) { out->push_back(ReadDecimal(item)); });
}

void ParseBPYList(const wstring& text, std::vector<std::int32_t>* out) {
  out->clear();
  ForEachListItem(text, [&](const wstring& item) {
    // The value is clamped to the int32 range before the cast, so the cast cannot overflow. For
    // example, "12.9" truncates to 12 and "-3.5" to -3. ClampBPYList then raises -3 to 0.
    const double value = std::clamp(ReadDecimal(item),
                                    double(std::numeric_limits<std::int32_t>::min()),
                                    double(std::numeric_limits<std::int32_t>::max()));
    out->push_back(static_cast<std::int32_t>(std::trunc(value)));
  });
}

void ClampBPXList(std::vector<double>* values, double a, double b) {
  // The bounds may be passed in either order. For example, (1, 0) clamps the same as (0, 1).
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  for (double& v : *values) v = std::clamp(v, lo, hi);
}

void ClampBPYList(std::vector<std::int32_t>* values) {
  for (std::int32_t& v : *values) v = std::clamp(v, 0, 127);
}

std::int32_t ReadVibratoPreset(const platform::wchar* path, ExpVibratoRecord* preset) {
  // The breakpoints are cleared first, so a failed read leaves no curves from an earlier preset.
  preset->breakpoints.clear();
  std::vector<wstring> lines;
  if (!ReadTextFileLines(path, false, &lines)) return 0;
  auto line = std::find_if(lines.begin(), lines.end(),
                           [](const wstring& l) { return IsSectionHeader(l, u"[PARAMETER]"); });
  if (line == lines.end()) return 0;
  DefinitionKeyMap keys;
  // Key lines are collected from the line after the header up to the next section, or to the end
  // of the file.
  for (++line; line != lines.end() && !StartsSection(*line); ++line) {
    AddDefinitionKeyLine(*line, &keys);
  }
  const auto depth = keys.find(u"STARTDEPTH");
  const auto rate = keys.find(u"STARTRATE");
  // Both start values are required. Without either one the preset is rejected, even if its
  // breakpoint lists are present.
  if (depth == keys.end() || rate == keys.end()) return 0;
  // Index 0 holds the depth curve and index 1 the rate curve.
  preset->breakpoints[0] = BuildCurve(keys, platform::Wtol(depth->second.c_str()),
                                      u"DEPTHBPX", u"DEPTHBPY");
  preset->breakpoints[1] = BuildCurve(keys, platform::Wtol(rate->second.c_str()),
                                      u"RATEBPX", u"RATEBPY");
  return 1;
}

std::int32_t ReadVibratoList(const std::vector<wstring>& lines, ExpLibRecord* record) {
  record->vibratos.clear();
  auto line = std::find_if(lines.begin(), lines.end(),
                           [](const wstring& l) { return IsSectionHeader(l, u"[VIBRATO]"); });
  if (line == lines.end()) return 0;
  for (++line; line != lines.end() && !StartsSection(*line); ++line) {
    wstring rest = *line;
    // The first field only has to be non-blank. Its value is not used.
    if (TrimBlanks(TakeField(&rest)).empty()) continue;
    const wstring number = TrimBlanks(TakeField(&rest));
    if (number.empty()) continue;
    const wstring name = TrimAndUnquote(TakeField(&rest));
    if (name.empty()) continue;
    const wstring file = TrimAndUnquote(TakeField(&rest));
    // The name comes from the library's own text: it may only name a file inside it.
    if (file.empty() || !IsNameInsideFolder(file)) continue;
    ExpVibratoRecord preset;
    preset.number = platform::Wtol(number.c_str());
    preset.name = name;
    // The preset file is read before the fifth field is checked, so a line with no fifth field is
    // dropped only after its file has been read.
    if (!ReadVibratoPreset(JoinPath(record->folder.c_str(), file.c_str()).c_str(), &preset)) {
      continue;
    }
    preset.fileName = TrimAndUnquote(TakeField(&rest));
    if (preset.fileName.empty()) continue;
    record->vibratos.push_back(std::move(preset));
  }
  // The result is 1 only when at least one listed preset was read in full.
  return record->vibratos.empty() ? 0 : 1;
}

std::int32_t ReadExpLibIndex(const platform::wchar* path, ExpLibRecord* record) {
  DefinitionText text;
  if (!ReadDefinitionText(path, &text)) return 0;
  const auto name = text.keys.find(u"EXPDBNAME");
  if (name == text.keys.end()) return 0;
  // The name is stored before the vibrato list is read, so it stays set even when this call
  // returns 0.
  record->name = name->second;
  return ReadVibratoList(text.lines, record);
}

}  // namespace Osmira4
