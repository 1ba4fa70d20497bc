/*
 * Reads and writes chunk arrays: chunks that hold an ordered list of named child chunks in a
 * pointer block obtained from realloc and grown by growStep_. Read takes the header, storage kind,
 * lazy flag and class body. It then picks a path by mode: index-mode records, inline children in
 * the same stream, or one file per child in the array's folder. Write mirrors this, and in data
 * mode it writes the header twice so the size can be patched in after the children. Lazy arrays
 * keep CEmptyChunk placeholders holding offsets into sourceStream_, from which WriteInlineChildren
 * copies those children unchanged.
 */
#include "voicedb/chunk_array.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "voicedb/chunk_name.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/path_functions.h"

namespace {

// Smallest index-mode child record: 16-byte header and a 4-byte name length.
constexpr std::uint64_t kMinIndexRecord = 20;

// Keeps the nesting count of a stream for the duration of one array read.
class NestingScope {
 public:
  // The count goes up on entry and down in the destructor, so every return of Read restores it.
  // TooDeep is checked after the increment, so kMaxChunkNesting nested arrays pass and one more
  // fails.
  explicit NestingScope(CChunkStream& stream) : stream_(stream) { ++stream_.nesting; }
  ~NestingScope() { --stream_.nesting; }
  bool TooDeep() const { return stream_.nesting > kMaxChunkNesting; }

 private:
  CChunkStream& stream_;
};

// ASCII-only folding: adding 32 maps 'A'..'Z' to 'a'..'z'. The result is true only when both
// strings end together, so ".tx" does not match ".txt".
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

// The match ignores case, so ".TXT" is skipped too. ".new" is the temporary name
// WriteDirectoryChildren gives a rewritten child file before renaming it.
bool IsIgnoredExtension(const char* extension) {
  static const char* const kIgnored[] = {".", "..", ".txt", ".inf", ".new", ".array"};
  for (const char* ignored : kIgnored) {
    if (EqualsIgnoringCase(extension, ignored)) return true;
  }
  return false;
}

// True only for a regular file, so a directory of that name counts as absent.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder that already exists counts as success, so repeated saves reuse it. EEXIST caused by a
// plain file of that name fails.
bool MakeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0755) == 0) return true;
  return errno == EEXIST && IsDirectoryPath(folder.c_str());
}

}  // namespace

CChunkArray::CChunkArray(std::uint32_t id, std::uint32_t ownsChildren, std::int32_t initialCapacity,
                         std::int32_t growStep)
    : CChunk(id), growStep_(growStep), ownsChildren_(ownsChildren) {
  // A capacity below 1 leaves the pointer block unallocated until the first AddChild.
  if (initialCapacity >= 1) SetCapacity(initialCapacity);
}

CChunkArray::~CChunkArray() {
  // Owned children are deleted before the block itself is released. The block comes from realloc,
  // hence free.
  RemoveAllChildren();
  std::free(children_);
}

// The block and capacity are kept and only the count drops to zero, so later AddChild calls reuse
// the memory.
void CChunkArray::RemoveAllChildren() {
  if (ownsChildren_) {
    for (std::int32_t i = 0; i < count_; ++i) delete children_[i];
  }
  count_ = 0;
}

void CChunkArray::SetCapacity(std::int32_t n) {
  if (n < 1) return;
  // Clamping to the count keeps every held pointer. If realloc fails, the old block and capacity
  // stay as they were.
  if (n < count_) n = count_;
  void* grown = std::realloc(children_, static_cast<std::size_t>(n) * sizeof(CChunk*));
  if (grown == nullptr) return;
  children_ = static_cast<CChunk**>(grown);
  capacity_ = n;
}

std::int32_t CChunkArray::AddChild(CChunk* child) {
  if (child == nullptr) return -1;
  // The block grows only when full, by growStep_, or by 1 when the step is 0 or less: capacity 4
  // with step 4 becomes 8 on the fifth child. The check before the sum keeps capacity_ + step
  // within int32.
  if (count_ == capacity_) {
    std::int32_t step = growStep_ > 0 ? growStep_ : 1;
    if (capacity_ > std::numeric_limits<std::int32_t>::max() - step) return -1;
    std::int32_t grownCapacity = capacity_ + step;
    void* grown = std::realloc(children_, static_cast<std::size_t>(grownCapacity) * sizeof(CChunk*));
    if (grown == nullptr) return -1;
    children_ = static_cast<CChunk**>(grown);
    capacity_ = grownCapacity;
  }
  children_[count_] = child;
  ++count_;
  child->SetParentChunk(this);
  return count_ - 1;
}

