/*
 * Reads and writes a spectral analysis container whose generic track sets are owned by tracks_ and
 * whose frame index is a byte buffer, index_, walked by cursor_. ReadBody loads the index first,
 * then the sets with frame loading held off, then asks each new set to load its frames through the
 * index. WriteBody writes the length H, leaves H bytes for the index, writes the sets and their
 * frame lists while the track code fills index_ through PutIndex32/PutIndexBytes, then seeks back
 * and writes the finished index. Files are written under a temporary name and renamed; files kept
 * open live in files_.
 */
#include "sms/sms_collection.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"

namespace {

// Status for a file that cannot be opened or created, and for any read or write of it that fails.
constexpr std::uint32_t kCannotOpen = 3;

// The process id and the atomic counter give each write from this process its own name, even from
// two threads at once: "<path>.tmp.<pid>.<n>".
std::string TemporaryPathFor(const char* path) {
  static std::atomic<unsigned> counter{0};
  return std::string(path) + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

}  // namespace

CSMSCollection::CSMSCollection() : CChunk(MakeChunkId("SMS2")) {}

// Members are destroyed in reverse order of declaration, which would close files_ before tracks_;
// clearing tracks_ here puts the sets first.
CSMSCollection::~CSMSCollection() {
  // Sets (and their regions) go before the files they may read from.
  tracks_.clear();
}

// The set is owned before any check, so a rejected set is deleted rather than leaked. Position -1
// and a position equal to the count both append: with three sets, -1 becomes 3.
std::uint32_t CSMSCollection::InsertTrack(std::int32_t position, CSMSGeneric* set) {
  std::unique_ptr<CSMSGeneric> owned(set);
  if (position == -1) position = GetTrackCount();
  if (set == nullptr || position < 0 || position > GetTrackCount()) return 1;
  tracks_.insert(tracks_.begin() + position, std::move(owned));
  return 0;
}

// The returned set stays owned by the collection; on a failed insert InsertTrack has already
// deleted it.
CSMSGeneric* CSMSCollection::NewTrack(std::int32_t position) {
  CSMSGeneric* set = new (std::nothrow) CSMSGeneric();
  if (set == nullptr) return nullptr;
  return InsertTrack(position, set) == 0 ? set : nullptr;
}

// With deleteIt 0 the pointer is released before erase, so the set survives and the caller must
// then own it.
std::uint32_t CSMSCollection::RemoveTrack(std::int32_t i, std::uint32_t deleteIt) {
  if (i < 0 || i >= GetTrackCount()) return 1;
  if (!deleteIt) (void)tracks_[static_cast<std::size_t>(i)].release();
  tracks_.erase(tracks_.begin() + i);
  return 0;
}

std::uint32_t CSMSCollection::ReplaceTrack(std::int32_t i, CSMSGeneric* set) {
  if (set == nullptr || i < 0 || i >= GetTrackCount()) return 1;
  // Replacing a set by itself keeps it (deleting it would leave the entry dangling).
  if (tracks_[static_cast<std::size_t>(i)].get() != set) tracks_[static_cast<std::size_t>(i)].reset(set);
  return 0;
}

// Same release-before-clear pattern as RemoveTrack: with deleteThem 0 the caller keeps every set.
std::uint32_t CSMSCollection::ClearTracks(std::int32_t deleteThem) {
  if (!deleteThem) {
    for (auto& t : tracks_) (void)t.release();
  }
  tracks_.clear();
  return 0;
}

CSMSGeneric* CSMSCollection::GetTrack(std::int32_t i) const {
  // The empty check stops -1 from mapping to index -1 when there are no sets.
  if (tracks_.empty() || i < -1 || i >= GetTrackCount()) return nullptr;
  return tracks_[static_cast<std::size_t>(i == -1 ? GetTrackCount() - 1 : i)].get();
}

CSMSGeneric* CSMSCollection::LastTrack() const { return tracks_.empty() ? nullptr : tracks_.back().get(); }

// Sums the per-kind track counts over the selected sets (all of them while selectedTrack is
// negative); WriteBody puts this number first in the index.
std::int32_t CSMSCollection::CountGenericTracks() const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < GetTrackCount(); ++i) {
    if (IsSelected(i)) n += CSMSGeneric::TrackCountOfKind(tracks_[static_cast<std::size_t>(i)]->kind);
  }
  return n;
}

