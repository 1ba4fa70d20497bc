// The kind, unit and part classes of a voice, one triple per articulation kind:
//
//   kind                  kind chunk             unit chunk                       part chunk
//   0 stationary          CDBVStationary "STA "  CDBVStationaryPhU "STAu"         CDBVStationaryPhUPart "STAp"
//   1 articulation        CDBVArticulation "ART " CDBVArticulationTargetPhU "ARTu" CDBVArticulationTargetPhUPart "ARTp"/"ARTx"
//   2 vibrato             (voicedb/db_vibrato.h)
//   3 note attack         CDBVNoteAttack "NAT "  CDBVNoteAttackPhU "NATu"         CDBVNoteAttackPhUPart "NATp"
//   4 note-to-note        CDBVNoteToNote "NTN "  CDBVNoteToNotePhU "NTNu"         CDBVNoteToNotePhUPart "NTNp"
//   5 note release        CDBVNoteRelease "NRL " CDBVNoteReleasePhU "NRLu"        CDBVNoteReleasePhUPart "NRLp"
//   voice quality         CDBVVQM "VQM "         CDBVVQMPhU "VQMu"                CDBVVQMPhUPart "VQMp"
//
// Stored bodies beyond the shared ones (voicedb/db_unit.h, voicedb/db_part.h):
//   "ART "  i32 phoneme index (-1)
//   "ARTu"  u32 unit id; i32 reserved (0); u32 redirect flag (0); i32 redirect phoneme
//           index (-1); i32 redirect unit id (-1)
//   "STAu"  u32 unit id; i32 attribute B (-1); i32 attribute A (-1)
//   "NTNp"  part body; u32 value (0); f32 second pitch (cents, 0); u32 value (0)
//   "STAp"  part body; u32 value (0)
// "STAu" and "VQMu" name a new part with the smallest free decimal number.
// "STAu" and "ARTu" units (like every part) can rewrite their header and body in place in
// the directory form (editing tools; nothing in the engine calls it).
#pragma once

#include <cstdint>

#include "voicedb/db_unit.h"

// --- stationary ---
class CDBVStationary : public CDBData {
 public:
  CDBVStationary() : CDBData(MakeChunkId("STA ")) {}
  ~CDBVStationary() override;
};

class CDBVStationaryPhU : public CDBDataPhU {
 public:
  CDBVStationaryPhU() : CDBDataPhU(MakeChunkId("STAu")) {}
  ~CDBVStationaryPhU() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::int32_t AddChild(CChunk* child) override;
  void SortParts() override;
  // Rewrites header, storage kind, lazy flag and body where the unit lies in its file; 0,
  // also when the file does not open; 1 without a path.
  std::uint32_t RewriteHeaderAndBody() { return RewriteArrayHeaderAndBody(*this); }
  std::int32_t attributeB = -1;
  std::int32_t attributeA = -1;
};

class CDBVStationaryPhUPart : public CDBDataPhUPart {
 public:
  CDBVStationaryPhUPart() : CDBDataPhUPart(MakeChunkId("STAp")) {}
  ~CDBVStationaryPhUPart() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t extraValue = 0;
};

// --- articulation ---
class CDBVArticulation : public CDBData {
 public:
  CDBVArticulation() : CDBData(MakeChunkId("ART ")) {}
  ~CDBVArticulation() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::int32_t phonemeIndex = -1;
};

class CDBVArticulationTargetPhU : public CDBDataPhU {
 public:
  CDBVArticulationTargetPhU() : CDBDataPhU(MakeChunkId("ARTu")) {}
  ~CDBVArticulationTargetPhU() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  void SortParts() override;
  // As CDBVStationaryPhU::RewriteHeaderAndBody.
  std::uint32_t RewriteHeaderAndBody() { return RewriteArrayHeaderAndBody(*this); }
  std::int32_t reserved = 0;
  std::uint32_t redirectFlag = 0;
  std::int32_t redirectPhonemeIndex = -1;
  std::int32_t redirectUnitId = -1;
};

