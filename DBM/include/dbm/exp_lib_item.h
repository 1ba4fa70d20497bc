// The expression library items: CExpLib, CExpVibrato, CExpVibratoBPList, CExpVibratoBP.
//
// Ownership: the CExpLib belongs to the voice database; it owns its presets, which own
// their curves, which own their points. CreateVibratoIterator hands out deep copies that
// the iterator owns.
// Thread safety: immutable once made; any thread may read them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dbm/item_iterator.h"
#include "dbm/records.h"
#include "osmira/dbm_iterators.h"
#include "osmira/exp_lib.h"
#include "platform/wide.h"

namespace Osmira4 {

class CExpVibratoBP final : public IExpVibratoBP {
 public:
  explicit CExpVibratoBP(const ExpVibratoPoint& point) : x_(point.x), y_(point.y) {}
  double GetX() override { return x_; }
  std::int32_t GetY() override { return y_; }

 private:
  double x_;
  std::int32_t y_;
};

class CExpVibratoBPList final : public IExpVibratoBPList {
 public:
  explicit CExpVibratoBPList(const std::vector<ExpVibratoPoint>& points);
  CExpVibratoBPList(const CExpVibratoBPList& other);
  CExpVibratoBPList& operator=(const CExpVibratoBPList&) = delete;
  ~CExpVibratoBPList() = default;

  std::int32_t GetCount() override { return static_cast<std::int32_t>(points_.size()); }
  IExpVibratoBP* GetBP(std::uint32_t index) override {
    return index < points_.size() ? points_[index].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<CExpVibratoBP>> points_;
};

class CExpVibrato final : public IExpVibrato {
 public:
  explicit CExpVibrato(const ExpVibratoRecord& record);  // one curve per kind with points
  CExpVibrato(const CExpVibrato& other);                  // deep copy
  CExpVibrato& operator=(const CExpVibrato&) = delete;
  ~CExpVibrato() = default;

  std::uint32_t GetID() override { return id_; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetFileName() override { return fileName_.c_str(); }
  IExpVibratoBPList* GetBPList(std::int32_t kind) override;

 private:
  std::uint32_t id_;
  platform::wstring name_;
  platform::wstring fileName_;
  std::map<std::int32_t, std::unique_ptr<CExpVibratoBPList>> bpLists_;
};

using CExpVibratoIter = CItemIterator<IExpVibratoIter, CExpVibrato, IExpVibrato>;

class CExpLib final : public IExpLib {
 public:
  explicit CExpLib(const ExpLibRecord& record);
  CExpLib(const CExpLib&) = delete;
  CExpLib& operator=(const CExpLib&) = delete;
  ~CExpLib() = default;

  const platform::wchar* GetName() override { return name_.c_str(); }
  // The library's database (.ddb) path.
  const platform::wchar* GetPath() override { return path_.c_str(); }
  // A new iterator over deep copies of the presets; null when memory runs out.
  IExpVibratoIter* CreateVibratoIterator() override;

 private:
  platform::wstring name_;
  platform::wstring path_;
  std::vector<std::unique_ptr<CExpVibrato>> presets_;
};

}  // namespace Osmira4
