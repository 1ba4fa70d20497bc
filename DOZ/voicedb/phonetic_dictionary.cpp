/*
 * Keeps the phoneme records of a dictionary chunk and moves them through the chunk stream.
 * ReadBody reads the header and every record's fixed fields first, resizing the record list in
 * place. It then reads each record's model and envelopes, the codebook, the unit group and the
 * resonance templates. WriteBody emits the same parts in the same order, so the two must change
 * together. Lookups scan the records linearly by name, and the silence phoneme's name comes from
 * the unit group's "Silence" class. Template map nodes move between templates_ and spareTemplates_
 * so that repeated reads reuse their strings and vectors.
 */
#include "voicedb/phonetic_dictionary.h"

#include <algorithm>
#include <cstring>

#include "sms/envelope.h"
#include "voicedb/codebook.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

// Fixed width of a stored phoneme name, matching PhonemeRecord::name; a stored name filling all 18
// bytes keeps only 17 characters after the forced NUL.
constexpr std::size_t kNameBytes = 18;
// Fixed, zero-padded width of a template name in the stream; a read name ends at its first NUL or
// after 32 bytes.
constexpr std::size_t kTemplateNameBytes = 32;
// Smallest stored phoneme record: name, code, two envelope flags, voiced byte.
constexpr std::uint64_t kMinRecordBytes = kNameBytes + 4 + 4 + 4 + 1;

// Gives `slot` an envelope to read into: the one it holds (made unconfigured again) or a
// new typeless one.
void ProvideEnvelope(CEnvelope*& slot) {
  // Reuses the record's envelope object on a repeated read, so only records that newly gain an
  // envelope allocate one.
  if (slot == nullptr) slot = new CEnvelope();
  else slot->Configure(0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0);
}

// Nulls the slot so the destructor and WriteBody see no envelope afterwards.
void DropEnvelope(CEnvelope*& slot) {
  delete slot;
  slot = nullptr;
}

bool StartsWithSilIgnoringCase(const std::string& name) {
  if (name.size() < 3) return false;
  // ASCII-only lower-casing: 'S' (83) plus 32 gives 's' (115); all other bytes compare unchanged.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(name[0]) == 's' && lower(name[1]) == 'i' && lower(name[2]) == 'l';
}

}  // namespace

// A record owns its model and both envelopes; any of them may be null.
PhonemeRecord::~PhonemeRecord() {
  delete model;
  delete firstEnvelope;
  delete secondEnvelope;
}

CPhoneticDictionary::CPhoneticDictionary() : CChunk(MakeChunkId("PHDC")) {}

CPhoneticDictionary::~CPhoneticDictionary() {
  Clear();
  codebook_.reset();
  unitGroup_.reset();
}

void CPhoneticDictionary::Clear() {
  for (PhonemeRecord* record : records_) delete record;
  // Swapping with an empty vector also releases the capacity, which clear() would keep.
  std::vector<PhonemeRecord*>().swap(records_);
  phonemeCount_ = 0;
  flags_ &= ~kHasModels;
}

// Shrinks by deleting records from the end and grows by appending default records, so records
// below `count` keep their models and envelopes for ReadBody to reuse. With 5 records and count 3,
// records 4 and 3 are deleted; with count 7, two empty records are appended.
void CPhoneticDictionary::ResizeRecords(std::int32_t count) {
  while (static_cast<std::int32_t>(records_.size()) > count) {
    delete records_.back();
    records_.pop_back();
  }
  records_.reserve(static_cast<std::size_t>(count));
  while (static_cast<std::int32_t>(records_.size()) < count) records_.push_back(new PhonemeRecord());
  phonemeCount_ = count;
}

void CPhoneticDictionary::SetCodebook(CCodebook* codebook) { codebook_.reset(codebook); }

void CPhoneticDictionary::SetUnitGroup(CPhoneticUnitGroup* group) { unitGroup_.reset(group); }

// strncpy copies at most 17 bytes and the zero-initialised array supplies the NUL; duplicate names
// are not checked here.
PhonemeRecord* CPhoneticDictionary::AddPhoneme(const char* name, std::uint8_t voiced) {
  auto* record = new PhonemeRecord();
  if (name != nullptr) std::strncpy(record->name, name, kNameBytes - 1);
  record->voiced = voiced;
  records_.push_back(record);
  phonemeCount_ = static_cast<std::int32_t>(records_.size());
  return record;
}

