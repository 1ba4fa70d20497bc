/*
 * Builds the expression library objects from their records. CExpLib owns vibrato presets, each
 * preset owns its breakpoint lists by kind, and each list owns its points. The copy constructors
 * copy deeply, so the iterator from CreateVibratoIterator owns presets that are independent of the
 * library.
 */
#include "dbm/exp_lib_item.h"

#include <new>

namespace Osmira4 {

CExpVibratoBPList::CExpVibratoBPList(const std::vector<ExpVibratoPoint>& points) {
  points_.reserve(points.size());
  for (const ExpVibratoPoint& p : points) points_.push_back(std::make_unique<CExpVibratoBP>(p));
}

// The interface base is default-constructed rather than copied; only the points are copied.
CExpVibratoBPList::CExpVibratoBPList(const CExpVibratoBPList& other) : IExpVibratoBPList() {
  points_.reserve(other.points_.size());
  for (const auto& p : other.points_) points_.push_back(std::make_unique<CExpVibratoBP>(*p));
}

CExpVibrato::CExpVibrato(const ExpVibratoRecord& r)
    : id_(static_cast<std::uint32_t>(r.number)), name_(r.name), fileName_(r.fileName) {
  for (const auto& [kind, points] : r.breakpoints) {
    // Kinds with no points get no list, so GetBPList returns null for them.
    if (!points.empty()) bpLists_.emplace(kind, std::make_unique<CExpVibratoBPList>(points));
  }
}

CExpVibrato::CExpVibrato(const CExpVibrato& other)
    : IExpVibrato(), id_(other.id_), name_(other.name_), fileName_(other.fileName_) {
  for (const auto& [kind, list] : other.bpLists_) {
    bpLists_.emplace(kind, std::make_unique<CExpVibratoBPList>(*list));
  }
}

IExpVibratoBPList* CExpVibrato::GetBPList(std::int32_t kind) {
  const auto found = bpLists_.find(kind);
  return found == bpLists_.end() ? nullptr : found->second.get();
}

CExpLib::CExpLib(const ExpLibRecord& r) : name_(r.name), path_(r.path) {
  presets_.reserve(r.vibratos.size());
  for (const ExpVibratoRecord& v : r.vibratos) presets_.push_back(std::make_unique<CExpVibrato>(v));
}

IExpVibratoIter* CExpLib::CreateVibratoIterator() {
  try {
    std::vector<std::unique_ptr<CExpVibrato>> copies;
    copies.reserve(presets_.size());
    for (const auto& p : presets_) copies.push_back(std::make_unique<CExpVibrato>(*p));
    return new CExpVibratoIter(std::move(copies));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace Osmira4
