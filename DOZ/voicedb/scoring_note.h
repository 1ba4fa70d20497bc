// Scoring notes: CScoringNote "SCNT" (a named note with two real values and a count) and
// CScoringNoteArray "SCNA", a plain chunk holding a list of whole "SCNT" chunks.
// SCNT body: name (u32 length, bytes), f64 value 1, f64 value 2, u32 count.
// SCNA body: u32 count N, then N whole "SCNT" chunks. Neither id is in the class registry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "voicedb/chunk.h"

class CScoringNote : public CChunk {
 public:
  CScoringNote();
  CScoringNote(const char* name, double value1, double value2, std::uint32_t count);
  ~CScoringNote() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  const char* GetNoteName() const { return name_ ? name_.get() : nullptr; }  // null when empty
  double value1 = 0.0;
  double value2 = 0.0;
  std::uint32_t count = 0;

 private:
  std::unique_ptr<char[]> name_;
};

class CScoringNoteArray : public CChunk {
 public:
  CScoringNoteArray();
  ~CScoringNoteArray() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
  // Takes ownership of the note.
  void Append(CScoringNote* note);
  std::int32_t GetNoteCount() const { return static_cast<std::int32_t>(notes_.size()); }
  CScoringNote* GetNote(std::int32_t i) const { return notes_[static_cast<std::size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<CScoringNote>> notes_;
};
