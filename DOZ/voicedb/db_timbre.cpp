/*
 * Implements three chunk levels: the timbre holds models, each model holds three axis arrays named
 * pitch, dynamics and opening, and each axis array holds frames that wrap an SMS frame. A frame's
 * key on an axis is read from the wrapped frame; SortAxis orders an axis by those keys, and
 * FindFramesBracketing expects that ascending order when it picks the frame, or pair of frames
 * with a weight, around a value. The timbre keeps a table from phoneme index to child position,
 * which is rebuilt after each add, remove and read and when the parent is set, because the
 * dictionary is reached through the parent singer. Deleting a frame only marks it and flags its
 * array as changed.
 */
#include "voicedb/db_timbre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sms/sms_frame.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

const std::uint32_t kIdArr = MakeChunkId("ARR ");
// Analysis-block words of the axis keys.
constexpr std::int32_t kOpeningWord = 536 / 4;
constexpr std::int32_t kDynamicsWord = 540 / 4;

}  // namespace

// Axis numbers 0, 1 and 2 as taken by the MarkFrameDeleted overloads; any other number gives null,
// which those overloads treat as nothing to do.
const char* TimbreAxisName(std::int32_t axis) {
  static const char* const kNames[] = {"pitch", "dynamics", "opening"};
  return (axis >= 0 && axis <= 2) ? kNames[axis] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Frame

CDBTimbreFrame::CDBTimbreFrame(CSMSFrame* frame) : CChunkArray(MakeChunkId("TMF "), 1, 0, 4), frame_(frame) {
  // Frames use storage kind 0 with the lazy flag set, while models and their axis arrays use
  // storage kind 1; every frame is named "timbre" until AddFrame renames it.
  storageKind_ = 0;
  lazy_ = 1;
  SetName("timbre");
}

CDBTimbreFrame::~CDBTimbreFrame() = default;

std::uint32_t CDBTimbreFrame::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(value1);
  stream.Write32(value2);
  // A missing frame is replaced by an empty one, so the body always has a frame after the two
  // words, which is the layout ReadBody reads.
  if (!frame_) frame_ = std::make_unique<CSMSFrame>();
  std::uint32_t status = frame_->Write(stream);
  return status != kChunkOk ? status : StreamStatus(stream);
}

std::uint32_t CDBTimbreFrame::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read32(value1);
  stream.Read32(value2);
  // When the two words fail to read, kChunkBadData is returned and the frame is not read.
  if (stream.Failed()) return kChunkBadData;
  if (!frame_) frame_ = std::make_unique<CSMSFrame>();
  std::uint32_t status = frame_->Read(stream);
  return status != kChunkOk ? status : StreamStatus(stream);
}

float CDBTimbreFrame::GetAxisKey(const char* axis) const {
  if (!frame_ || axis == nullptr) return 0.0f;
  if (std::strcmp(axis, "pitch") == 0) return frame_->pitch;
  if (std::strcmp(axis, "dynamics") == 0) return frame_->AnalysisValue(kDynamicsWord);
  if (std::strcmp(axis, "opening") == 0) return frame_->AnalysisValue(kOpeningWord);
  return 0.0f;
}

// ---------------------------------------------------------------------------------------
// Model

CDBTimbreModel::CDBTimbreModel(std::int32_t phoneme) : CChunkArray(MakeChunkId("TMM "), 1, 0, 4), phonemeIndex(phoneme) {
  storageKind_ = 1;
  // Every model starts with the three axis arrays so that GetAxis can find them by name; an array
  // that the base refuses is deleted.
  for (const char* axis : {"pitch", "dynamics", "opening"}) {
    auto* array = new CChunkArray(kIdArr, 1, 0, 4);
    array->SetStorageKind(1);
    array->SetName(axis);
    if (CChunkArray::AddChild(array) < 0) delete array;
  }
}

CDBTimbreModel::~CDBTimbreModel() = default;

std::uint32_t CDBTimbreModel::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(phonemeIndex);
  return StreamStatus(stream);
}

std::uint32_t CDBTimbreModel::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read32(phonemeIndex);
  return StreamStatus(stream);
}

CChunkArray* CDBTimbreModel::GetAxis(const char* axis) const {
  return axis == nullptr ? nullptr : dynamic_cast<CChunkArray*>(FindChild(axis));
}