// Four bytes for the leading track count plus each selected set's IndexSize: sets of 100 and 60
// bytes give 164.
std::int64_t CSMSCollection::IndexLength() const {
  std::int64_t h = 4;
  for (std::int32_t i = 0; i < GetTrackCount(); ++i) {
    if (IsSelected(i)) h += tracks_[static_cast<std::size_t>(i)]->IndexSize();
  }
  return h;
}

std::uint32_t CSMSCollection::QuantiseTracks(const CCodebook* codebooks) {
  // A null codebook list does nothing and still reports 0; otherwise every set is quantised,
  // selected or not.
  if (codebooks == nullptr) return 0;
  for (auto& t : tracks_) t->QuantiseFrames(codebooks);
  return 0;
}

// Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01.
bool CSMSCollection::PutIndex32(std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return PutIndexBytes(bytes, 4);
}

bool CSMSCollection::PutIndexBytes(const void* bytes, std::size_t n) {
  // Written as n > size - cursor so that cursor + n cannot wrap; cursor_ never passes the size, so
  // the subtraction cannot wrap either. On failure nothing is written and the cursor stays put.
  if (n > index_.size() - cursor_) return false;
  std::memcpy(index_.data() + cursor_, bytes, n);
  cursor_ += n;
  return true;
}

bool CSMSCollection::GetIndex32(std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (!GetIndexBytes(bytes, 4)) return false;
  // The top byte is widened before the shift because a byte of 128 or more shifted 24 places as an
  // int would overflow the sign bit. With a null value the four bytes are still consumed.
  if (value) *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}

bool CSMSCollection::GetIndexBytes(void* bytes, std::size_t n) {
  if (n > index_.size() - cursor_) return false;
  std::memcpy(bytes, index_.data() + cursor_, n);
  cursor_ += n;
  return true;
}

std::uint32_t CSMSCollection::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return 1;
  // Sets and regions reach this collection's index through the stream.
  stream.collection = this;
  auto fail = [&]() -> std::uint32_t {
    stream.SetFailed();
    return kChunkBadData;
  };
  // A "FORM" body is read as the legacy form and renamed "SMS "; an unknown id only prints an
  // error and reading goes on.
  if (id_ == MakeChunkId("FORM")) {
    stream.legacyContainer = 1;
    id_ = MakeChunkId("SMS ");
  } else if (id_ == MakeChunkId("SMS ") || id_ == MakeChunkId("SMS2")) {
    stream.legacyContainer = 0;
  } else {
    const std::string text = ChunkIdText(id_);
    std::fprintf(stderr, "Error! Unknown file format with id %c%c%c%c\n", text[0], text[1], text[2], text[3]);
  }
  // The stream keeps the container id, after any renaming, for the code that reads the sets.
  std::memcpy(stream.containerTag, ChunkIdText(id_).data(), 4);
  const bool legacy = stream.legacyContainer != 0;
  std::uint32_t H = 0;
  // The legacy form has no index: four bytes are skipped and H stays 0.
  if (legacy) {
    std::uint8_t skipped[4];
    stream.ReadBytes(skipped, 4);
  } else {
    stream.Read32(H);
  }
  if (stream.Failed()) return fail();
  if (H > 0) {
    // The stream is asked for H bytes before a buffer of H bytes is allocated from a length taken
    // off the file.
    if (!stream.Require(H, 1)) return fail();
    index_.assign(H, 0);
    stream.ReadBytes(index_.data(), H);
    cursor_ = 0;
  } else {
    index_.clear();
    cursor_ = 0;
  }
  // The legacy form holds one set and stores no count.
  std::uint32_t sets = 1;
  if (!legacy) stream.Read32(sets);
  if (stream.Failed() || !stream.Require(sets, 8)) return fail();
  // Skips the leading u32 track count so the sets read their own entries; the min covers an index
  // shorter than four bytes.
  if (!index_.empty()) cursor_ = std::min<std::size_t>(4, index_.size());
  // Regions inside the sets carry no frames here; the frames come through the index.
  const std::uint32_t loadFrames = stream.loadFrames;
  // The caller's loadFrames is put back on every return below.
  stream.loadFrames = 0;
  std::vector<CSMSGeneric*> added;
  for (std::uint32_t i = 0; i < sets; ++i) {
    CSMSGeneric* set = new (std::nothrow) CSMSGeneric();
    if (set == nullptr) {
      stream.loadFrames = loadFrames;
      return 1;
    }
    const std::uint32_t status = set->Read(stream);
    // The set is numbered and stored before its status is checked, so a set that failed to read
    // still belongs to the collection and is freed with it.
    set->index = GetTrackCount();
    tracks_.emplace_back(set);
    added.push_back(set);
    if (status != 0) {
      stream.loadFrames = loadFrames;
      return fail();
    }
  }
  stream.loadFrames = loadFrames;
  // Frames are loaded only after every set is read; a status of 3 from a set is let through.
  if (loadFrames) {
    for (CSMSGeneric* set : added) {
      const std::uint32_t status = set->LoadFrameIndexes(stream);
      if (status != 0 && status != 3) return fail();
    }
  }
  // A failure recorded by the stream at any step turns into kChunkBadData.
  return stream.Failed() ? kChunkBadData : 0;
}