// ---------------------------------------------------------------------------------------
// Lookups

std::int32_t CPhoneticDictionary::FindPhonemeExact(const char* name) const {
  if (name == nullptr) return -1;
  for (std::int32_t i = 0; i < phonemeCount_; ++i) {
    // Case-sensitive; with duplicate names the lowest index wins.
    if (std::strcmp(records_[static_cast<std::size_t>(i)]->name, name) == 0) return i;
  }
  return -1;
}

std::int32_t CPhoneticDictionary::FindPhonemeIndex(const char* name) const {
  // Worked cases: "a#2" has no exact match, is cut at '#' and finds "a"; "x*#y" gives the silence
  // phoneme's index; "#a" returns -1 because its '#' is at position 0.
  if (name == nullptr || phonemeCount_ <= 0) return -1;
  std::int32_t exact = FindPhonemeExact(name);
  if (exact >= 0) return exact;
  std::string text(name);
  if (text.empty()) return -1;
  if (text.find("*#") != std::string::npos) return FindPhonemeExact(GetSilencePhonemeName());
  std::size_t hash = text.find('#');
  if (hash == std::string::npos || hash == 0) return -1;
  text.resize(hash);
  return FindPhonemeExact(text.c_str());
}

PhonemeRecord* CPhoneticDictionary::GetPhonemeAtIndex(std::int32_t index) const {
  if (index < 0 || index >= phonemeCount_) return nullptr;
  return records_[static_cast<std::size_t>(index)];
}

PhonemeRecord* CPhoneticDictionary::GetPhoneme(const char* name) const {
  std::int32_t index = FindPhonemeIndex(name);
  if (index == 255) return nullptr;
  return GetPhonemeAtIndex(index);
}

PhonemeRecord* CPhoneticDictionary::GetPhonemeAt(std::uint8_t index) const {
  // Byte 255 means no phoneme, so a record at index 255 or above cannot be reached through a byte
  // index.
  if (index == kNoPhoneme) return nullptr;
  return GetPhonemeAtIndex(index);
}

const char* CPhoneticDictionary::GetSilencePhonemeName() const {
  if (unitGroup_ != nullptr) {
    std::int32_t c = unitGroup_->FindClass("Silence");
    if (c >= 0) {
      std::int32_t members = unitGroup_->GetMemberCount(c);
      if (members == 1) return unitGroup_->GetMemberName(c, 0);
      if (members > 1) {
        for (std::int32_t m = 0; m < members; ++m) {
          if (StartsWithSilIgnoringCase(unitGroup_->GetMemberName(c, m))) return unitGroup_->GetMemberName(c, m);
        }
        return unitGroup_->GetMemberName(c, 0);
      }
    }
  }
  return "Sil";
}

// -1 when the chosen silence name is not among the records.
std::int32_t CPhoneticDictionary::GetSilencePhonemeIndex() const { return FindPhonemeExact(GetSilencePhonemeName()); }

bool CPhoneticDictionary::IsSilencePhoneme(const char* name) const {
  if (name == nullptr) return false;
  // "Sil" and "SILENCE" count as silence even when the unit group names a different phoneme.
  if (std::strcmp(name, "Sil") == 0 || std::strcmp(name, "SILENCE") == 0) return true;
  return std::strcmp(name, GetSilencePhonemeName()) == 0;
}

std::int32_t CPhoneticDictionary::FindGroup(const char* name) const {
  return unitGroup_ ? unitGroup_->FindClass(name) : -1;
}

std::int32_t CPhoneticDictionary::IsPhonemeNameAt(std::uint8_t index, const char* name) const {
  const PhonemeRecord* record = GetPhonemeAt(index);
  return (record != nullptr && name != nullptr && std::strcmp(record->name, name) == 0) ? 1 : 0;
}

bool CPhoneticDictionary::IsValidPhonemeIndex(std::uint8_t index) const {
  // With 300 phonemes, byte 254 is the highest valid index.
  return index != kNoPhoneme && index < phonemeCount_;
}

// ---------------------------------------------------------------------------------------
// Stored body

