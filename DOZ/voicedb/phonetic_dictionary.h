// CPhoneticDictionary "PHDC": a singer's phoneme inventory: phoneme names (the index into
// the list is the phoneme index used throughout the engine; the byte 255 means no
// phoneme), voicing, optional per-phoneme models and envelopes, the codebook of the
// singer's quantised spectral tracks, the phoneme classes (unit group) and the resonance
// templates.
//
// Body: u32 flags (bit 0 codebook, bit 1 models and envelopes, bit 2 unit group), u32
// count; per phoneme 18 name bytes, u32 code, u32 first- and second-envelope flags, one
// voiced byte; with bit 1 per phoneme the model and its present envelopes as whole
// chunks; with bit 0 the codebook; with bit 2 the unit group ("PHG2"); then, unless the
// stream's variant flag is set, u32 template count and per template 32 name bytes, u32
// pair count and the (f64, f64) pairs.
//
// Reading trusts nothing: counts are checked against the bytes that remain, and a read
// into an existing dictionary reuses its records, models, envelopes, codebook, unit
// group and template storage. Lookups never fail loudly: -1, null or false.
//
// Ownership: the dictionary owns its records and everything they point to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voicedb/chunk.h"

class CCodebook;
class CEnvelope;
class CHMM;
class CPhoneticUnitGroup;

struct PhonemeRecord {
  char name[18] = {};  // at most 17 characters and a NUL
  CHMM* model = nullptr;                 // present when flags bit 1 is set
  std::uint32_t code = 0;                // stored and copied only
  CEnvelope* firstEnvelope = nullptr;
  CEnvelope* secondEnvelope = nullptr;
  std::uint8_t voiced = 0;               // 1 voiced, 0 unvoiced

  PhonemeRecord() = default;
  ~PhonemeRecord();
  PhonemeRecord(const PhonemeRecord&) = delete;
  PhonemeRecord& operator=(const PhonemeRecord&) = delete;
};

using ResonanceTemplatePairs = std::vector<std::pair<double, double>>;
// Ordered by byte comparison of the names.
using ResonanceTemplateMap = std::map<std::string, ResonanceTemplatePairs>;

inline constexpr std::uint8_t kNoPhoneme = 255;

class CPhoneticDictionary : public CChunk {
 public:
  static constexpr std::uint32_t kHasCodebook = 1;
  static constexpr std::uint32_t kHasModels = 2;
  static constexpr std::uint32_t kHasUnitGroup = 4;

  CPhoneticDictionary();
  ~CPhoneticDictionary() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // 1 without a file
  std::uint32_t ReadBody(CChunkStream& stream) override;   // 1 without a file (dictionary cleared)

  // Frees every record with its model and envelopes; the count becomes 0 and bit 1 is
  // cleared. The codebook, unit group and templates stay.
  void Clear();

  std::int32_t FindPhonemeExact(const char* name) const;
  // Exact name; else a name containing "*#" gives the silence phoneme; else the part
  // before a '#' at position > 0; else -1.
  std::int32_t FindPhonemeIndex(const char* name) const;
  PhonemeRecord* GetPhoneme(const char* name) const;
  PhonemeRecord* GetPhonemeAt(std::uint8_t index) const;
  // Record i (0 <= i < count) or null.
  PhonemeRecord* GetPhonemeAtIndex(std::int32_t index) const;
  // The only member of the class "Silence", else its first member starting with "sil"
  // (any case), else its first member; "Sil" without such a class or members.
  const char* GetSilencePhonemeName() const;
  std::int32_t GetSilencePhonemeIndex() const;
  bool IsSilencePhoneme(const char* name) const;
  std::int32_t FindGroup(const char* name) const;
  std::int32_t IsPhonemeNameAt(std::uint8_t index, const char* name) const;
  bool IsValidPhonemeIndex(std::uint8_t index) const;

  std::uint32_t GetFlags() const { return flags_; }
  void SetFlags(std::uint32_t flags) { flags_ = flags; }
  std::int32_t GetPhonemeCount() const { return phonemeCount_; }
  PhonemeRecord* const* GetPhonemes() const { return records_.data(); }
  CCodebook* GetCodebook() const { return codebook_.get(); }
  void SetCodebook(CCodebook* codebook);  // takes ownership
  CPhoneticUnitGroup* GetUnitGroup() const { return unitGroup_.get(); }
  void SetUnitGroup(CPhoneticUnitGroup* group);  // takes ownership
  ResonanceTemplateMap& GetResonanceTemplates() { return templates_; }
  const ResonanceTemplateMap& GetResonanceTemplates() const { return templates_; }
  // Appends a record (name cut to 17 characters, code 0, no model or envelopes).
  PhonemeRecord* AddPhoneme(const char* name, std::uint8_t voiced);

  // Builds the phonemes and unit group from a phonetic group file (phonetic_text_files.h).
  std::int32_t BuildFromPhoneticGroupText(const char* path);

 private:
  void ResizeRecords(std::int32_t count);
  std::uint32_t ReadTemplates(CChunkStream& stream);

  std::uint32_t flags_ = 0;
  std::int32_t phonemeCount_ = 0;
  std::vector<PhonemeRecord*> records_;  // phonemeCount_ records, owned
  std::unique_ptr<CCodebook> codebook_;
  std::unique_ptr<CPhoneticUnitGroup> unitGroup_;
  ResonanceTemplateMap templates_;
  ResonanceTemplateMap spareTemplates_;  // nodes kept between reads
};

inline std::int32_t PhonemeIndexFromByte(std::uint8_t index) { return index == kNoPhoneme ? -1 : index; }
