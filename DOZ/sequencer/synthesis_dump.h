// The synthesis dump (".msd"): for analysis of a rendering, a file recording every placed
// unit (timeline note) inside a time window, with the database unit and region it used, its
// time stretch, and per frame the source position, the source pitch and the control values.
//
// Layout (little-endian, packed): a 56-byte header {"MSDX", u32 version 1000, i32 unit
// records, i32 frame records, 40 reserved zero bytes}, then blocks of one 2321-byte unit
// record followed by its 24-byte frame records. The counts are written when the dump is
// closed; until then the header on disk holds zero counts.
//
// Ownership: a SynDumpFile owns its open file; the sequencer owns its SynDumpState (the
// file, the window and the frame source), made on the first OpenDump.
// Threads: used by the engine instance's synthesis step and the score compiler, on the
// thread that drives the instance; no lock of its own. Not for real-time use (the frame
// writer reads the voice library).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CDBDataPhUPart;
class CDBSinger;
class CSynSequencer;
struct SynTimelineNote;

// One unit record, as written (field order and sizes of the file).
struct SynDumpUnitRecord {
  static constexpr int kBytes = 2321;
  static constexpr int kNameBytes = 64;
  static constexpr int kListNames = 32;

  std::int32_t firstFrame = -1;
  std::int32_t frameCount = 0;
  float startTime = 0.0f;
  float endTime = 0.0f;
  char name[kNameBytes] = {};
  float pitchKey = 0.0f;
  float orderKey = 0.0f;
  float bodyValue3 = 0.0f;
  float bodyValue4 = 0.0f;
  std::int32_t regionOuterLength = 0;
  std::int32_t regionIndex = 0;
  std::int32_t regionCount = 0;
  std::uint8_t reversed = 0;
  char nameList[kListNames][kNameBytes] = {};
  std::int32_t regionLengths[kListNames] = {};
  float skippedFrames = -1.0f;
  std::int32_t marginFrames = -1;
  float stretch = -1.0f;
  float meanPitchNote = 0.0f;
  float meanPitchRecord = 0.0f;
  float meanLevelNote = 0.0f;
  float meanLevelRecord = 0.0f;
  float regionValue = -1.0f;
  float reserved = 0.0f;  // the most negative float

  // The 2321 bytes of the record; `Parse` reads them back (tests and readers).
  void Serialize(std::uint8_t* out) const;
  static SynDumpUnitRecord Parse(const std::uint8_t* in);
};

struct SynDumpFrameRecord {
  static constexpr int kBytes = 24;
  float time = 0.0f;
  float position = -1.0f;
  float sourcePitch = -1.0f;
  float pitch = 0.0f;
  float dumpPitch = 0.0f;
  float level = 0.0f;
  void Serialize(std::uint8_t* out) const;
  static SynDumpFrameRecord Parse(const std::uint8_t* in);
};

struct SynDumpHeader {
  static constexpr int kBytes = 56;
  static constexpr std::uint32_t kVersion = 1000;
  std::int32_t unitCount = 0;
  std::int32_t frameCount = 0;
  void Serialize(std::uint8_t* out) const;
  // False when the magic or version is wrong or a count is negative.
  static bool Parse(const std::uint8_t* in, SynDumpHeader* out);
};

// The open dump file. Modes "w", "wb", "r", "rb" (a mode without "b" gets it); any other
// opens nothing. Write errors are ignored.
class SynDumpFile {
 public:
  SynDumpFile() = default;
  ~SynDumpFile() { Close(); }
  SynDumpFile(const SynDumpFile&) = delete;
  SynDumpFile& operator=(const SynDumpFile&) = delete;

  // Closes any open file first. Write mode writes a fresh header; read mode reads it and
  // closes the file again unless it is valid. True when a file is open afterwards.
  bool Open(const std::string& path, const char* mode);
  // Write mode: the header with the final counts at offset 0. Then closes and resets.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  bool Writing() const { return file_ != nullptr && mode_.find('w') != std::string::npos; }
  const SynDumpHeader& header() const { return header_; }

  // Writes a unit record. A record starting inside the previous record's range replaces
  // the previous record (and its frames) when it starts at the same frame, else it is
  // dropped together with the frame records that follow it. True when written.
  bool WriteUnitRecord(const SynDumpUnitRecord& record);
  // Writes a frame record of the last unit record (nothing after a dropped one).
  void WriteFrameRecord(const SynDumpFrameRecord& record);

 private:
  std::FILE* file_ = nullptr;
  std::string mode_;
  SynDumpHeader header_;
  SynDumpUnitRecord previous_;  // first frame -1: none
  std::int32_t previousFrames_ = 0;  // frame records written after the previous record
  bool dropping_ = false;
};

// Source pitch of a unit part's analysis frames, for the frame records: Open before the
// frames of one note, SourcePitch per frame, Close afterwards. The dump's own source reads
// the voice library (sequencer/dump_frame_source.h); without a source every source pitch is
// "no pitch".
class SynDumpFrameSource {
 public:
  virtual ~SynDumpFrameSource() = default;
  // Prepares the reads of `part` of `singer` (the voice table's singer of the note's voice,
  // or null); false when its frames cannot be read.
  virtual bool Open(const CDBDataPhUPart& part, const CDBSinger* singer) = 0;
  // The pitch of analysis frame `frame` in cents re 440 Hz (the most negative float for a
  // frame without pitch); false when the frame cannot be read.
  virtual bool SourcePitch(std::int32_t frame, float* cents) = 0;
  virtual void Close() = 0;
};

// The sequencer's dump: the file, the window and the frame source (the dump's own reader of
// the voice library unless a test puts another in `source` before opening).
struct SynDumpState {
  SynDumpState();
  ~SynDumpState();
  SynDumpFile file;
  float windowValue = 0.0f;
  float windowStart = 0.0f;
  float windowEnd = 0.0f;
  std::unique_ptr<SynDumpFrameSource> librarySource;
  SynDumpFrameSource* source = nullptr;
};

namespace synseq {

// Closes any dump, opens name + ".msd" for writing ('\' separators read as '/') and keeps
// the window (seconds). Throws std::bad_alloc on the first call.
void OpenDump(CSynSequencer& seq, const char* name, float value, float start, float end);
void CloseDump(CSynSequencer& seq);
bool DumpOpen(const CSynSequencer& seq);
// Once per synthesised frame: writes the note whose last frame is t when it lies inside the
// window.
void DumpFrame(CSynSequencer& seq, std::int32_t t);
// Writes every timeline note (the score compiler), after copying control value 0 into
// control value 3 over its frames.
void DumpAllNotes(CSynSequencer& seq);
// Writes one note's unit record(s) and frame records.
void WriteDumpNote(CSynSequencer& seq, const SynTimelineNote& note);

}  // namespace synseq
