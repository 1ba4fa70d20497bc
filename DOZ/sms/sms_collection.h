// CSMSCollection "SMS2": the container of a stand-alone spectral analysis file: a frame
// index that finds every frame of every track by file position and time, and a list of
// generic track sets ("GEN "). Also reads the older "SMS " (same body) and "FORM" (four
// skipped bytes and one "GEN " chunk) forms; whatever it read, it writes "SMS2".
//
// Body: u32 index length H, H index bytes (u32 generic-track count, then per track u32
// number, f64 total duration, u32 frame count and per frame u64 position, f64 time),
// u32 set count, the sets; then the frame lists that the index points to.
//
// Files: OpenFile reads a whole file and loads every track's frames through the index
// (eagerly, or as headers read from the file on demand when keepOpen is set). SaveFile
// writes a temporary file beside the target and renames it over the target, so frames
// still read from an older file stay readable. Files opened with keepOpen belong to the
// collection and stay open until it is destroyed.
//
// Statuses: 0; 1 bad index / no source; 3 file not opened or created, or bad data.
// Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sms/sms_generic.h"
#include "voicedb/chunk.h"

class CCodebook;
class CDataFile;

class CSMSCollection : public CChunk {
 public:
  CSMSCollection();
  ~CSMSCollection() override;

  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t WriteBody(CChunkStream& stream) override;

  std::uint32_t InsertTrack(std::int32_t position, CSMSGeneric* set);  // takes ownership (also on failure)
  CSMSGeneric* NewTrack(std::int32_t position);
  std::uint32_t RemoveTrack(std::int32_t i, std::uint32_t deleteIt);
  // Deletes set i and stores `set` in its place (taken); 1 for a bad index or a null set,
  // which leaves the collection as it was and `set` with the caller.
  std::uint32_t ReplaceTrack(std::int32_t i, CSMSGeneric* set);
  std::uint32_t ClearTracks(std::int32_t deleteThem);
  CSMSGeneric* GetTrack(std::int32_t i) const;  // -1: the last one
  CSMSGeneric* LastTrack() const;
  std::int32_t GetTrackCount() const { return static_cast<std::int32_t>(tracks_.size()); }
  std::int32_t CountGenericTracks() const;
  std::int64_t IndexLength() const;
  std::uint32_t QuantiseTracks(const CCodebook* codebooks);

  // Index access for the track and region code.
  bool IsBuildingIndex() const { return building_; }
  bool HasIndex() const { return !index_.empty(); }
  bool PutIndex32(std::uint32_t value);
  bool PutIndexBytes(const void* bytes, std::size_t n);
  bool GetIndex32(std::uint32_t* value);
  bool GetIndexBytes(void* bytes, std::size_t n);
  std::size_t IndexRemaining() const { return index_.size() - cursor_; }

  std::uint32_t OpenFile(const char* path, std::uint32_t keepOpen, CDataFile** outFile);
  std::uint32_t SaveFile(const char* path, std::uint32_t keepOpen, CDataFile** outFile, std::uint32_t reservedFlag,
                         const CSMSGeneric* onlySet, std::int32_t withFrequencies, std::uint64_t mask);
  // Writes a file holding one set of kind 1 whose only track is source (not taken).
  // With keepOpen the caller receives the open file in *outFile and must keep it while
  // the track reads frames from it (keepOpen without outFile counts as 0).
  static std::uint32_t CreateFile(const char* path, CSMSGenericTrack* source, std::uint64_t mask,
                                  std::uint32_t keepOpen, std::unique_ptr<CDataFile>* outFile);

  std::int32_t selectedTrack = -1;

 private:
  bool IsSelected(std::int32_t i) const { return selectedTrack < 0 || selectedTrack == i; }
  // Writes the collection to a temporary file renamed over path; the written file is
  // returned in *written (also on failure, since regions may read from it).
  std::uint32_t WriteToFile(const char* path, std::uint32_t keepOpen, std::uint32_t reservedFlag, std::uint64_t mask,
                            std::unique_ptr<CDataFile>* written);

  std::vector<std::unique_ptr<CSMSGeneric>> tracks_;
  std::vector<std::uint8_t> index_;
  std::size_t cursor_ = 0;
  bool building_ = false;
  std::vector<std::unique_ptr<CDataFile>> files_;  // files kept open for on-demand reads
};
