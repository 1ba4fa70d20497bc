/*
 * Implements CChunkStream's primitives on top of CDataFile::ReadAt and WriteAt. Every read funnels
 * through ReadRaw, which clips to the limit and the file size, zero-fills what it cannot read and
 * latches the failed flag. Typed reads decode their bytes with LoadLittleEndian; writes encode
 * with StoreLittleEndian and go through WriteRaw. The string readers first use Require to check
 * that the whole stored string lies before the limit, and only then allocate or skip.
 */
#include "voicedb/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "voicedb/data_file.h"

namespace {

// Assembles the bytes low byte first into an unsigned integer of T's width, then copies its bits
// into T, so floats keep their exact bit pattern: {0x34, 0x12} as uint16_t gives 0x1234.
template <typename T>
T LoadLittleEndian(const unsigned char* bytes) {
  using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
  U raw = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) raw |= static_cast<U>(bytes[i]) << (8 * i);
  T value;
  std::memcpy(&value, &raw, sizeof(T));
  return value;
}

template <typename T>
void StoreLittleEndian(T value, unsigned char* bytes) {
  using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
  U raw;
  std::memcpy(&raw, &value, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(raw >> (8 * i));
}

}  // namespace

CChunkStream::CChunkStream(CDataFile* file, std::int64_t start) : file_(file) {
  // Without a file the start is ignored and the position stays 0.
  if (file_ != nullptr) position_ = start;
}

void CChunkStream::Reset() {
  file_ = nullptr;
  limit_ = INT64_MAX;
  failed_ = false;
  nesting = 0;
  loadFrames = 1;
  dataFileFlag = 0;
  reservedFlag = 1;
  indexMode = 0;
  dataGroupMask = kAllFrameDataGroups;
  legacyContainer = 0;
  std::memcpy(containerTag, "SMS2", 4);
  formatVersion = 0;
  variant = 0;
  trackCounter = 0;
  collection = nullptr;
}

std::int64_t CChunkStream::Remaining() const {
  if (file_ == nullptr) return 0;
  // The readable end is the nearer of the limit and the file size: limit 100, size 80 and position
  // 70 leave 10 bytes.
  std::int64_t end = std::min(limit_, file_->Size());
  if (end <= position_ || position_ < 0) return 0;
  return end - position_;
}

bool CChunkStream::CanHold(std::uint64_t count, std::uint64_t unitSize) const {
  std::uint64_t remaining = static_cast<std::uint64_t>(Remaining());
  if (unitSize == 0) return true;
  // Dividing the remaining bytes, instead of multiplying count by unitSize, cannot overflow: 3
  // items of 8 bytes against 20 remaining tests 3 <= 2, which is false.
  return count <= remaining / unitSize;
}

bool CChunkStream::Require(std::uint64_t count, std::uint64_t unitSize) {
  if (CanHold(count, unitSize)) return true;
  failed_ = true;
  return false;
}

std::int64_t CChunkStream::SetLimit(std::int64_t end) {
  std::int64_t old = limit_;
  limit_ = end;
  return old;
}

std::size_t CChunkStream::ReadRaw(void* buffer, std::size_t n) {
  if (file_ == nullptr || n == 0) return 0;
  // After a failure every read zero-fills its buffer and returns 0, so any value decoded later
  // reads as 0.
  if (failed_) {
    std::memset(buffer, 0, n);
    return 0;
  }
  // A read that lies wholly within the limit and the file's bytes in memory: the copy the
  // general path below makes, without its calls.
  std::uint64_t count = 0;
  if (const std::uint8_t* bytes = file_->ReadableBytes(&count)) {
    const std::uint64_t from = static_cast<std::uint64_t>(position_);
    // n <= count is tested before count - n so the subtraction cannot wrap; a negative position or
    // limit sends the read to the general path.
    if (position_ >= 0 && n <= count && from <= count - n && limit_ >= 0 &&
        from + n <= static_cast<std::uint64_t>(limit_)) {
      std::memcpy(buffer, bytes + from, n);
      position_ += static_cast<std::int64_t>(n);
      return n;
    }
  }
  // At most Remaining() bytes are read, and anything short of n is zeroed and fails the stream: n
  // 8 with 5 remaining reads 5, zeroes 3 and advances the position by 5.
  std::size_t allowed = static_cast<std::size_t>(
      std::min<std::uint64_t>(n, static_cast<std::uint64_t>(Remaining())));
  std::int64_t got = allowed > 0 ? file_->ReadAt(buffer, allowed, static_cast<std::uint64_t>(position_)) : 0;
  if (got < 0) got = 0;
  if (static_cast<std::size_t>(got) < n) {
    std::memset(static_cast<unsigned char*>(buffer) + got, 0, n - static_cast<std::size_t>(got));
    failed_ = true;
  }
  position_ += got;
  return static_cast<std::size_t>(got);
}