CDBTimbreFrame* CDBTimbreModel::GetFrame(const char* axis, std::int32_t i) const {
  CChunkArray* array = GetAxis(axis);
  return array ? dynamic_cast<CDBTimbreFrame*>(array->GetChild(i)) : nullptr;
}

std::int32_t CDBTimbreModel::GetFrameCount(const char* axis) const {
  CChunkArray* array = GetAxis(axis);
  return array ? array->GetChildCount() : 0;
}

std::uint32_t CDBTimbreModel::GetFrameKey(const char* axis, std::int32_t i, float* key) const {
  CChunkArray* array = GetAxis(axis);
  if (array == nullptr) return 1;
  CDBTimbreFrame* frame = GetFrame(axis, i);
  if (frame == nullptr) return 2;
  if (key != nullptr) *key = frame->GetAxisKey(axis);
  return 0;
}

std::uint32_t CDBTimbreModel::GetAxisRange(const char* axis, float* first, float* last) const {
  // A failed first lookup is returned before the last key is read.
  std::uint32_t status = GetFrameKey(axis, 0, first);
  if (status != 0) return status;
  return GetFrameKey(axis, GetFrameCount(axis) - 1, last);
}

void CDBTimbreModel::FindFramesBracketing(const char* axis, float v, CDBTimbreFrame** a, CDBTimbreFrame** b,
                                          float* w) const {
  if (a != nullptr) *a = nullptr;
  if (b != nullptr) *b = nullptr;
  if (w != nullptr) *w = 0.0f;
  const std::int32_t n = GetFrameCount(axis);
  if (n < 1) return;
  auto keyOf = [&](std::int32_t i) {
    float key = 0.0f;
    GetFrameKey(axis, i, &key);
    return static_cast<double>(key);
  };
  std::int32_t i = 0;
  while (i + 1 < n && static_cast<double>(v) > keyOf(i) + 1e-8) ++i;
  std::int32_t lower = i > 0 ? i - 1 : 0;
  std::int32_t upper = i;
  std::int32_t chosen = lower;
  double weight = 0.0;
  // With keys 100, 200 and 300: v 250 stops at i 2 with lower 1 and weight 0.5, so a is frame 1, b
  // is frame 2 and w is 0.5; v 300 gives weight 1 and v 400 gives weight 2, and each then switches
  // to frame 2 alone; v 50 stops at i 0 with lower equal to upper, giving frame 0 and weight 0.
  if (keyOf(upper) > keyOf(lower)) {
    weight = (v - keyOf(lower)) / (keyOf(upper) - keyOf(lower));
    if (weight >= 0.99999999) {
      weight = 0.0;
      chosen = upper;
    }
  }
  if (a != nullptr) *a = GetFrame(axis, chosen);
  // b is set only when the lower frame was chosen with a positive weight, which needs lower below
  // upper, so chosen + 1 is always upper.
  if (b != nullptr && weight > 0.0) *b = GetFrame(axis, chosen + 1);
  if (w != nullptr) *w = static_cast<float>(weight);
}

void CDBTimbreModel::SortAxis(const char* axis) {
  // Names other than the three axes are ignored, even when an array of that name exists.
  if (axis == nullptr ||
      (std::strcmp(axis, "pitch") != 0 && std::strcmp(axis, "dynamics") != 0 && std::strcmp(axis, "opening") != 0)) {
    return;
  }
  CChunkArray* array = GetAxis(axis);
  if (array == nullptr) return;
  const std::int32_t n = array->GetChildCount();
  std::vector<CChunk*> order(array->GetChildren(), array->GetChildren() + n);
  auto keyOf = [&](CChunk* c) {
    auto* f = dynamic_cast<CDBTimbreFrame*>(c);
    return f ? f->GetAxisKey(axis) : 0.0f;
  };
  // Children that are not frames sort with key 0; stable_sort keeps frames with equal keys in
  // their earlier order.
  std::stable_sort(order.begin(), order.end(), [&](CChunk* x, CChunk* y) { return keyOf(x) < keyOf(y); });
  for (std::int32_t i = 0; i < n; ++i) const_cast<CChunk**>(array->GetChildren())[i] = order[static_cast<std::size_t>(i)];
}

