// CChunkArray: a chunk that holds named child chunks, stored inline (storage kind 0) or
// as one file per child in a directory (storage kind non-zero). A lazy array keeps
// CEmptyChunk placeholders that carry each child's data-file offset, id, size and name.
//
// Array part after the header: u32 storage kind, u32 lazy flag, the class body, then
//   data mode, inline:      u32 count, per child its name (u32 length, bytes) and the chunk;
//   data mode, directory:   nothing (children are files of GetChunkPath());
//   index mode:             u32 count, the child records, then the array's name.
//
// Reading trusts nothing: counts are checked against the bytes that remain, arrays nest
// at most kMaxChunkNesting deep, an id no class claims stops an index-mode read, and a
// data-mode read ends at the array's recorded end whatever its children read.
//
// Ownership: with owns-children set the array deletes its children (RemoveChild, the
// destructor); otherwise the children belong to whoever made them.
#pragma once

#include <cstdint>

#include "voicedb/chunk.h"

class CChunkArray : public CChunk {
 public:
  CChunkArray(std::uint32_t id, std::uint32_t ownsChildren, std::int32_t initialCapacity,
              std::int32_t growStep);
  ~CChunkArray() override;

  std::uint32_t Write(CChunkStream& stream) override;    // slot 1
  std::uint32_t Read(CChunkStream& stream) override;     // slot 3
  // Slot 7: when changed, writes "<GetChunkPath() without its separator>.dat" in data mode.
  std::uint32_t Save(std::uint32_t variant) override;
  std::uint32_t IsDeleted() const override;  // slot 8: any child reports deleted
  std::uint32_t IsChanged() const override;  // slot 9: changed, or any child changed
  // Slot 15: appends (growing by the grow step) and sets the child's parent; the new
  // index, or -1 when the child array cannot grow.
  virtual std::int32_t AddChild(CChunk* child);
  // Slot 16: removes child i (deleting it when the array owns its children); 2 for an
  // index outside 0..count-1.
  virtual std::uint32_t RemoveChild(std::int32_t index);

  // First child whose name equals `name` exactly; null for a null name or none.
  CChunk* FindChild(const char* name) const;
  std::int32_t IndexOfChild(const CChunk* child) const;
  bool ChildNameEquals(std::int32_t index, const char* name) const;
  std::int32_t GetChildCount() const { return count_; }
  CChunk* GetChild(std::int32_t index) const {
    return (index >= 0 && index < count_) ? children_[index] : nullptr;
  }
  CChunk* const* GetChildren() const { return children_; }
  // Sets the capacity and reallocates when n >= 1 (never below the count).
  void SetCapacity(std::int32_t n);
  std::uint32_t IsDirectoryStorage() const { return storageKind_; }
  std::uint32_t IsLazy() const { return lazy_; }
  void SetLazy(std::uint32_t lazy) { lazy_ = lazy; }
  std::uint32_t OwnsChildren() const { return ownsChildren_; }
  // Drops every child (deleting them when owned).
  void RemoveAllChildren();
  // For a directory-stored array: a stream on "<path>.dat" that owns its file, or null.
  std::unique_ptr<CFileChunkStream> OpenDataFile() const;

 protected:
  std::uint32_t lazy_ = 0;
  CChunk** children_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t growStep_ = 4;
  std::uint32_t ownsChildren_ = 0;

 private:
  std::uint32_t ReadIndexedChildren(CChunkStream& stream);
  std::uint32_t ReadInlineChildren(CChunkStream& stream);
  std::uint32_t ReadDirectoryChildren(CChunkStream& stream);
  std::uint32_t WriteInlineChildren(CChunkStream& stream);
  std::uint32_t WriteDirectoryChildren(CChunkStream& stream);
  bool DataFilePath(std::string& path) const;
  void ReplaceChild(std::int32_t index, CChunk* replacement);
};