std::uint32_t CChunkArray::RemoveChild(std::int32_t index) {
  if (index < 0 || index >= count_) return kChunkOutOfRange;
  if (ownsChildren_) delete children_[index];
  std::memmove(children_ + index, children_ + index + 1,
               static_cast<std::size_t>(count_ - index - 1) * sizeof(CChunk*));
  --count_;
  // The block shrinks to exactly count_ once more than growStep_ slots are free. For example,
  // count 3, capacity 8 and step 4 gives 3 < 4 and a realloc to 3. An emptied array frees the
  // block, and a failed shrink keeps the larger one.
  if (count_ < capacity_ - growStep_) {
    if (count_ == 0) {
      std::free(children_);
      children_ = nullptr;
      capacity_ = 0;
    } else {
      void* shrunk = std::realloc(children_, static_cast<std::size_t>(count_) * sizeof(CChunk*));
      if (shrunk != nullptr) {
        children_ = static_cast<CChunk**>(shrunk);
        capacity_ = count_;
      }
    }
  }
  return kChunkOk;
}

// Expects an index inside 0..count-1 and a non-null replacement, as WriteInlineChildren passes.
// The old child is deleted only when owned.
void CChunkArray::ReplaceChild(std::int32_t index, CChunk* replacement) {
  if (ownsChildren_) delete children_[index];
  children_[index] = replacement;
  replacement->SetParentChunk(this);
}

// A case-sensitive linear search; with duplicate names, the earliest child wins.
CChunk* CChunkArray::FindChild(const char* name) const {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (std::strcmp(children_[i]->GetName(), name) == 0) return children_[i];
  }
  return nullptr;
}

std::int32_t CChunkArray::IndexOfChild(const CChunk* child) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    if (children_[i] == child) return i;
  }
  return -1;
}

bool CChunkArray::ChildNameEquals(std::int32_t index, const char* name) const {
  if (name == nullptr || index < 0 || index >= count_) return false;
  return std::strcmp(children_[index]->GetName(), name) == 0;
}

// Only the children are consulted, not the array's own deleted_ flag.
std::uint32_t CChunkArray::IsDeleted() const {
  for (std::int32_t i = 0; i < count_; ++i) {
    if (children_[i]->IsDeleted()) return 1;
  }
  return 0;
}

std::uint32_t CChunkArray::IsChanged() const {
  if (changed_) return 1;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (children_[i]->IsChanged()) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Reading

std::uint32_t CChunkArray::Read(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  // The scope is built first, so whichever return below is taken, the nesting count comes back
  // down.
  NestingScope nesting(stream);
  if (nesting.TooDeep()) {
    stream.SetFailed();
    return kChunkBadData;
  }
  RemoveAllChildren();
  ReadHeader(stream);
  if (stream.Failed()) return kChunkBadData;

  const bool indexMode = stream.IsIndexMode();
  // In data mode the stream is limited to the header's offset plus size, so offset 100 and size 40
  // bound everything at 140; the outer limit is restored afterwards. Index mode has no such bound.
  const std::int64_t end = offset_ + static_cast<std::int64_t>(size_);
  std::int64_t outerLimit = indexMode ? 0 : stream.SetLimit(end);

  stream.Read32(storageKind_);
  stream.Read32(lazy_);
  // ReadBody reads the subclass's own fields before the children, matching WriteBody's place in
  // Write.
  std::uint32_t status = ReadBody(stream);
  if (status == kChunkOk && !stream.Failed()) {
    if (indexMode) status = ReadIndexedChildren(stream);
    else if (storageKind_ == 0) status = ReadInlineChildren(stream);
    else status = ReadDirectoryChildren(stream);
  }
  // OnRead runs only after the children are in, so a subclass can use them.
  if (status == kChunkOk && !stream.Failed()) status = OnRead(stream);
  if (indexMode) {
    if (!stream.Failed()) ReadName(stream);
  } else {
    stream.SetLimit(outerLimit);
    stream.Seek(end);  // trailing bytes never misalign the next sibling
  }
  if (stream.Failed()) return kChunkBadData;
  return status;
}

// Require checks count times 20 bytes against what remains before anything is made, so a huge
// forged count fails at once. A lazy inline array turns each record's header and name into a
// placeholder; a directory-stored array reads every child in full.
std::uint32_t CChunkArray::ReadIndexedChildren(CChunkStream& stream) {
  std::uint32_t count = 0;
  stream.Read32(count);
  if (stream.Failed() || !stream.Require(count, kMinIndexRecord)) return kChunkBadData;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (lazy_ && storageKind_ == 0) {
      auto* placeholder = new CEmptyChunk();
      placeholder->SetParentChunk(this);
      placeholder->ReadHeader(stream);
      placeholder->ReadName(stream);
      if (stream.Failed() || AddChild(placeholder) < 0) {
        delete placeholder;
        stream.SetFailed();
        return kChunkBadData;
      }
      continue;
    }
    CChunk* child = CreateChunkFromStream(stream);
    if (child == nullptr) {
      // No body length in an index record: an unknown id cannot be stepped over.
      stream.SetFailed();
      return kChunkBadData;
    }
    child->SetParentChunk(this);
    std::uint32_t status = child->Read(stream);
    if (status != kChunkOk || stream.Failed()) {
      delete child;
      stream.SetFailed();
      return status != kChunkOk ? status : kChunkBadData;
    }
    char name[kChunkNameCapacity];
    std::memcpy(name, child->GetName(), kChunkNameCapacity);
    if (AddChild(child) < 0) {
      delete child;
      stream.SetFailed();
      return kChunkBadData;
    }
    if (storageKind_ != 0) child->SetName(name);
  }
  return kChunkOk;
}