class CDBVArticulationTargetPhUPart : public CDBDataPhUPart {
 public:
  CDBVArticulationTargetPhUPart() : CDBDataPhUPart(MakeChunkId("ARTp")) {}
  ~CDBVArticulationTargetPhUPart() override;
  // Loop range in source frames (0 and 1 unless stored by an "ARTx" index block).
  std::uint32_t GetLoopFirst() const { return loopFirst_; }
  std::uint32_t GetLoopLast() const { return loopLast_; }
  void SetLoopRange(std::uint32_t first, std::uint32_t last) {
    loopFirst_ = first;
    loopLast_ = last;
  }
};

// --- note attack, note-to-note, note release ---
class CDBVNoteAttack : public CDBData {
 public:
  CDBVNoteAttack() : CDBData(MakeChunkId("NAT ")) {}
  ~CDBVNoteAttack() override;
};
class CDBVNoteAttackPhU : public CDBDataPhU {
 public:
  CDBVNoteAttackPhU() : CDBDataPhU(MakeChunkId("NATu")) {}
  ~CDBVNoteAttackPhU() override;
};
class CDBVNoteAttackPhUPart : public CDBDataPhUPart {
 public:
  CDBVNoteAttackPhUPart() : CDBDataPhUPart(MakeChunkId("NATp")) {}
  ~CDBVNoteAttackPhUPart() override;
};

class CDBVNoteToNote : public CDBData {
 public:
  CDBVNoteToNote() : CDBData(MakeChunkId("NTN ")) {}
  ~CDBVNoteToNote() override;
};
class CDBVNoteToNotePhU : public CDBDataPhU {
 public:
  CDBVNoteToNotePhU() : CDBDataPhU(MakeChunkId("NTNu")) {}
  ~CDBVNoteToNotePhU() override;
  // Over both pitches of every part.
  std::uint32_t GetPitchRange(float* low, float* high) const override;
  std::uint32_t GetPartSecondPitch(std::int32_t i, float* out) const;
};
class CDBVNoteToNotePhUPart : public CDBDataPhUPart {
 public:
  CDBVNoteToNotePhUPart() : CDBDataPhUPart(MakeChunkId("NTNp")) {}
  ~CDBVNoteToNotePhUPart() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t valueA = 0;
  float secondPitch = 0.0f;
  std::uint32_t valueB = 0;
};

class CDBVNoteRelease : public CDBData {
 public:
  CDBVNoteRelease() : CDBData(MakeChunkId("NRL ")) {}
  ~CDBVNoteRelease() override;
};
class CDBVNoteReleasePhU : public CDBDataPhU {
 public:
  CDBVNoteReleasePhU() : CDBDataPhU(MakeChunkId("NRLu")) {}
  ~CDBVNoteReleasePhU() override;
};
class CDBVNoteReleasePhUPart : public CDBDataPhUPart {
 public:
  CDBVNoteReleasePhUPart() : CDBDataPhUPart(MakeChunkId("NRLp")) {}
  ~CDBVNoteReleasePhUPart() override;
};

// --- voice quality (growl) ---
class CDBVVQM : public CDBData {
 public:
  CDBVVQM() : CDBData(MakeChunkId("VQM ")) {}
  ~CDBVVQM() override;
};
class CDBVVQMPhU : public CDBDataPhU {
 public:
  CDBVVQMPhU() : CDBDataPhU(MakeChunkId("VQMu")) {}
  ~CDBVVQMPhU() override;
  std::int32_t AddChild(CChunk* child) override;
  void SortParts() override;
};
class CDBVVQMPhUPart : public CDBDataPhUPart {
 public:
  CDBVVQMPhUPart() : CDBDataPhUPart(MakeChunkId("VQMp")) {}
  ~CDBVVQMPhUPart() override;
};
