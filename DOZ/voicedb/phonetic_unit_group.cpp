/*
 * Keeps named phoneme classes, each a list of member names with phoneme ids, for the dictionary
 * that owns it. The dictionary pointer given at construction resolves member names to indices and
 * supplies the state counts of their models. classes_ may hold more slots than classCount_: Clear
 * frees them, but ReadBody only resets the count. NextClassSlot then reuses a slot's storage,
 * including its member vectors and envelope object. The chunk id decides the read layout, where
 * "PHG2" adds per-class flags and an optional envelope.
 */
#include "voicedb/phonetic_unit_group.h"

#include <cstring>

#include "sms/envelope.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"

// With the id "PHG ", ReadBody expects classes without flags; the dictionary sets "PHG2" before
// writing.
CPhoneticUnitGroup::CPhoneticUnitGroup(CPhoneticDictionary* owner) : CChunk(MakeChunkId("PHG ")), dictionary_(owner) {}

CPhoneticUnitGroup::~CPhoneticUnitGroup() { Clear(); }

std::int32_t CPhoneticUnitGroup::Clear() {
  // Frees all slot storage, unlike ReadBody, which only resets classCount_.
  std::vector<PhonemeClass>().swap(classes_);
  classCount_ = 0;
  return 0;
}

// Reuses the slot past the last active class when one exists, else appends one. Its member vectors
// and envelope stay allocated, while memberCount 0 and classFlags 0 hide them, so GetClassEnvelope
// returns null for a reused slot.
CPhoneticUnitGroup::PhonemeClass& CPhoneticUnitGroup::NextClassSlot() {
  if (static_cast<std::size_t>(classCount_) >= classes_.size()) classes_.emplace_back();
  PhonemeClass& c = classes_[static_cast<std::size_t>(classCount_)];
  ++classCount_;
  c.memberCount = 0;
  c.modelStateTotal = 0;
  c.name.clear();
  c.hasName = false;
  c.classFlags = 0;
  return c;
}

std::int32_t CPhoneticUnitGroup::AddGroup(const char* name) {
  PhonemeClass& c = NextClassSlot();
  if (name != nullptr) {
    c.name = name;
    c.hasName = true;
  }
  return 0;
}

// Reuses name and id slots beyond memberCount. An absent name is looked up as nullptr and gets id
// -1, stored as 0xFFFFFFFF. A found member whose record has a model adds its state count to
// modelStateTotal, so ids and totals depend on the records present when the member is added.
void CPhoneticUnitGroup::AddMemberName(std::int32_t classIndex, const std::string& name, bool present) {
  PhonemeClass& c = classes_[static_cast<std::size_t>(classIndex)];
  std::size_t m = static_cast<std::size_t>(c.memberCount);
  if (m >= c.memberNames.size()) {
    c.memberNames.emplace_back();
    c.memberIds.push_back(0);
  }
  c.memberNames[m] = name;  // reuses the slot's capacity
  const char* text = present ? c.memberNames[m].c_str() : nullptr;
  std::int32_t id = FindPhonemeId(text);
  c.memberIds[m] = static_cast<std::uint32_t>(id);
  ++c.memberCount;
  if (id >= 0 && dictionary_ != nullptr) {
    const PhonemeRecord* record = dictionary_->GetPhonemeAtIndex(id);
    if (record != nullptr && record->model != nullptr) c.modelStateTotal += record->model->GetStateCount();
  }
}

std::int32_t CPhoneticUnitGroup::AddMember(std::int32_t classIndex, const char* name) {
  // An out-of-range class is ignored and returns 0, as success does.
  if (classIndex < 0 || classIndex >= classCount_) return 0;
  AddMemberName(classIndex, name ? std::string(name) : std::string(), name != nullptr);
  return 0;
}

std::int32_t CPhoneticUnitGroup::FindPhonemeId(const char* name) const {
  if (dictionary_ == nullptr) return -1;
  return dictionary_->FindPhonemeExact(name);
}

const CPhoneticUnitGroup::PhonemeClass* CPhoneticUnitGroup::FindClassByName(const char* className) const {
  if (className == nullptr) return nullptr;
  for (std::int32_t i = 0; i < classCount_; ++i) {
    const PhonemeClass& c = classes_[static_cast<std::size_t>(i)];
    if (c.hasName && c.name == className) return &c;
  }
  return nullptr;
}

std::int32_t CPhoneticUnitGroup::FindClass(const char* className) const {
  const PhonemeClass* c = FindClassByName(className);
  // The pointer difference gives the class index.
  return c ? static_cast<std::int32_t>(c - classes_.data()) : -1;
}

// Exact, case-sensitive names, over the active members only.
bool CPhoneticUnitGroup::HasMember(const PhonemeClass& c, const char* phonemeName) {
  if (phonemeName == nullptr) return false;
  for (std::int32_t m = 0; m < c.memberCount; ++m) {
    if (c.memberNames[static_cast<std::size_t>(m)] == phonemeName) return true;
  }
  return false;
}

bool CPhoneticUnitGroup::HasId(const PhonemeClass& c, std::uint32_t id) {
  for (std::int32_t m = 0; m < c.memberCount; ++m) {
    if (c.memberIds[static_cast<std::size_t>(m)] == id) return true;
  }
  return false;
}

std::int32_t CPhoneticUnitGroup::IsPhonemeInGroup(const char* phonemeName, const char* className) const {
  const PhonemeClass* c = FindClassByName(className);
  return (c != nullptr && HasMember(*c, phonemeName)) ? 1 : 0;
}