std::uint32_t CSMSCollection::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return 1;
  // A selected set with no track count for its kind, or with fewer tracks than its kind needs,
  // stops the write before anything is written.
  for (std::int32_t i = 0; i < GetTrackCount(); ++i) {
    const CSMSGeneric& set = *tracks_[static_cast<std::size_t>(i)];
    if (IsSelected(i) && (CSMSGeneric::TrackCountOfKind(set.kind) == 0 ||
                          set.GetTrackCount() < CSMSGeneric::TrackCountOfKind(set.kind))) {
      return kChunkBadData;  // such a set cannot be read back
    }
  }
  const std::int64_t H = IndexLength();
  // The index length is stored as a u32 and must also fit a signed 32-bit length.
  if (H > 0x7FFFFFFF) return kChunkBadData;
  // Whatever was read, the collection is written in the current form.
  id_ = MakeChunkId("SMS2");
  std::memcpy(stream.containerTag, "SMS2", 4);
  stream.collection = this;
  stream.Write32(static_cast<std::uint32_t>(H));
  // P is where the index will go: the buffer is zeroed, the stream jumps H bytes ahead, and the
  // index is written there once it is complete.
  const std::int64_t P = stream.GetPosition();
  index_.assign(static_cast<std::size_t>(H), 0);
  cursor_ = 0;
  stream.Seek(P + H);
  // The count goes first, matching the four bytes ReadBody skips.
  PutIndex32(static_cast<std::uint32_t>(CountGenericTracks()));
  if (!tracks_.empty()) {
    // A negative selectedTrack writes every set; otherwise only the chosen set goes out, with a
    // count of 1.
    if (selectedTrack < 0) {
      stream.Write32(static_cast<std::uint32_t>(tracks_.size()));
      for (auto& set : tracks_) set->Write(stream);
    } else {
      stream.Write32(1u);
      tracks_[static_cast<std::size_t>(selectedTrack)]->Write(stream);
    }
    // While this is true, IsBuildingIndex tells the track and region code to add entries to index_
    // as frame lists are written.
    building_ = true;
    for (std::int32_t i = 0; i < GetTrackCount(); ++i) {
      if (IsSelected(i)) tracks_[static_cast<std::size_t>(i)]->WriteFrameIndexes(stream);
    }
    building_ = false;
  } else {
    stream.Write32(0u);
  }
  // Back-patches the index at P, then returns to the end so the stream position follows the whole
  // body.
  const std::int64_t end = stream.GetPosition();
  stream.Seek(P);
  stream.WriteBytes(index_.data(), index_.size());
  stream.Seek(end);
  // Leaves the cursor just after the track count, as after a read.
  cursor_ = std::min<std::size_t>(4, index_.size());
  return stream.Failed() ? kChunkBadData : 0;
}