// The loop also stops at the array's recorded end, so a count larger than the children present
// ends with the bytes. With lazy set, each child becomes a placeholder holding its chunk's stream
// position, and SkipNextChunk steps over the unread chunk.
std::uint32_t CChunkArray::ReadInlineChildren(CChunkStream& stream) {
  std::uint32_t count = 0;
  stream.Read32(count);
  const std::int64_t end = offset_ + static_cast<std::int64_t>(size_);
  for (std::uint32_t i = 0; i < count && !stream.Failed() && stream.GetPosition() < end; ++i) {
    std::unique_ptr<char[]> name;
    stream.ReadNewString(name);
    if (stream.Failed()) break;
    if (lazy_) {
      auto* placeholder = new CEmptyChunk();
      placeholder->SetParentChunk(this);
      if (name) placeholder->SetName(name.get());
      placeholder->SetOffset(stream.GetPosition());
      SkipNextChunk(stream);
      if (stream.Failed() || AddChild(placeholder) < 0) {
        delete placeholder;
        stream.SetFailed();
        break;
      }
      continue;
    }
    CChunk* child = CreateChunkFromStream(stream);
    // A child created before the stream failed is discarded; deleting null does nothing.
    if (stream.Failed()) {
      delete child;
      break;
    }
    if (child == nullptr) {
      SkipNextChunk(stream);  // an id no class claims is stepped over by its size
      continue;
    }
    child->SetParentChunk(this);
    if (name) child->SetName(name.get());
    std::uint32_t status = child->Read(stream);
    if (status != kChunkOk || stream.Failed() || AddChild(child) < 0) {
      delete child;
      stream.SetFailed();
      return status != kChunkOk ? status : kChunkBadData;
    }
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

// Each regular file in the folder whose extension is not ignored becomes a child named by its
// unescaped base name. A base of 256 characters or more, an unopenable file or an unknown id is
// passed over. The child stream inherits the variant and nesting count, so the depth limit spans
// files.
std::uint32_t CChunkArray::ReadDirectoryChildren(CChunkStream& stream) {
  std::string folder;
  if (!GetChunkPath(folder)) return kChunkOk;  // a path that does not fit opens nothing
  std::vector<std::string> names;
  ListDirectoryEntries(folder.c_str(), names);
  for (const std::string& entry : names) {
    if (entry == "." || entry == "..") continue;
    const char* extension = FindPathExtension(entry.c_str());
    if (IsIgnoredExtension(extension)) continue;
    std::string path = folder + entry;
    if (path.size() >= kChunkPathCapacity || IsDirectoryPath(path.c_str())) continue;
    // extension points inside entry, so the difference is the base length: "a.b" with extension
    // ".b" gives base "a".
    std::string base(entry.c_str(), static_cast<std::size_t>(extension - entry.c_str()));
    if (base.size() >= 256) continue;
    std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kRead);
    if (!file) continue;
    CChunkStream childStream(file.get(), 0);
    childStream.variant = stream.variant;
    childStream.nesting = stream.nesting;
    CChunk* child = CreateChunkFromStream(childStream);
    if (childStream.Failed()) {
      delete child;
      stream.SetFailed();
      return kChunkBadData;
    }
    if (child == nullptr) continue;  // a file whose id no class claims is skipped
    std::string name = UnescapeChunkName(base.c_str());
    child->SetParentChunk(this);
    child->SetName(name.c_str());
    std::uint32_t status = child->Read(childStream);
    if (status != kChunkOk || childStream.Failed() || AddChild(child) < 0) {
      delete child;
      stream.SetFailed();
      return status != kChunkOk ? status : kChunkBadData;
    }
    child->SetName(name.c_str());
  }
  return kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Writing

std::uint32_t CChunkArray::Write(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  const bool indexMode = stream.IsIndexMode();
  const std::int64_t start = stream.GetPosition();
  // Data mode first writes the header with size 0. After the children, the length from start to
  // end is written over it and the stream returns to end.
  if (!indexMode) size_ = 0;
  WriteHeader(stream);
  stream.Write32(storageKind_);
  stream.Write32(lazy_);
  std::uint32_t status = WriteBody(stream);
  if (status != kChunkOk) return status;

  // Index mode writes every child, marked deleted or not, then the name, and leaves changed_ as it
  // was.
  if (indexMode) {
    stream.Write32(static_cast<std::uint32_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) {
      status = children_[i]->Write(stream);
      if (status != kChunkOk) return status;
    }
    OnWritten(stream);
    WriteName(stream);
    return stream.Failed() ? kChunkBadData : kChunkOk;
  }

  status = storageKind_ == 0 ? WriteInlineChildren(stream) : WriteDirectoryChildren(stream);
  if (status != kChunkOk) return status;

  const std::int64_t end = stream.GetPosition();
  stream.Seek(start);
  // A length above UINT32_MAX cannot fit the u32 size field.
  if (end - start > static_cast<std::int64_t>(UINT32_MAX)) return kChunkBadData;
  size_ = static_cast<std::uint32_t>(end - start);
  WriteHeader(stream);
  stream.Seek(end);
  changed_ = 0;
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CChunkArray::WriteInlineChildren(CChunkStream& stream) {
  // The count excludes children marked deleted, so it matches the records that follow. Those
  // children are removed only after the loop, from the back, so indices stay valid while writing.
  std::uint32_t live = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (!children_[i]->IsMarkedDeleted()) ++live;
  }
  stream.Write32(live);
  for (std::int32_t i = 0; i < count_; ++i) {
    CChunk* child = children_[i];
    if (child->IsMarkedDeleted()) continue;
    stream.WriteString(child->GetName());
    if (IsChunkPlaceholder(child)) {
      // Never loaded: copied unchanged from the stream the array was read from.
      if (sourceStream_ == nullptr) return kChunkNoFile;
      sourceStream_->Seek(child->GetOffset());
      // The placeholder's offset moves to where its copy lands, so the next write, with this
      // stream as source, finds it there.
      child->SetOffset(stream.GetPosition());
      std::uint32_t status = CopyChunkBytes(stream, *sourceStream_);
      if (status != kChunkOk) return status;
    } else {
      // While writing, the child sees the array's source stream so its own placeholders can be
      // copied; the link is cleared right after.
      child->SetSourceStream(sourceStream_);
      std::uint32_t status = child->Write(stream);
      child->SetSourceStream(nullptr);
      if (status != kChunkOk) return status;
      // A lazy array swaps the written child for a placeholder at the offset the child has after
      // writing, deleting it when owned. OnRead then runs on whichever object remains.
      if (lazy_) {
        auto* placeholder = new CEmptyChunk();
        placeholder->SetName(child->GetName());
        placeholder->SetOffset(child->GetOffset());
        ReplaceChild(i, placeholder);
        child = placeholder;
      }
      child->OnRead(stream);
    }
    child->SetChanged(0);
  }
  for (std::int32_t i = count_ - 1; i >= 0; --i) {
    if (children_[i]->IsMarkedDeleted()) RemoveChild(i);
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CChunkArray::WriteDirectoryChildren(CChunkStream& stream) {
  std::string folder;
  if (!GetChunkPath(folder)) return kChunkNoFile;
  // GetChunkPath ends with '/'; it is dropped for mkdir unless the path is one character long.
  std::string bare = folder;
  if (bare.size() > 1) bare.pop_back();
  if (!MakeFolder(bare)) return kChunkNoFile;
  for (std::int32_t i = 0; i < count_;) {
    CChunk* child = children_[i];
    std::string file = folder + EscapeChunkName(child->GetName());
    // The 4 spare bytes leave room for the ".dat" and ".new" names built from this one.
    if (file.size() + 4 >= kChunkPathCapacity) return kChunkNoFile;
    // A deleted child's file is removed; a directory-stored child also loses its folder and its
    // .dat file. RemoveChild shifts the rest down, so i stays put.
    if (child->IsMarkedDeleted()) {
      std::remove(file.c_str());
      if (child->GetStorageKind() != 0) {
        RemoveDirectoryTree(file.c_str());
        std::remove((file + ".dat").c_str());  // else the child would be read back
      }
      RemoveChild(i);
      continue;
    }
    // Only changed children that are not placeholders are written; the others keep their files.
    if (!IsChunkPlaceholder(child) && child->IsChanged()) {
      std::uint32_t status;
      if (child->GetStorageKind() != 0) {
        status = child->Save(0);
      } else if (FileExists(file)) {
        std::string fresh = file + ".new";
        std::unique_ptr<CDataFile> oldFile = CDataFile::Open(file, CDataFile::Mode::kRead);
        std::unique_ptr<CDataFile> newFile = CDataFile::Open(fresh, CDataFile::Mode::kWrite);
        if (!oldFile || !newFile) return kChunkNoFile;
        CChunkStream source(oldFile.get(), 0);
        source.variant = stream.variant;
        CChunkStream destination(newFile.get(), 0);
        destination.variant = stream.variant;
        child->SetSourceStream(&source);
        status = child->Write(destination);
        child->SetSourceStream(nullptr);
        // Both files are closed before remove and rename touch them.
        oldFile.reset();
        newFile.reset();
        if (status == kChunkOk) {
          std::remove(file.c_str());
          if (std::rename(fresh.c_str(), file.c_str()) != 0) status = kChunkNoFile;
        } else {
          std::remove(fresh.c_str());
        }
      } else {
        std::unique_ptr<CDataFile> newFile = CDataFile::Open(file, CDataFile::Mode::kWrite);
        if (!newFile) return kChunkNoFile;
        CChunkStream destination(newFile.get(), 0);
        destination.variant = stream.variant;
        status = child->Write(destination);
      }
      if (status != kChunkOk) return status;
    }
    child->SetChanged(0);
    ++i;
  }
  return kChunkOk;
}

// A folder path "root/a/" gives "root/a.dat". The result is false when that needs
// kChunkPathCapacity bytes or more.
bool CChunkArray::DataFilePath(std::string& path) const {
  if (!GetChunkPath(path)) return false;
  if (!path.empty()) path.pop_back();
  path += ".dat";
  return path.size() < kChunkPathCapacity;
}

std::uint32_t CChunkArray::Save(std::uint32_t variant) {
  // An unchanged array returns at once without opening a file. Otherwise the whole array is
  // written in data mode into its .dat file, and directory-stored children are handled inside that
  // Write.
  if (!IsChanged()) return kChunkOk;
  std::string path;
  if (!DataFilePath(path)) return kChunkNoFile;
  std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kWrite);
  if (!file) return kChunkNoFile;
  CChunkStream stream(file.get(), 0);
  stream.variant = variant;
  std::uint32_t status = Write(stream);
  changed_ = 0;
  return status;
}

std::unique_ptr<CFileChunkStream> CChunkArray::OpenDataFile() const {
  // Null for an inline array, a path that does not fit or a file that cannot be opened; the
  // returned stream owns the opened file.
  if (storageKind_ == 0) return nullptr;
  std::string path;
  if (!DataFilePath(path)) return nullptr;
  std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kRead);
  if (!file) return nullptr;
  return std::make_unique<CFileChunkStream>(std::move(file));
}