std::size_t CChunkStream::WriteRaw(const void* buffer, std::size_t n) {
  if (file_ == nullptr || n == 0) return 0;
  // A negative position cannot be passed to WriteAt as an offset, so the write fails instead;
  // writes check neither the limit nor an earlier failure.
  if (position_ < 0) {
    failed_ = true;
    return 0;
  }
  std::int64_t put = file_->WriteAt(buffer, n, static_cast<std::uint64_t>(position_));
  if (put < 0) put = 0;
  // A partial write advances the position only by what was written, and it fails the stream.
  if (static_cast<std::size_t>(put) < n) failed_ = true;
  position_ += put;
  return static_cast<std::size_t>(put);
}

// value is set only when there is a file, so without one the caller's variable keeps its value;
// after a short read it is decoded from the zero-filled bytes.
#define OSMIRA_READ_TYPED(T)                                 \
  unsigned char bytes[sizeof(T)];                            \
  std::size_t got = ReadRaw(bytes, sizeof(T));               \
  if (file_ != nullptr) value = LoadLittleEndian<T>(bytes);  \
  return got;

std::size_t CChunkStream::Read16(std::uint16_t& value) { OSMIRA_READ_TYPED(std::uint16_t) }
std::size_t CChunkStream::Read16(std::int16_t& value) { OSMIRA_READ_TYPED(std::int16_t) }
std::size_t CChunkStream::Read32(std::uint32_t& value) { OSMIRA_READ_TYPED(std::uint32_t) }
std::size_t CChunkStream::Read32(std::int32_t& value) { OSMIRA_READ_TYPED(std::int32_t) }
std::size_t CChunkStream::Read32(float& value) { OSMIRA_READ_TYPED(float) }
std::size_t CChunkStream::Read64(std::uint64_t& value) { OSMIRA_READ_TYPED(std::uint64_t) }
std::size_t CChunkStream::Read64(std::int64_t& value) { OSMIRA_READ_TYPED(std::int64_t) }
std::size_t CChunkStream::Read64(double& value) { OSMIRA_READ_TYPED(double) }
#undef OSMIRA_READ_TYPED

#define OSMIRA_WRITE_TYPED(T)              \
  unsigned char bytes[sizeof(T)];          \
  StoreLittleEndian<T>(value, bytes);      \
  return WriteRaw(bytes, sizeof(T));

std::size_t CChunkStream::Write16(std::uint16_t value) { OSMIRA_WRITE_TYPED(std::uint16_t) }
std::size_t CChunkStream::Write32(std::uint32_t value) { OSMIRA_WRITE_TYPED(std::uint32_t) }
std::size_t CChunkStream::Write32(float value) { OSMIRA_WRITE_TYPED(float) }
std::size_t CChunkStream::Write64(std::uint64_t value) { OSMIRA_WRITE_TYPED(std::uint64_t) }
std::size_t CChunkStream::Write64(double value) { OSMIRA_WRITE_TYPED(double) }
#undef OSMIRA_WRITE_TYPED

std::size_t CChunkStream::ReadBytes(void* buffer, std::size_t n) { return ReadRaw(buffer, n); }

std::size_t CChunkStream::WriteBytes(const void* buffer, std::size_t n) { return WriteRaw(buffer, n); }

std::size_t CChunkStream::ReadArray16(std::uint16_t* buffer, std::size_t n) {
  if (file_ == nullptr || n == 0) return 0;
  // Guards the byte count n * 2 against overflow before reading.
  if (n > std::numeric_limits<std::size_t>::max() / 2) {
    failed_ = true;
    return 0;
  }
  std::size_t got = ReadRaw(buffer, n * 2);
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    // Each pair is combined low byte first and stored back in host order in the same place; pairs
    // zero-filled by a short read give 0.
    std::uint16_t v = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    std::memcpy(bytes + 2 * i, &v, 2);
  }
  return got;
}

std::size_t CChunkStream::WriteInt16s(const std::int16_t* source, std::size_t n) {
  if (file_ == nullptr) return 0;
  // Converted to little-endian bytes a block at a time, each block one write.
  constexpr std::size_t kBlock = 256;
  // 256 values at a time go through a 512-byte stack buffer. The loop stops at the first short
  // write, so the result counts only the bytes written, and n of 0 writes nothing.
  unsigned char bytes[2 * kBlock];
  std::size_t written = 0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t count = std::min(kBlock, n - done);
    for (std::size_t i = 0; i < count; ++i) {
      StoreLittleEndian<std::int16_t>(source != nullptr ? source[done + i] : std::int16_t{0}, bytes + 2 * i);
    }
    const std::size_t put = WriteRaw(bytes, 2 * count);
    written += put;
    if (put < 2 * count) break;
    done += count;
  }
  return written;
}

