/*
 * Reads and writes named scoring notes and a list chunk that owns them. The list reads each note
 * as a whole chunk through the note's own Read, and writing follows the same order.
 */
#include "voicedb/scoring_note.h"

#include <cstring>

CScoringNote::CScoringNote() : CChunk(MakeChunkId("SCNT")) {}

CScoringNote::CScoringNote(const char* name, double v1, double v2, std::uint32_t n)
    : CChunk(MakeChunkId("SCNT")), value1(v1), value2(v2), count(n) {
  // An empty or null name leaves name_ null, so GetNoteName returns null and WriteBody stores an
  // empty string.
  if (name != nullptr && *name != '\0') {
    std::size_t length = std::strlen(name);
    name_.reset(new char[length + 1]);
    std::memcpy(name_.get(), name, length + 1);
  }
}

CScoringNote::~CScoringNote() = default;

std::uint32_t CScoringNote::ReadBody(CChunkStream& stream) {
  stream.ReadNewString(name_);
  stream.Read64(value1);
  stream.Read64(value2);
  stream.Read32(count);
  // A failure in any of the four reads is reported once, after all of them have run.
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CScoringNote::WriteBody(CChunkStream& stream) {
  stream.WriteString(name_ ? name_.get() : "");
  stream.Write64(value1);
  stream.Write64(value2);
  stream.Write32(count);
  return kChunkOk;
}

CScoringNoteArray::CScoringNoteArray() : CChunk(MakeChunkId("SCNA")) {}

CScoringNoteArray::~CScoringNoteArray() = default;

void CScoringNoteArray::Append(CScoringNote* note) {
  if (note == nullptr) return;
  notes_.reserve(notes_.size() + 1);
  notes_.emplace_back(note);
}

std::uint32_t CScoringNoteArray::ReadBody(CChunkStream& stream) {
  // The list is cleared first, so a failed read leaves only the notes read before the failing one.
  notes_.clear();
  std::uint32_t n = 0;
  stream.Read32(n);
  // Each note is a whole chunk of at least 32 bytes (header, name length, two f64, u32).
  if (stream.Failed() || !stream.Require(n, 32)) return kChunkBadData;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto note = std::make_unique<CScoringNote>();
    std::uint32_t status = note->Read(stream);
    // The first note that fails ends the read, and its status is returned unchanged.
    if (status != kChunkOk) return status;
    notes_.push_back(std::move(note));
  }
  return kChunkOk;
}

std::uint32_t CScoringNoteArray::WriteBody(CChunkStream& stream) {
  stream.Write32(static_cast<std::uint32_t>(notes_.size()));
  for (auto& note : notes_) {
    std::uint32_t status = note->Write(stream);
    if (status != kChunkOk) return status;
  }
  return kChunkOk;
}
