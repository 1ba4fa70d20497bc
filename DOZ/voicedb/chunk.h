// CChunk: a typed, sized record of a voice library that may stand inside a chunk tree.
//
// Layout of one chunk (little-endian):
//   data mode:  u32 id, u32 size (header included), body
//   index mode: u64 offset in the data file, u32 id, u32 size, body, name (u32 length, bytes)
//
// The virtual operations keep this slot order in every chunk class of the engine:
// destructor, Write, OnWritten, Read, OnRead, ReadName, WriteName, Save, IsDeleted,
// IsChanged, SetChanged, SetParentChunk, GetParentChunk, WriteBody, ReadBody.
// Read, Write, ReadBody, WriteBody and Save return a status (voicedb/chunk_id.h): 0 on
// success, kChunkNoFile for a stream without a file, kChunkBadData for truncated or
// inconsistent bytes. Nothing throws.
//
// Ownership: a chunk is owned by whoever made it, or by the array it was appended to when
// that array owns its children. Thread safety: one thread at a time per tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "voicedb/chunk_id.h"
#include "voicedb/chunk_stream.h"

inline constexpr std::size_t kChunkNameCapacity = 261;  // 260 characters and a NUL
inline constexpr std::size_t kChunkPathCapacity = 1024;  // engine path buffers

// The outcome of a body read or write that has run: kChunkBadData once the stream failed.
inline std::uint32_t StreamStatus(const CChunkStream& stream) {
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

class CChunk {
 public:
  explicit CChunk(std::uint32_t id);
  virtual ~CChunk();
  CChunk(const CChunk&) = delete;
  CChunk& operator=(const CChunk&) = delete;

  // Slot 1. Data mode: header, body, then the size is patched into the header.
  // Index mode: header (with the stored data-file offset), body, name.
  virtual std::uint32_t Write(CChunkStream& stream);
  // Slot 2: after an array wrote its children (index mode). Nothing in the base.
  virtual std::uint32_t OnWritten(CChunkStream& stream);
  // Slot 3. Header, body, OnRead; index mode then the name; data mode then seeks to the
  // chunk's end so bytes a class does not read are skipped.
  virtual std::uint32_t Read(CChunkStream& stream);
  // Slot 4: after the body (and an array's children) were read. Nothing in the base.
  virtual std::uint32_t OnRead(CChunkStream& stream);
  virtual void ReadName(CChunkStream& stream);   // slot 5
  virtual void WriteName(CChunkStream& stream);  // slot 6
  // Slot 7. A plain chunk only clears its changed flag.
  virtual std::uint32_t Save(std::uint32_t variant);
  virtual std::uint32_t IsDeleted() const;       // slot 8
  virtual std::uint32_t IsChanged() const;       // slot 9: changed or deleted
  virtual void SetChanged(std::uint32_t changed);  // slot 10
  virtual void SetParentChunk(CChunk* parent);   // slot 11
  virtual CChunk* GetParentChunk() const;        // slot 12
  virtual std::uint32_t WriteBody(CChunkStream& stream);  // slot 13: nothing in the base
  virtual std::uint32_t ReadBody(CChunkStream& stream);   // slot 14: nothing in the base

  const char* GetName() const { return name_; }
  // Copies at most 260 characters; an empty text empties the name; null changes nothing.
  void SetName(const char* name);
  // Offset -1, parent, flags, storage kind and source stream cleared, name "default".
  void Reset();
  void MarkDeleted() { deleted_ = 1; }
  std::uint32_t IsMarkedDeleted() const { return deleted_; }

  // In index mode a record whose offset plus size passes the largest file position fails
  // the stream.
  void ReadHeader(CChunkStream& stream);
  void WriteHeader(CChunkStream& stream);

  // The directory in which the chunk's own files live, ending with '/': a root gives its
  // name and '/'; a chunk stored inside its parent's file (offset > 0) its parent's path
  // without the last character; any other chunk its parent's path, its escaped name, '/'.
  // False (and `out` cleared) when the path would need kChunkPathCapacity bytes or more.
  bool GetChunkPath(std::string& out) const;
  // The same into a caller's buffer of `capacity` bytes (NUL-terminated).
  bool GetChunkPath(char* buffer, std::size_t capacity) const;

  std::uint32_t GetId() const { return id_; }
  void SetId(std::uint32_t id) { id_ = id; }
  std::uint32_t GetSize() const { return size_; }
  void SetSize(std::uint32_t size) { size_ = size; }
  std::int64_t GetOffset() const { return offset_; }
  void SetOffset(std::int64_t offset) { offset_ = offset; }
  std::uint32_t GetStorageKind() const { return storageKind_; }
  void SetStorageKind(std::uint32_t kind) { storageKind_ = kind; }
  CChunkStream* GetSourceStream() const { return sourceStream_; }
  void SetSourceStream(CChunkStream* stream) { sourceStream_ = stream; }

 protected:
  std::uint32_t id_;
  std::uint32_t size_ = 0;
  std::int64_t offset_ = -1;
  char name_[kChunkNameCapacity];
  CChunk* parent_ = nullptr;
  std::uint32_t deleted_ = 0;
  std::uint32_t changed_ = 0;
  std::uint32_t storageKind_ = 0;
  CChunkStream* sourceStream_ = nullptr;
};

// Id 0; used only to look at the next header (Read: header and OnRead; Write: header).
class CDummyChunk : public CChunk {
 public:
  CDummyChunk() : CChunk(0) {}
  ~CDummyChunk() override;
  std::uint32_t Write(CChunkStream& stream) override;
  std::uint32_t Read(CChunkStream& stream) override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;
};

// "EMPT": a placeholder for a child of a lazy array that is not loaded. Read from an index
// file it carries the real child's id, size and data-file offset.
class CEmptyChunk : public CChunk {
 public:
  CEmptyChunk() : CChunk(MakeChunkId("EMPT")) {}
  ~CEmptyChunk() override;
};

// Id 0; used only to step over a chunk.
class CSkipChunk : public CChunk {
 public:
  CSkipChunk() : CChunk(0) {}
  ~CSkipChunk() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // seeks to offset + size
};

// True for the placeholders of lazy arrays (whatever id they carry).
bool IsChunkPlaceholder(const CChunk* chunk);

// Steps over the next chunk (data mode: to its offset + size). 0 with a null file.
std::uint32_t SkipNextChunk(CChunkStream& stream);
// Copies the next chunk of `source` (data mode) byte for byte to `destination`.
std::uint32_t CopyChunkBytes(CChunkStream& destination, CChunkStream& source);