namespace {

// n values of T read in one ReadRaw and put in host order in place.
template <typename T, typename Read>
std::size_t ReadArrayOf(T* buffer, std::size_t n, bool hasFile, bool& failed, Read readRaw) {
  // Shared by the 32- and 64-bit array reads. ReadRaw is private, so callers pass it as a lambda
  // together with their failed flag by reference; n * sizeof(T) is checked for overflow first.
  if (!hasFile || n == 0) return 0;
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
    failed = true;
    return 0;
  }
  std::size_t got = readRaw(buffer, n * sizeof(T));
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = LoadLittleEndian<T>(bytes + sizeof(T) * i);
    // Decoding in place works because each element is decoded from its own bytes before they are
    // overwritten.
    std::memcpy(bytes + sizeof(T) * i, &v, sizeof(T));
  }
  return got;
}

}  // namespace

std::size_t CChunkStream::ReadArray32(float* buffer, std::size_t n) {
  return ReadArrayOf(buffer, n, file_ != nullptr, failed_, [this](void* b, std::size_t k) { return ReadRaw(b, k); });
}

std::size_t CChunkStream::ReadArray32(std::uint32_t* buffer, std::size_t n) {
  return ReadArrayOf(buffer, n, file_ != nullptr, failed_, [this](void* b, std::size_t k) { return ReadRaw(b, k); });
}

std::size_t CChunkStream::ReadArray64(double* buffer, std::size_t n) {
  return ReadArrayOf(buffer, n, file_ != nullptr, failed_, [this](void* b, std::size_t k) { return ReadRaw(b, k); });
}

std::size_t CChunkStream::ReadString(char* buffer, std::size_t capacity) {
  std::int32_t length = 0;
  std::size_t got = Read32(length);
  // The length is read as signed. A length of 0, a negative length or a failed read returns only
  // the bytes of the length field and leaves the buffer alone.
  if (got == 0 || length <= 0 || failed_) return got;
  std::uint64_t n = static_cast<std::uint32_t>(length);
  if (!Require(n, 1)) return got;
  // Room is kept for the NUL: L 10 with capacity 4 keeps 3 bytes, skips 7 and returns 4 + 3 + 7 =
  // 14, while capacity 0 skips all 10.
  std::size_t keep = capacity > 0 ? std::min<std::size_t>(n, capacity - 1) : 0;
  if (capacity > 0) {
    got += ReadRaw(buffer, keep);
    buffer[keep] = '\0';
  }
  position_ += static_cast<std::int64_t>(n - keep);  // skip the rest (checked above)
  return got + static_cast<std::size_t>(n - keep);
}

std::size_t CChunkStream::ReadString(std::string& text, bool* present) {
  if (present) *present = false;
  std::int32_t length = 0;
  std::size_t got = Read32(length);
  if (got == 0 || length <= 0 || failed_) return got;
  std::uint64_t n = static_cast<std::uint32_t>(length);
  if (!Require(n, 1)) return got;
  // The string is sized only after Require, so a huge stored length cannot drive an allocation
  // beyond the bytes that are left.
  text.resize(static_cast<std::size_t>(n));
  got += ReadRaw(text.data(), static_cast<std::size_t>(n));
  if (present) *present = true;
  return got;
}

std::size_t CChunkStream::ReadNewString(std::unique_ptr<char[]>& text) {
  text.reset();
  std::int32_t length = 0;
  std::size_t got = Read32(length);
  if (got == 0 || length <= 0 || failed_) return got;
  std::uint64_t n = static_cast<std::uint32_t>(length);
  if (!Require(n, 1)) return got;
  // The n + 1 byte buffer is allocated only after Require has shown that the n bytes exist.
  text.reset(new char[static_cast<std::size_t>(n) + 1]);
  got += ReadRaw(text.get(), static_cast<std::size_t>(n));
  text[static_cast<std::size_t>(n)] = '\0';
  return got;
}

std::size_t CChunkStream::WriteString(const char* text) {
  std::size_t length = text ? std::strlen(text) : 0;
  // Lengths beyond 32 bits are clamped, and only that many bytes follow the length field.
  if (length > 0xFFFFFFFFu) length = 0xFFFFFFFFu;
  std::size_t put = Write32(static_cast<std::uint32_t>(length));
  if (length > 0) put += WriteRaw(text, length);
  return put;
}

std::size_t CChunkStream::WriteString(const std::string& text) {
  std::size_t length = std::min<std::size_t>(text.size(), 0xFFFFFFFFu);
  std::size_t put = Write32(static_cast<std::uint32_t>(length));
  if (length > 0) put += WriteRaw(text.data(), length);
  return put;
}

// The base is initialised before ownedFile_, so file.get() is taken before the move empties the
// pointer; the base then borrows what the member owns.
CFileChunkStream::CFileChunkStream(std::unique_ptr<CDataFile> file)
    : CChunkStream(file.get(), 0), ownedFile_(std::move(file)) {}

CFileChunkStream::~CFileChunkStream() = default;