std::uint32_t CPhoneticDictionary::ReadBody(CChunkStream& stream) {
  // Without a file the records are freed, but the codebook, unit group and templates stay.
  if (!stream.HasFile()) {
    Clear();
    return kChunkNoFile;
  }
  std::uint32_t flags = 0, count = 0;
  stream.Read32(flags);
  stream.Read32(count);
  // Each record takes at least kMinRecordBytes (18+4+4+4+1 = 31) bytes, so 1000 records need at
  // least 31000 remaining; Require rejects oversized counts before any allocation. The 0x7FFFFFFF
  // bound keeps the int32 cast below non-negative.
  if (stream.Failed() || count > 0x7FFFFFFFu || !stream.Require(count, kMinRecordBytes)) {
    stream.SetFailed();
    Clear();
    return kChunkBadData;
  }
  // Set before the parts below, which branch on its bits.
  flags_ = flags;
  ResizeRecords(static_cast<std::int32_t>(count));

  for (PhonemeRecord* record : records_) {
    stream.ReadBytes(record->name, kNameBytes);
    // The 18 stored bytes need not contain a NUL, so the last one is forced.
    record->name[kNameBytes - 1] = '\0';
    stream.Read32(record->code);
    std::uint32_t first = 0, second = 0;
    stream.Read32(first);
    stream.Read32(second);
    stream.ReadBytes(&record->voiced, 1);
    // A non-zero stored flag keeps or creates the envelope and zero frees it, so the model loop
    // reads exactly the envelope chunks the writer emitted.
    if (first) ProvideEnvelope(record->firstEnvelope);
    else DropEnvelope(record->firstEnvelope);
    if (second) ProvideEnvelope(record->secondEnvelope);
    else DropEnvelope(record->secondEnvelope);
  }
  if (stream.Failed()) return kChunkBadData;

  if (flags_ & kHasModels) {
    for (PhonemeRecord* record : records_) {
      // Records appended by ResizeRecords have no model yet; an empty CHMM is created for Read to
      // fill.
      if (record->model == nullptr) record->model = new CHMM(0, 0, nullptr);
      std::uint32_t status = record->model->Read(stream);
      // Per record the order is model, first envelope, second envelope, as in WriteBody; the first
      // non-Ok status ends the read.
      if (status == kChunkOk && record->firstEnvelope) status = record->firstEnvelope->Read(stream);
      if (status == kChunkOk && record->secondEnvelope) status = record->secondEnvelope->Read(stream);
      if (status != kChunkOk) return status;
    }
  } else {
    // Without bit 1, models left from a previous read are freed.
    for (PhonemeRecord* record : records_) {
      delete record->model;
      record->model = nullptr;
    }
  }

  if (flags_ & kHasCodebook) {
    if (!codebook_) codebook_ = std::make_unique<CCodebook>();
    std::uint32_t status = codebook_->Read(stream);
    if (status != kChunkOk) return status;
  } else {
    codebook_.reset();
  }

  // When bit 2 is clear, an existing unit group is kept unchanged.
  if (flags_ & kHasUnitGroup) {
    // The unit group uses this dictionary to resolve member names to phoneme indices.
    if (!unitGroup_) unitGroup_ = std::make_unique<CPhoneticUnitGroup>(this);
    std::uint32_t status = unitGroup_->Read(stream);
    if (status != kChunkOk) return status;
  }

  // Empty the template map, keeping its nodes for this read and the next.
  while (!templates_.empty()) spareTemplates_.insert(templates_.extract(templates_.begin()));
  // With the stream's variant flag set, no template section follows and the map stays empty.
  if (stream.variant) return kChunkOk;
  return ReadTemplates(stream);
}