std::int32_t CPhoneticUnitGroup::IsIdInGroup(std::uint32_t id, const char* className) const {
  const PhonemeClass* c = FindClassByName(className);
  return (c != nullptr && HasId(*c, id)) ? 1 : 0;
}

std::int32_t CPhoneticUnitGroup::IsPhonemeInGroupAt(const char* phonemeName, std::int32_t classIndex) const {
  if (classIndex < 0 || classIndex >= classCount_) return 0;
  return HasMember(classes_[static_cast<std::size_t>(classIndex)], phonemeName) ? 1 : 0;
}

std::int32_t CPhoneticUnitGroup::IsIdInGroupAt(std::uint32_t id, std::int32_t classIndex) const {
  if (classIndex < 0 || classIndex >= classCount_) return 0;
  return HasId(classes_[static_cast<std::size_t>(classIndex)], id) ? 1 : 0;
}

const char* CPhoneticUnitGroup::GetClassName(std::int32_t i) const {
  const PhonemeClass& c = classes_[static_cast<std::size_t>(i)];
  return c.hasName ? c.name.c_str() : nullptr;
}

void CPhoneticUnitGroup::SetClassEnvelope(std::int32_t i, CEnvelope* envelope) {
  // Takes ownership in every case: out of range, the envelope is deleted. Bit 0 mirrors whether an
  // envelope is set.
  if (i < 0 || i >= classCount_) {
    delete envelope;
    return;
  }
  PhonemeClass& c = classes_[static_cast<std::size_t>(i)];
  c.envelope.reset(envelope);
  if (envelope != nullptr) c.classFlags |= 1u;
  else c.classFlags &= ~1u;
}

CEnvelope* CPhoneticUnitGroup::GetClassEnvelope(std::int32_t i) const {
  const PhonemeClass& c = classes_[static_cast<std::size_t>(i)];
  // Bit 0 decides, so an envelope object kept in a reused slot stays hidden.
  return (c.classFlags & 1u) ? c.envelope.get() : nullptr;
}

std::uint32_t CPhoneticUnitGroup::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  classCount_ = 0;  // the classes' storage is reused
  const bool withFlags = id_ == MakeChunkId("PHG2");
  std::uint32_t classes = 0;
  stream.Read32(classes);
  // Each class takes at least 12 bytes in "PHG2" and 8 otherwise, and each member at least 8, so
  // counts beyond the remaining bytes are rejected before looping.
  if (stream.Failed() || !stream.Require(classes, withFlags ? 12 : 8)) return kChunkBadData;
  std::string& text = scratch_;
  for (std::uint32_t g = 0; g < classes; ++g) {
    bool present = false;
    text.clear();
    stream.ReadString(text, &present);
    if (stream.Failed()) return kChunkBadData;
    PhonemeClass& c = NextClassSlot();
    if (present) {
      c.name = text;
      c.hasName = true;
    }
    const std::int32_t classIndex = classCount_ - 1;
    std::uint32_t members = 0;
    stream.Read32(members);
    if (stream.Failed() || !stream.Require(members, 8)) return kChunkBadData;
    for (std::uint32_t m = 0; m < members; ++m) {
      std::uint32_t storedId = 0;
      stream.Read32(storedId);
      text.clear();
      stream.ReadString(text, &present);
      if (stream.Failed()) return kChunkBadData;
      // Members are always added as present. The looked-up id is then overwritten with the stored
      // id, while the state total keeps the lookup's result.
      AddMemberName(classIndex, text, true);
      PhonemeClass& cls = classes_[static_cast<std::size_t>(classIndex)];
      cls.memberIds[static_cast<std::size_t>(cls.memberCount - 1)] = storedId;
    }
    if (withFlags) {
      PhonemeClass& cls = classes_[static_cast<std::size_t>(classIndex)];
      // Bit 0 means an envelope chunk follows; the slot's existing envelope object is reused when
      // present.
      stream.Read32(cls.classFlags);
      if (stream.Failed()) return kChunkBadData;
      if (cls.classFlags & 1u) {
        if (!cls.envelope) cls.envelope = std::make_unique<CEnvelope>();
        std::uint32_t status = cls.envelope->Read(stream);
        if (status != kChunkOk) return status;
      }
    }
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

// Writes the flagged "PHG2" layout for every class whatever this chunk's id, so it reads back only
// under that id.
std::uint32_t CPhoneticUnitGroup::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(static_cast<std::uint32_t>(classCount_));
  for (std::int32_t g = 0; g < classCount_; ++g) {
    const PhonemeClass& c = classes_[static_cast<std::size_t>(g)];
    stream.WriteString(c.name);
    stream.Write32(static_cast<std::uint32_t>(c.memberCount));
    for (std::int32_t m = 0; m < c.memberCount; ++m) {
      stream.Write32(c.memberIds[static_cast<std::size_t>(m)]);
      stream.WriteString(c.memberNames[static_cast<std::size_t>(m)]);
    }
    std::uint32_t flags = c.classFlags;
    // Bit 0 is written only when an envelope object exists, so the reader never expects a chunk
    // that is absent.
    if ((flags & 1u) && !c.envelope) flags &= ~1u;
    stream.Write32(flags);
    if (flags & 1u) {
      std::uint32_t status = c.envelope->Write(stream);
      if (status != kChunkOk) return status;
    }
  }
  return kChunkOk;
}
