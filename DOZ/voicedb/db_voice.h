// CDBVoice "DBV ": the recorded material of a singer, sorted by articulation kind and
// phoneme. Children (plain "ARR " arrays holding kind chunks named by phoneme):
//   "stationary", "articulation", "vibrato", "note" / {"attack", "notetonote", "release"},
//   and "vqm" (voice-quality material, read by the engine's growl profile builder).
// The sequencer's layout: stationary units live under "stationary" / "normal" (one unit
// per phoneme, unit id = the phoneme's dictionary index); articulations under
// "articulation" / <first phoneme>, with units named after the next phoneme and "^q"
// continuation nodes holding longer articulations.
//
// Look-ups take pitches in cents; their outputs are cleared first. The voice keeps the
// singer's dictionary (borrowed) from EnsureKinds.
// Ownership: the voice owns its children; returned parts stay owned by the tree.
// Thread safety: none; read by one thread at a time.
#pragma once

#include <cstdint>

#include "voicedb/chunk_array.h"
#include "voicedb/db_unit.h"

class CPhoneticDictionary;
class CDBVVibratoPhUPart;

// The kind under "stationary" that holds the held phonemes' units.
inline constexpr char kNormalStationaryKind[] = "normal";

enum DBVoiceKind : std::uint32_t {
  kKindStationary = 0,
  kKindArticulation = 1,
  kKindVibrato = 2,
  kKindNoteAttack = 3,
  kKindNoteToNote = 4,
  kKindNoteRelease = 5,
};

// The result of a bracketing look-up: part A at the chosen index, part B the next one
// (may be null) and the weight of B (given twice by the look-ups).
struct PartBracket {
  CDBDataPhUPart* a = nullptr;
  CDBDataPhUPart* b = nullptr;
  float w = 0.0f;
};

// Parts assumed sorted by ascending pitch. Walks from part 0 while p > pitch + 1e-8;
// lower/upper are the parts around where it stopped (both part 0 without a move); w =
// (p - lower)/(upper - lower) when upper > lower, w >= 0.99999999 moves to the upper part
// with w = 0. A unit without parts gives nothing.
PartBracket FindPartsBracketing(const CDBDataPhU* unit, float p);

class CDBVoice : public CChunkArray {
 public:
  CDBVoice();
  ~CDBVoice() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // no body
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t OnRead(CChunkStream& stream) override;     // refreshes the kind pointers

  // Makes the missing kind arrays (a new "articulation" gets one empty kind chunk per
  // phoneme of the dictionary) and binds the voice to the dictionary (borrowed).
  void EnsureKinds(CPhoneticDictionary* dictionary);
  CPhoneticDictionary* GetDictionary() const { return dictionary_; }

  static CDBData* CreateKind(std::uint32_t kindIndex);
  static CDBDataPhU* CreateUnit(std::uint32_t kindIndex);
  static CDBDataPhUPart* CreatePart(std::uint32_t kindIndex);

  // Append a kind chunk (taking ownership) to the matching array; its index or -1.
  std::int32_t AddStationary(CDBData* kind);
  std::int32_t AddArticulation(CDBData* kind);
  std::int32_t AddVibrato(CDBData* kind);
  std::int32_t AddNoteAttack(CDBData* kind);
  std::int32_t AddNoteToNote(CDBData* kind);
  std::int32_t AddNoteRelease(CDBData* kind);

  CChunkArray* GetStationaryArray() const { return stationary_; }
  CChunkArray* GetArticulationArray() const { return articulation_; }
  CChunkArray* GetVibratoArray() const { return vibrato_; }
  CChunkArray* GetNoteAttackArray() const { return attack_; }
  CChunkArray* GetNoteToNoteArray() const { return noteToNote_; }
  CChunkArray* GetNoteReleaseArray() const { return release_; }
  // Child i of an array, and child i + 1 when i < count - 1; null outside the range.
  static CChunk* GetChildOf(const CChunkArray* array, std::int32_t i);
  static CChunk* GetChildPairOf(const CChunkArray* array, std::int32_t i, CChunk** second);
  std::int32_t GetStationaryCount() const;

  // "articulation" / name of phoneme / unit (following a set redirect). 0, or 1 when the
  // phoneme or the unit is missing.
  std::uint32_t FindArticulationParts(std::int32_t phonemeIndex, std::uint32_t unitId, float p, PartBracket* out,
                                      std::uint32_t* redirectFlag) const;
  // "stationary" / name / unit. 0, or 1 when the kind or the unit is missing.
  std::uint32_t FindStationaryParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const;
  void FindNoteAttackParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const;
  void FindNoteReleaseParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const;
  // Nearest parts by the distance of centre and interval; w = dA^2 / (dA + dB)^2 (0 when
  // both distances are 0); only A when w is 0.
  void FindNoteToNoteParts(const char* name, std::uint32_t unitId, float p1, float p2, PartBracket* out) const;
  // "vibrato" / name / unit, then SelectVibratoSection. 0 or 1.
  std::uint32_t FindVibratoPart(const char* name, std::uint32_t unitId, float v, std::uint8_t kind,
                                CDBVVibratoPhUPart** part, std::int32_t* sectionIndex) const;

  // Refreshes the direct pointers to the kind arrays.
  void RefreshKindPointers();

 private:
  CChunkArray* EnsureArray(CChunkArray* parent, const char* name, bool* made);
  static std::int32_t AddTo(CChunkArray* array, CDBData* kind);
  CDBDataPhU* FindUnit(const CChunkArray* array, const char* name, std::uint32_t unitId) const;

  CPhoneticDictionary* dictionary_ = nullptr;
  CChunkArray* stationary_ = nullptr;
  CChunkArray* articulation_ = nullptr;
  CChunkArray* vibrato_ = nullptr;
  CChunkArray* attack_ = nullptr;
  CChunkArray* noteToNote_ = nullptr;
  CChunkArray* release_ = nullptr;
};

// True when the phoneme belongs to "Vowels", "Nasals", "Semivowels" or "Liquids".
bool IsSonorantPhoneme(const CPhoneticDictionary* dictionary, std::uint32_t phonemeId);
