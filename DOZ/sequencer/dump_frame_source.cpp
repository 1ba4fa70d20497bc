/*
 * Reads the analysis frames of one phonetic-unit part from its singer's data file through a
 * private file handle and chunk stream, and reports each frame's pitch in cents. Open binds the
 * part and stream, SourcePitch seeks to frame i's stored position and reads it into a reused
 * frame, and Close drops the stream before the file it reads.
 */
#include "sequencer/dump_frame_source.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"

namespace synseq {

namespace {

class LibraryFrameSource final : public SynDumpFrameSource {
 public:
  bool Open(const CDBDataPhUPart& part, const CDBSinger* singer) override {
    // Any earlier handle is dropped first, so a failed Open leaves the source closed.
    Close();
    std::string path;
    if (singer == nullptr || !singer->GetDataFilePath(path)) return false;
    file_ = CDataFile::Open(path, CDataFile::Mode::kRead);
    if (!file_) return false;
    stream_ = std::make_unique<CChunkStream>(file_.get(), 0);
    // The frames are read as the engine reads them from the singer's own stream.
    if (const CChunkStream* own = singer->GetDataStream()) stream_->CopyReadSettings(*own);
    part_ = &part;
    return true;
  }

  bool SourcePitch(std::int32_t i, float* cents) override {
    if (part_ == nullptr || !stream_) return false;
    // Bounded by the smaller of the declared count and the stored positions, so a count above the
    // position table never indexes past it.
    const std::int32_t frames = std::min(part_->frameCount, static_cast<std::int32_t>(part_->framePositions.size()));
    if (i < 0 || i >= frames) return false;
    stream_->Seek(static_cast<std::int64_t>(part_->framePositions[static_cast<std::size_t>(i)]));
    frame_.ReleaseGroups(kFrameFullMask, 1, 0);
    frame_.flags = 0;
    if (frame_.Read(*stream_) != 0) return false;
    *cents = DumpFramePitchCents(frame_);
    return true;
  }

  void Close() override {
    part_ = nullptr;
    // The stream keeps the file's raw pointer, so it is released before the file.
    stream_.reset();
    file_.reset();
  }

 private:
  const CDBDataPhUPart* part_ = nullptr;
  std::unique_ptr<CDataFile> file_;
  std::unique_ptr<CChunkStream> stream_;
  CSMSFrame frame_;
};

}  // namespace

float DumpFramePitchCents(const CSMSFrame& frame) {
  if (!frame.HasGroup(frame_group::kPitch)) return kNoLevel;
  if ((frame.flags & kFrameFlagPitchInCents) != 0) return frame.pitch;
  return FrequencyToCents(frame.pitch);
}

std::unique_ptr<SynDumpFrameSource> MakeLibraryFrameSource() { return std::make_unique<LibraryFrameSource>(); }

}  // namespace synseq