std::uint32_t CSMSCollection::OpenFile(const char* path, std::uint32_t keepOpen, CDataFile** outFile) {
  if (outFile) *outFile = nullptr;
  std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kRead);
  if (!file) return kCannotOpen;
  // Without keepOpen the file closes when `file` goes out of scope on return.
  CChunkStream stream(file.get(), 0);
  stream.dataFileFlag = keepOpen ? 1 : 0;
  const std::uint32_t status = Read(stream);
  // With keepOpen the file is kept, and handed out, whatever status the read returned.
  if (keepOpen) {
    if (outFile) *outFile = file.get();
    files_.push_back(std::move(file));  // frames read from it on demand
  }
  return status == 0 ? 0 : kCannotOpen;
}

std::uint32_t CSMSCollection::WriteToFile(const char* path, std::uint32_t keepOpen, std::uint32_t reservedFlag,
                                          std::uint64_t mask, std::unique_ptr<CDataFile>* written) {
  if (path == nullptr || *path == '\0') return kCannotOpen;
  const std::string temporary = TemporaryPathFor(path);
  std::unique_ptr<CDataFile> file = CDataFile::Open(temporary, CDataFile::Mode::kWrite);
  if (!file) return kCannotOpen;
  CChunkStream stream(file.get(), 0);
  stream.dataFileFlag = keepOpen ? 1 : 0;
  stream.reservedFlag = reservedFlag;
  stream.dataGroupMask = mask;
  const std::uint32_t status = Write(stream);
  // The target is replaced only when the write and the stream both succeeded; otherwise the
  // temporary is deleted. On POSIX the open file stays usable after the rename.
  const bool ok = status == 0 && !stream.Failed() && std::rename(temporary.c_str(), path) == 0;
  if (!ok) std::remove(temporary.c_str());
  *written = std::move(file);
  return ok ? 0 : kCannotOpen;
}

std::uint32_t CSMSCollection::SaveFile(const char* path, std::uint32_t keepOpen, CDataFile** outFile,
                                       std::uint32_t reservedFlag, const CSMSGeneric* onlySet,
                                       std::int32_t withFrequencies, std::uint64_t mask) {
  if (outFile) *outFile = nullptr;
  // Only a "GEN " chunk actually found in the list narrows the write to one set; anything else
  // writes all of them.
  selectedTrack = -1;
  if (onlySet != nullptr && onlySet->GetId() == MakeChunkId("GEN ")) {
    for (std::int32_t i = 0; i < GetTrackCount(); ++i) {
      if (tracks_[static_cast<std::size_t>(i)].get() == onlySet) selectedTrack = i;
    }
  }
  // Without frequencies the frequency group is taken out of the data mask.
  if (!withFrequencies) mask &= ~FrameGroup(frame_group::kFrequencies);
  std::unique_ptr<CDataFile> written;
  const std::uint32_t status = WriteToFile(path, keepOpen, reservedFlag, mask, &written);
  // A kept file joins files_ even when the write failed, but *outFile is set only on success.
  if (keepOpen && written) {
    if (outFile && status == 0) *outFile = written.get();
    files_.push_back(std::move(written));  // regions may read from it now
  }
  // Reset so later writes and counts see every set again.
  selectedTrack = -1;
  return status;
}

std::uint32_t CSMSCollection::CreateFile(const char* path, CSMSGenericTrack* source, std::uint64_t mask,
                                         std::uint32_t keepOpen, std::unique_ptr<CDataFile>* outFile) {
  if (source == nullptr) return 1;
  // Without an outFile nothing can hold the file, so it is not kept open.
  if (outFile == nullptr) keepOpen = 0;
  else outFile->reset();
  CSMSCollection temporary;
  CSMSGeneric* set = temporary.NewTrack(-1);
  if (set == nullptr) return 1;
  // The temporary collection writes one set of kind 1 with source as its only track; reservedFlag
  // is always 1 here.
  set->kind = 1;
  set->AppendTrack(source);
  temporary.selectedTrack = -1;
  std::unique_ptr<CDataFile> written;
  const std::uint32_t status = temporary.WriteToFile(path, keepOpen, 1, mask, &written);
  // Detaches source before the temporary collection is destroyed, so the caller's track is not
  // deleted with it.
  set->RemoveTrack(0, 0);
  // Without keepOpen the written file closes when `written` goes out of scope.
  if (keepOpen) *outFile = std::move(written);
  return status;
}
