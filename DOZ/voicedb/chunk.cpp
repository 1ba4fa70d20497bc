/*
 * Serialises chunks as an id and size header followed by a body that subclasses supply, in two
 * stream modes. In normal mode Write writes a provisional header, then the body, then seeks back
 * to patch in the measured size. Read checks the header against the readable region, limits the
 * body read to the chunk end and then seeks to that end. In index mode a stored 64-bit offset
 * precedes id and size, no size is measured, and the name string follows the body.
 */
#include "voicedb/chunk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "voicedb/chunk_name.h"

CChunk::CChunk(std::uint32_t id) : id_(id) { std::strcpy(name_, "default"); }

CChunk::~CChunk() = default;

// Copies at most kChunkNameCapacity - 1 bytes and always terminates; a null name leaves the
// current name.
void CChunk::SetName(const char* name) {
  if (name == nullptr) return;
  std::size_t n = ::strnlen(name, kChunkNameCapacity - 1);
  std::memcpy(name_, name, n);
  name_[n] = '\0';
}

// id_ and size_ keep their values.
void CChunk::Reset() {
  offset_ = -1;
  parent_ = nullptr;
  deleted_ = 0;
  changed_ = 0;
  storageKind_ = 0;
  sourceStream_ = nullptr;
  std::strcpy(name_, "default");
}

void CChunk::ReadHeader(CChunkStream& stream) {
  if (!stream.HasFile()) return;
  if (stream.IsIndexMode()) {
    std::uint64_t offset = 0;
    stream.Read64(offset);
    stream.Read32(id_);
    stream.Read32(size_);
    // The chunk's end (offset + size) must be a file position: an offset near the 64-bit
    // limit is damage, not a place in any file.
    const std::uint64_t lastOffset =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - static_cast<std::uint64_t>(size_);
    if (offset > lastOffset) {
      stream.SetFailed();
      offset = 0;
    }
    offset_ = static_cast<std::int64_t>(offset);
    return;
  }
  offset_ = stream.GetPosition();
  stream.Read32(id_);
  stream.Read32(size_);
  if (stream.Failed()) return;
  // The stored size covers the header and must end inside the readable region.
  std::int64_t end = offset_ + static_cast<std::int64_t>(size_);
  // A size below 8 cannot cover its own header. Example: offset 1000, size 50, with position 1008
  // and 30 bytes remaining, gives end 1050 > 1038, so the stream fails.
  if (size_ < 8 || end > stream.GetPosition() + stream.Remaining()) stream.SetFailed();
}

void CChunk::WriteHeader(CChunkStream& stream) {
  if (stream.IsIndexMode()) {
    stream.Write64(static_cast<std::uint64_t>(offset_));
  } else {
    offset_ = stream.GetPosition();
  }
  stream.Write32(id_);
  stream.Write32(size_);
}

std::uint32_t CChunk::Write(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  if (stream.IsIndexMode()) {
    WriteHeader(stream);
    std::uint32_t status = WriteBody(stream);
    WriteName(stream);
    if (status == kChunkOk && stream.Failed()) status = kChunkBadData;
    return status;
  }
  std::int64_t start = stream.GetPosition();
  // The first header is written with size 0 and later overwritten; the measured size includes the
  // header.
  size_ = 0;
  WriteHeader(stream);
  std::uint32_t status = WriteBody(stream);
  std::int64_t end = stream.GetPosition();
  stream.Seek(start);
  std::int64_t size = end - start;
  if (size < 0 || size > static_cast<std::int64_t>(UINT32_MAX)) {
    stream.SetFailed();
    size = 0;
  }
  size_ = static_cast<std::uint32_t>(size);
  WriteHeader(stream);
  // Seeking back to the body's end lets the next write follow this chunk.
  stream.Seek(end);
  // The body's own status wins, and only a success becomes kChunkBadData when the stream failed.
  if (status == kChunkOk && stream.Failed()) status = kChunkBadData;
  return status;
}

std::uint32_t CChunk::OnWritten(CChunkStream&) { return kChunkOk; }

std::uint32_t CChunk::Read(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  ReadHeader(stream);
  if (stream.Failed()) return kChunkBadData;
  std::uint32_t status;
  if (stream.IsIndexMode()) {
    status = ReadBody(stream);
    // OnRead runs only after a successful body read.
    if (status == kChunkOk && !stream.Failed()) status = OnRead(stream);
    ReadName(stream);
  } else {
    std::int64_t end = offset_ + static_cast<std::int64_t>(size_);
    // The limit stops the body from reading past its chunk; the outer limit is restored, and the
    // seek skips any body bytes left unread.
    std::int64_t outerLimit = stream.SetLimit(end);
    status = ReadBody(stream);
    if (status == kChunkOk && !stream.Failed()) status = OnRead(stream);
    stream.SetLimit(outerLimit);
    stream.Seek(end);
  }
  if (stream.Failed()) return kChunkBadData;
  return status;
}