std::uint32_t CPhoneticDictionary::ReadTemplates(CChunkStream& stream) {
  std::uint32_t count = 0;
  stream.Read32(count);
  // Each template takes at least 32 name bytes plus a u32 pair count (36 bytes), and each pair
  // takes two f64 values (16 bytes).
  if (stream.Failed() || !stream.Require(count, kTemplateNameBytes + 4)) return kChunkBadData;
  char name[kTemplateNameBytes + 1];
  for (std::uint32_t t = 0; t < count; ++t) {
    stream.ReadBytes(name, kTemplateNameBytes);
    name[kTemplateNameBytes] = '\0';
    std::uint32_t pairs = 0;
    stream.Read32(pairs);
    if (stream.Failed() || !stream.Require(pairs, 16)) return kChunkBadData;
    ResonanceTemplateMap::node_type node;
    // A node left by earlier reads is reused together with its string and vector capacity;
    // otherwise a node is made by emplacing a default entry in a temporary map and extracting it.
    if (!spareTemplates_.empty()) node = spareTemplates_.extract(spareTemplates_.begin());
    else {
      ResonanceTemplateMap fresh;
      fresh.emplace();
      node = fresh.extract(fresh.begin());
    }
    // A name "a" padded with 31 zero bytes becomes the key "a".
    node.key().assign(name, ::strnlen(name, kTemplateNameBytes));
    ResonanceTemplatePairs& list = node.mapped();
    list.resize(pairs);
    for (auto& pair : list) {
      stream.Read64(pair.first);
      stream.Read64(pair.second);
    }
    if (stream.Failed()) {
      // The node returns to the spares so that its storage survives the error path.
      spareTemplates_.insert(std::move(node));
      return kChunkBadData;
    }
    auto result = templates_.insert(std::move(node));
    if (!result.inserted) {
      // A repeated name: the later list replaces the earlier one.
      result.position->second.swap(result.node.mapped());
      // The rejected node now holds the earlier list's storage and is kept as a spare.
      spareTemplates_.insert(std::move(result.node));
    }
  }
  return kChunkOk;
}

std::uint32_t CPhoneticDictionary::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(flags_);
  // All fixed record fields come before any model, which is the layout ReadBody expects.
  stream.Write32(static_cast<std::uint32_t>(phonemeCount_));
  for (std::int32_t i = 0; i < phonemeCount_; ++i) {
    const PhonemeRecord* record = records_[static_cast<std::size_t>(i)];
    stream.WriteBytes(record->name, kNameBytes);
    stream.Write32(record->code);
    // Only presence flags go here; the envelope chunks follow their record's model below.
    stream.Write32(record->firstEnvelope ? 1u : 0u);
    stream.Write32(record->secondEnvelope ? 1u : 0u);
    stream.WriteBytes(&record->voiced, 1);
  }
  if (flags_ & kHasModels) {
    for (std::int32_t i = 0; i < phonemeCount_; ++i) {
      PhonemeRecord* record = records_[static_cast<std::size_t>(i)];
      // A record without a model gets an empty one, so with bit 1 set every record has a model
      // chunk for ReadBody to read.
      if (record->model == nullptr) record->model = new CHMM(0, 0, nullptr);
      std::uint32_t status = record->model->Write(stream);
      if (status == kChunkOk && record->firstEnvelope) status = record->firstEnvelope->Write(stream);
      if (status == kChunkOk && record->secondEnvelope) status = record->secondEnvelope->Write(stream);
      if (status != kChunkOk) return status;
    }
  }
  if (flags_ & kHasCodebook) {
    // Likewise, an empty codebook is written when bit 0 is set and none exists.
    if (!codebook_) codebook_ = std::make_unique<CCodebook>();
    std::uint32_t status = codebook_->Write(stream);
    if (status != kChunkOk) return status;
  }
  if (flags_ & kHasUnitGroup) {
    if (!unitGroup_) unitGroup_ = std::make_unique<CPhoneticUnitGroup>(this);
    // The id "PHG2" makes CPhoneticUnitGroup::ReadBody expect the per-class flags that its
    // WriteBody always writes.
    unitGroup_->SetId(MakeChunkId("PHG2"));
    std::uint32_t status = unitGroup_->Write(stream);
    if (status != kChunkOk) return status;
  }
  stream.Write32(static_cast<std::uint32_t>(templates_.size()));
  for (const auto& [name, pairs] : templates_) {
    char bytes[kTemplateNameBytes] = {};
    // Names longer than 32 bytes are cut; the initialised array zero-pads shorter ones.
    std::memcpy(bytes, name.data(), std::min(name.size(), kTemplateNameBytes));
    stream.WriteBytes(bytes, kTemplateNameBytes);
    stream.Write32(static_cast<std::uint32_t>(pairs.size()));
    for (const auto& pair : pairs) {
      stream.Write64(pair.first);
      stream.Write64(pair.second);
    }
  }
  // Failures of the plain writes are checked only here, once.
  return stream.Failed() ? kChunkBadData : kChunkOk;
}