std::uint32_t CDBTimbreModel::AddFrame(const char* axis, CDBTimbreFrame* frame) {
  if (axis == nullptr) return 1;
  // An empty axis name returns success without adding the frame.
  if (axis[0] == '\0') return 0;
  if (frame == nullptr) return 1;
  CChunkArray* array = GetAxis(axis);
  if (array == nullptr) {
    // When a child of this name exists but is not an array, the add fails instead of replacing it.
    if (FindChild(axis) != nullptr) return 1;
    array = new CChunkArray(kIdArr, 1, 0, 4);
    array->SetStorageKind(1);
    array->SetName(axis);
    if (CChunkArray::AddChild(array) < 0) {
      delete array;
      return 1;
    }
  }
  std::vector<long> taken;
  for (std::int32_t i = 0; i < array->GetChildCount(); ++i) {
    // strtol reads a name without leading digits as 0.
    taken.push_back(std::strtol(array->GetChild(i)->GetName(), nullptr, 10));
  }
  long n = 0;
  while (std::find(taken.begin(), taken.end(), n) != taken.end()) ++n;
  frame->SetName(std::to_string(n).c_str());
  return array->AddChild(frame) < 0 ? 1 : 0;
}

std::uint32_t CDBTimbreModel::MarkFrameDeleted(std::int32_t axis, std::int32_t i) {
  const char* name = TimbreAxisName(axis);
  // An axis number outside 0..2 does nothing and returns 0; a missing array or an index out of
  // range returns 1.
  if (name == nullptr) return 0;
  CChunkArray* array = GetAxis(name);
  if (array == nullptr || i < 0 || i >= array->GetChildCount()) return 1;
  // The frame stays at its position and keeps its index; only its mark and the array's changed
  // flag change.
  array->GetChild(i)->MarkDeleted();
  array->SetChanged(1);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Timbre

CDBTimbre::CDBTimbre() : CDBData(MakeChunkId("TDB ")) { std::fill(table_, table_ + kTimbreTableSize, -1); }

CDBTimbre::~CDBTimbre() = default;

std::uint32_t CDBTimbre::WriteBody(CChunkStream& stream) { return stream.HasFile() ? kChunkOk : kChunkNoFile; }

std::uint32_t CDBTimbre::ReadBody(CChunkStream& stream) { return stream.HasFile() ? kChunkOk : kChunkNoFile; }

CPhoneticDictionary* CDBTimbre::Dictionary() const {
  // Only a parent that is a singer supplies a dictionary; with no parent, or with another kind of
  // parent, lookups through the dictionary find nothing.
  auto* singer = dynamic_cast<CDBSinger*>(parent_);
  return singer ? singer->GetDictionary() : nullptr;
}

std::int32_t CDBTimbre::AddChild(CChunk* child) {
  // Each change to the children is followed by RebuildIndex, so the table's positions follow the
  // new order.
  std::int32_t index = CChunkArray::AddChild(child);
  RebuildIndex();
  return index;
}

std::uint32_t CDBTimbre::RemoveChild(std::int32_t index) {
  std::uint32_t status = CChunkArray::RemoveChild(index);
  RebuildIndex();
  return status;
}

std::uint32_t CDBTimbre::OnRead(CChunkStream&) {
  auto phonemeOf = [](CChunk* c) {
    auto* model = dynamic_cast<CDBTimbreModel*>(c);
    // Children that are not models sort after every model; equal phoneme indices keep their read
    // order.
    return model ? model->phonemeIndex : INT32_MAX;
  };
  std::stable_sort(children_, children_ + count_, [&](CChunk* a, CChunk* b) { return phonemeOf(a) < phonemeOf(b); });
  RebuildIndex();
  return kChunkOk;
}

void CDBTimbre::SetParentChunk(CChunk* parent) {
  CChunk::SetParentChunk(parent);
  CPhoneticDictionary* dictionary = Dictionary();
  if (dictionary != nullptr) {
    // Phonemes with code 0 get consecutive numbers and all others get -1, so codes 0, 5, 0 give
    // entries 0, -1, 1; this stays in the table only when there are no children, because
    // RebuildIndex otherwise replaces it.
    std::int32_t next = 0;
    const std::int32_t n = std::min(dictionary->GetPhonemeCount(), kTimbreTableSize);
    for (std::int32_t i = 0; i < n; ++i) {
      const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(i);
      table_[i] = (record != nullptr && record->code == 0) ? next++ : -1;
    }
  }
  RebuildIndex();
}

void CDBTimbre::RebuildIndex() {
  // With no children the table keeps what the constructor or SetParentChunk wrote.
  if (count_ < 1) return;
  std::fill(table_, table_ + kTimbreTableSize, -1);
  CPhoneticDictionary* dictionary = Dictionary();
  if (dictionary == nullptr) return;
  const std::int32_t n = std::min(dictionary->GetPhonemeCount(), kTimbreTableSize);
  // Every phoneme up to kTimbreTableSize, of any code, maps to the first child with the same name;
  // a phoneme with no such child stays -1.
  for (std::int32_t i = 0; i < n; ++i) {
    const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(i);
    if (record == nullptr) continue;
    for (std::int32_t c = 0; c < count_; ++c) {
      if (std::strcmp(children_[c]->GetName(), record->name) == 0) {
        table_[i] = c;
        break;
      }
    }
  }
}

void CDBTimbre::EnsureTimbreModels() {
  CPhoneticDictionary* dictionary = Dictionary();
  if (dictionary == nullptr || dictionary->GetPhonemeCount() < 1) return;
  const std::int32_t n = std::min(dictionary->GetPhonemeCount(), kTimbreTableSize);
  for (std::int32_t i = 0; i < n; ++i) {
    // Phonemes with a code other than 0 end as -1; entries at or past the phoneme count are left
    // as they were.
    table_[i] = -1;
    const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(i);
    if (record == nullptr || record->code != 0) continue;
    CChunk* existing = FindChild(record->name);
    if (existing == nullptr) {
      auto* model = new CDBTimbreModel(i);
      model->SetName(record->name);
      // The base AddChild is called directly so that RebuildIndex, which this class's AddChild
      // runs, does not run once per model; the table entry is set from the child's position
      // instead.
      if (CChunkArray::AddChild(model) < 0) {
        delete model;
        continue;
      }
      existing = model;
    }
    table_[i] = IndexOfChild(existing);
  }
}

CDBTimbreModel* CDBTimbre::GetModel(std::int32_t i) const { return dynamic_cast<CDBTimbreModel*>(GetChild(i)); }

std::int32_t CDBTimbre::GetTableEntry(std::int32_t phonemeIndex) const {
  return (phonemeIndex >= 0 && phonemeIndex < kTimbreTableSize) ? table_[phonemeIndex] : -1;
}

CDBTimbreModel* CDBTimbre::GetModelOfPhoneme(std::int32_t phonemeIndex) const {
  return GetModel(GetTableEntry(phonemeIndex));
}

std::uint32_t CDBTimbre::MarkFrameDeleted(CDBTimbreModel* model, std::int32_t axis, std::int32_t i) {
  if (model == nullptr) return 1;
  return model->MarkFrameDeleted(axis, i);
}

std::uint32_t CDBTimbre::MarkFrameDeleted(CDBTimbreModel* model, const char* axis, std::int32_t i) {
  if (model == nullptr || axis == nullptr) return 1;
  // An axis name that matches none of the three does nothing and returns 0, as the number
  // overloads do for an axis outside 0..2.
  for (std::int32_t k = 0; k <= 2; ++k) {
    if (std::strcmp(axis, TimbreAxisName(k)) == 0) return model->MarkFrameDeleted(k, i);
  }
  return 0;
}

std::uint32_t CDBTimbre::MarkFrameDeleted(std::int32_t childIndex, std::int32_t axis, std::int32_t i) {
  if (childIndex < 0 || childIndex >= count_) return 1;
  return MarkFrameDeleted(GetModel(childIndex), axis, i);
}

std::uint32_t CDBTimbre::MarkFrameDeleted(std::int32_t childIndex, const char* axis, std::int32_t i) {
  if (childIndex < 0 || childIndex >= count_) return 1;
  return MarkFrameDeleted(GetModel(childIndex), axis, i);
}

std::uint32_t CDBTimbre::MarkFrameDeletedOfPhoneme(std::int32_t phonemeIndex, const char* axis, std::int32_t i) {
  CDBTimbreModel* model = GetModelOfPhoneme(phonemeIndex);
  // A phoneme whose table entry finds no model returns 1.
  if (model == nullptr) return 1;
  return MarkFrameDeleted(model, axis, i);
}
