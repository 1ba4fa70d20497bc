// CPhoneticUnitGroup "PHG " / "PHG2": the phoneme classes of a singer ("Vowels",
// "Nasals", "Silence", ...): named lists of members, each known by name and by its index
// in the owning phonetic dictionary.
//
// Body (u32 little-endian): class count; per class its name (u32 length, bytes), member
// count, per member u32 id and its name (u32 length, bytes); "PHG2" then adds per class a
// u32 flags word whose bit 0 announces a whole "ENV " chunk (the class envelope).
// Reading checks counts against the bytes that remain and reuses the group's storage.
//
// Ownership: the group owns its names and envelopes; the dictionary owns the group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voicedb/chunk.h"

class CEnvelope;
class CPhoneticDictionary;

class CPhoneticUnitGroup : public CChunk {
 public:
  explicit CPhoneticUnitGroup(CPhoneticDictionary* owner);
  ~CPhoneticUnitGroup() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  // Appends a class (a null name leaves it without a name). Returns 0.
  std::int32_t AddGroup(const char* name);
  // Appends a member to a valid class with the id FindPhonemeId(name); adds the state
  // count of the phoneme's model to the class total. Returns 0.
  std::int32_t AddMember(std::int32_t classIndex, const char* name);
  // Index of the phoneme with exactly that name in the owning dictionary, or -1.
  std::int32_t FindPhonemeId(const char* name) const;
  // Frees every class. Returns 0.
  std::int32_t Clear();

  std::int32_t IsPhonemeInGroup(const char* phonemeName, const char* className) const;
  std::int32_t IsIdInGroup(std::uint32_t id, const char* className) const;
  std::int32_t IsPhonemeInGroupAt(const char* phonemeName, std::int32_t classIndex) const;
  std::int32_t IsIdInGroupAt(std::uint32_t id, std::int32_t classIndex) const;
  // Index of the first class with exactly that name, or -1.
  std::int32_t FindClass(const char* className) const;

  std::int32_t GetClassCount() const { return classCount_; }
  const char* GetClassName(std::int32_t i) const;  // null for a class without a name
  std::int32_t GetMemberCount(std::int32_t i) const { return classes_[static_cast<std::size_t>(i)].memberCount; }
  const char* GetMemberName(std::int32_t i, std::int32_t m) const {
    return classes_[static_cast<std::size_t>(i)].memberNames[static_cast<std::size_t>(m)].c_str();
  }
  std::uint32_t GetMemberId(std::int32_t i, std::int32_t m) const {
    return classes_[static_cast<std::size_t>(i)].memberIds[static_cast<std::size_t>(m)];
  }
  std::int32_t GetModelStateTotal(std::int32_t i) const { return classes_[static_cast<std::size_t>(i)].modelStateTotal; }
  std::uint32_t GetClassFlags(std::int32_t i) const { return classes_[static_cast<std::size_t>(i)].classFlags; }
  // Gives the class an envelope (taking ownership; null removes it) and sets flag bit 0.
  void SetClassEnvelope(std::int32_t i, CEnvelope* envelope);
  CEnvelope* GetClassEnvelope(std::int32_t i) const;
  CPhoneticDictionary* GetDictionary() const { return dictionary_; }

 private:
  struct PhonemeClass {
    std::int32_t memberCount = 0;
    std::int32_t modelStateTotal = 0;
    std::vector<std::uint32_t> memberIds;   // at least memberCount entries
    std::vector<std::string> memberNames;   // at least memberCount entries (reused)
    std::string name;
    bool hasName = false;
    std::uint32_t classFlags = 0;
    std::unique_ptr<CEnvelope> envelope;    // kept for reuse; valid when bit 0 is set
  };

  const PhonemeClass* FindClassByName(const char* className) const;
  static bool HasMember(const PhonemeClass& c, const char* phonemeName);
  static bool HasId(const PhonemeClass& c, std::uint32_t id);
  // Appends a class without freeing what a previous read left in its slot.
  PhonemeClass& NextClassSlot();
  void AddMemberName(std::int32_t classIndex, const std::string& name, bool present);

  std::int32_t classCount_ = 0;
  std::vector<PhonemeClass> classes_;  // at least classCount_ entries
  std::string scratch_;                // reused by ReadBody
  CPhoneticDictionary* dictionary_;
};