std::uint32_t CChunk::OnRead(CChunkStream&) { return kChunkOk; }

void CChunk::ReadName(CChunkStream& stream) { stream.ReadString(name_, kChunkNameCapacity); }

void CChunk::WriteName(CChunkStream& stream) { stream.WriteString(name_); }

// Clears only the changed flag; the argument is ignored.
std::uint32_t CChunk::Save(std::uint32_t) {
  changed_ = 0;
  return kChunkOk;
}

std::uint32_t CChunk::IsDeleted() const { return deleted_; }

std::uint32_t CChunk::IsChanged() const { return (changed_ != 0 || deleted_ != 0) ? 1 : 0; }

void CChunk::SetChanged(std::uint32_t changed) { changed_ = changed; }

void CChunk::SetParentChunk(CChunk* parent) { parent_ = parent; }

CChunk* CChunk::GetParentChunk() const { return parent_; }

std::uint32_t CChunk::WriteBody(CChunkStream&) { return kChunkOk; }

std::uint32_t CChunk::ReadBody(CChunkStream&) { return kChunkOk; }

// Walks from the root down. The root adds its raw name and '/', and each chunk with offset_ 0 or
// below adds its escaped name and '/'. A chunk with a positive offset_ adds nothing and removes
// the trailing slash. Example: root "db" above two offset-0 chunks "a" and "b" gives "db/a/b/".
// More than 4096 levels, as a parent cycle would produce, fail the call.
bool CChunk::GetChunkPath(std::string& out) const {
  out.clear();
  // Walk up iteratively: the depth of a tree is not bounded by the format.
  std::vector<const CChunk*> chain;
  for (const CChunk* c = this; c != nullptr; c = c->parent_) {
    chain.push_back(c);
    if (chain.size() > 4096) return false;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const CChunk* c = *it;
    if (c->parent_ == nullptr) {
      out = c->name_;
      out += '/';
    } else if (c->offset_ > 0) {
      if (!out.empty()) out.pop_back();
    } else {
      out += EscapeChunkName(c->name_);
      out += '/';
    }
    if (out.size() >= kChunkPathCapacity) {
      out.clear();
      return false;
    }
  }
  return true;
}

bool CChunk::GetChunkPath(char* buffer, std::size_t capacity) const {
  if (buffer == nullptr || capacity == 0) return false;
  std::string path;
  // Leaves an empty string and fails unless the path and its terminator fit.
  if (!GetChunkPath(path) || path.size() >= capacity) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

CDummyChunk::~CDummyChunk() = default;

// Writes the header with size_ as it stands: no body, no name and no size patching.
std::uint32_t CDummyChunk::Write(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  WriteHeader(stream);
  return kChunkOk;
}

std::uint32_t CDummyChunk::Read(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  // Reads only the header, without a limit or a seek to the chunk end; the OnRead status is
  // ignored.
  ReadHeader(stream);
  OnRead(stream);
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CDummyChunk::WriteBody(CChunkStream&) { return kChunkOk; }

std::uint32_t CDummyChunk::ReadBody(CChunkStream&) { return kChunkOk; }

CEmptyChunk::~CEmptyChunk() = default;

CSkipChunk::~CSkipChunk() = default;

// Moves the stream to the end of the chunk as last read.
std::uint32_t CSkipChunk::WriteBody(CChunkStream& stream) {
  stream.Seek(offset_ + static_cast<std::int64_t>(size_));
  return kChunkOk;
}

bool IsChunkPlaceholder(const CChunk* chunk) {
  return chunk != nullptr && dynamic_cast<const CEmptyChunk*>(chunk) != nullptr;
}

std::uint32_t SkipNextChunk(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkOk;
  CSkipChunk skip;
  // The qualified call uses the base Read, whose limit and final seek to the chunk end skip the
  // body; a stream without a file counts as success here.
  return skip.CChunk::Read(stream);
}

std::uint32_t CopyChunkBytes(CChunkStream& destination, CChunkStream& source) {
  if (!source.HasFile() || !destination.HasFile()) return kChunkNoFile;
  CDummyChunk header;
  header.Read(source);
  if (source.Failed()) return kChunkBadData;
  // Rewinds to the chunk start so the copy includes the header.
  source.Seek(header.GetOffset());
  // The 64 KiB buffer lies on the stack; any short read or write ends the copy with kChunkBadData.
  unsigned char buffer[65536];
  std::uint64_t left = header.GetSize();
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof(buffer)));
    if (source.ReadBytes(buffer, n) != n) return kChunkBadData;
    if (destination.WriteBytes(buffer, n) != n) return kChunkBadData;
    left -= n;
  }
  return kChunkOk;
}
