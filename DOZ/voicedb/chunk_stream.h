// CChunkStream: a logical position on a CDataFile plus the reading and writing settings
// that chunk classes consult. Every primitive transfers little-endian values at the
// position and advances it by the bytes actually transferred; with no file every
// primitive does nothing and returns 0.
//
// Hostile input: a stream read from a file trusts nothing in it. Reads never pass the
// current limit (the end of the file, or of the data-mode chunk being read); a read that
// comes up short marks the stream failed, and from then on every read transfers nothing,
// so readers unwind quickly. Readers check counts with CanHold() before they allocate.
//
// Ownership: the stream borrows its file and never closes it. One stream is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDataFile;
class CSMSCollection;

inline constexpr std::uint64_t kAllFrameDataGroups = 0x6f0fffffffULL;
// Chunk arrays nest at most this deep in one read.
inline constexpr int kMaxChunkNesting = 64;

class CChunkStream {
 public:
  explicit CChunkStream(CDataFile* file = nullptr, std::int64_t start = 0);
  ~CChunkStream() = default;  // never closes the file
  CChunkStream(const CChunkStream&) = delete;
  CChunkStream& operator=(const CChunkStream&) = delete;

  // Every setting back to its default and no file; the position is kept.
  void Reset();

  CDataFile* GetFile() const { return file_; }
  bool HasFile() const { return file_ != nullptr; }
  std::int64_t GetPosition() const { return position_; }
  void Seek(std::int64_t position) { position_ = position; }

  // --- primitives: each returns the number of bytes transferred ---
  std::size_t Read16(std::uint16_t& value);
  std::size_t Read16(std::int16_t& value);
  std::size_t Read32(std::uint32_t& value);
  std::size_t Read32(std::int32_t& value);
  std::size_t Read32(float& value);
  std::size_t Read64(std::uint64_t& value);
  std::size_t Read64(std::int64_t& value);
  std::size_t Read64(double& value);
  std::size_t Write16(std::uint16_t value);
  std::size_t Write32(std::uint32_t value);
  std::size_t Write32(std::int32_t value) { return Write32(static_cast<std::uint32_t>(value)); }
  std::size_t Write32(float value);
  std::size_t Write64(std::uint64_t value);
  std::size_t Write64(std::int64_t value) { return Write64(static_cast<std::uint64_t>(value)); }
  std::size_t Write64(double value);
  std::size_t ReadBytes(void* buffer, std::size_t n);
  std::size_t WriteBytes(const void* buffer, std::size_t n);
  // n 16-bit values (2n bytes).
  std::size_t ReadArray16(std::uint16_t* buffer, std::size_t n);
  // n signed 16-bit values (2n bytes); a null source writes n zeros. Returns the bytes
  // written (0 without a file).
  std::size_t WriteInt16s(const std::int16_t* source, std::size_t n);
  // n 32-bit floats (4n bytes) in one read; the values Read32 gives one by one, also for
  // an array cut short by the end of the file (the missing bytes read as 0).
  std::size_t ReadArray32(float* buffer, std::size_t n);
  std::size_t ReadArray32(std::uint32_t* buffer, std::size_t n);
  // n 64-bit doubles (8n bytes) in one read, as Read64 gives them one by one.
  std::size_t ReadArray64(double* buffer, std::size_t n);
  // u32 length L then L bytes: keeps min(L, capacity - 1) bytes and a NUL, skips the rest.
  // L of 0 or less (as a signed value) reads nothing more and leaves the buffer unchanged.
  std::size_t ReadString(char* buffer, std::size_t capacity);
  // The same into a reusable string (its capacity is kept); `present` false for L <= 0.
  std::size_t ReadString(std::string& text, bool* present = nullptr);
  // u32 length L; null for L <= 0, else a new NUL-terminated buffer of L bytes.
  std::size_t ReadNewString(std::unique_ptr<char[]>& text);
  // u32 length (without NUL), then the bytes; a null text is written as length 0.
  std::size_t WriteString(const char* text);
  std::size_t WriteString(const std::string& text);

  // --- hostile-input guards ---
  bool Failed() const { return failed_; }
  void SetFailed() { failed_ = true; }
  void ClearFailed() { failed_ = false; }
  // Bytes that can still be read before the limit (0 without a file).
  std::int64_t Remaining() const;
  // True when `count` items of at least `unitSize` bytes each fit in Remaining();
  // safe against overflow.
  bool CanHold(std::uint64_t count, std::uint64_t unitSize) const;
  // Checks CanHold and marks the stream failed when it does not hold.
  bool Require(std::uint64_t count, std::uint64_t unitSize);
  // The end of the readable region (absolute position); reads stop there.
  std::int64_t GetLimit() const { return limit_; }
  // Sets the limit and returns the previous one (restore it with SetLimit).
  std::int64_t SetLimit(std::int64_t end);
  // Depth of chunk arrays being read through this stream.
  int nesting = 0;

  // --- settings read or set by chunk classes ---
  std::uint32_t loadFrames = 1;        // regions read their frame lists at once
  std::uint32_t dataFileFlag = 0;      // regions release frame data and re-read on demand
  std::uint32_t reservedFlag = 1;      // set by the spectral container writer
  std::uint32_t indexMode = 0;         // 0 data mode, non-zero index mode
  std::uint64_t dataGroupMask = kAllFrameDataGroups;  // frame groups that are written
  std::uint32_t legacyContainer = 0;   // set by the spectral container reader
  char containerTag[4] = {'S', 'M', 'S', '2'};
  std::uint32_t formatVersion = 0;     // set by the singer reader and writer
  std::uint32_t variant = 0;           // shorter body layouts; copied to directory children
  std::uint32_t trackCounter = 0;      // numbers tracks as they are written
  CSMSCollection* collection = nullptr;

  bool IsIndexMode() const { return indexMode != 0; }
  // Takes the reading settings of `other` (format version, variant, load-frames flag, data
  // groups) in data mode: a private stream over the same file then reads what `other` reads.
  void CopyReadSettings(const CChunkStream& other) {
    formatVersion = other.formatVersion;
    variant = other.variant;
    loadFrames = other.loadFrames;
    dataGroupMask = other.dataGroupMask;
    indexMode = 0;
  }

 private:
  std::size_t ReadRaw(void* buffer, std::size_t n);
  std::size_t WriteRaw(const void* buffer, std::size_t n);

  CDataFile* file_ = nullptr;
  std::int64_t position_ = 0;
  std::int64_t limit_ = INT64_MAX;
  bool failed_ = false;
};

// A stream that owns the file it reads or writes (closed with the stream).
class CFileChunkStream : public CChunkStream {
 public:
  explicit CFileChunkStream(std::unique_ptr<CDataFile> file);
  ~CFileChunkStream();

 private:
  std::unique_ptr<CDataFile> ownedFile_;
};
