/*
 * Keeps five codebooks in a fixed array and moves them to and from a stream. ReadBody clears every
 * book, then reads each one's values and code vectors, checking with Require that the counts fit
 * in the remaining bytes before it resizes. WriteBody writes the books in the same order and first
 * sorts one-dimensional codes in place.
 */
#include "voicedb/codebook.h"

#include <utility>

CCodebook::CCodebook() : CChunk(MakeChunkId("CODB")) {}

CCodebook::~CCodebook() = default;

// Frees the book first, and negative sizes become 0: Allocate(2, 3, 4) gives 3 zero values and 12
// zero codes and returns 0.
std::uint32_t CCodebook::Allocate(std::int32_t book, std::int32_t length, std::int32_t entries) {
  if (book < 0 || book >= kBookCount) return 1;
  Free(1u << book);
  Book& b = books_[book];
  b.length = length > 0 ? length : 0;
  b.entries = entries > 0 ? entries : 0;
  b.values.assign(static_cast<std::size_t>(b.length), 0.0);
  b.codes.assign(static_cast<std::size_t>(b.length) * static_cast<std::size_t>(b.entries), 0.0);
  return 0;
}

void CCodebook::Free(std::uint32_t mask) {
  for (int i = 0; i < kBookCount; ++i) {
    if (mask & (1u << i)) {
      // Swapping with a fresh Book hands the old vectors to a temporary that releases their
      // storage at the end of the block; mask bits above 4 are ignored.
      Book fresh;
      std::swap(books_[i], fresh);
    }
  }
}

std::uint32_t CCodebook::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  for (Book& b : books_) {
    b.length = 0;
    b.entries = 0;
    b.values.clear();
    b.codes.clear();
  }
  for (Book& b : books_) {
    std::int32_t length = 0, entries = 0;
    stream.Read32(length);
    if (length >= 1) {
      if (!stream.Require(static_cast<std::uint64_t>(length), 8)) return kChunkBadData;
      b.values.resize(static_cast<std::size_t>(length));
      for (double& v : b.values) stream.Read64(v);
    }
    stream.Read32(entries);
    if (stream.Failed()) return kChunkBadData;
    b.length = length > 0 ? length : 0;
    b.entries = entries > 0 ? entries : 0;
    // Codes are read only when both counts are at least 1, matching WriteBody, so a book with L 0
    // and E 5 has no code data in the stream.
    if (b.entries >= 1 && b.length >= 1) {
      // entries x length values: the product is checked against the bytes that remain.
      if (!stream.Require(static_cast<std::uint64_t>(b.entries), static_cast<std::uint64_t>(b.length) * 8))
        return kChunkBadData;
      b.codes.resize(static_cast<std::size_t>(b.entries) * static_cast<std::size_t>(b.length));
      for (double& v : b.codes) stream.Read64(v);
    }
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CCodebook::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  for (Book& b : books_) {
    stream.Write32(static_cast<std::uint32_t>(b.length));
    for (std::int32_t i = 0; i < b.length; ++i) stream.Write64(b.values[static_cast<std::size_t>(i)]);
    stream.Write32(static_cast<std::uint32_t>(b.entries));
    // Each one-dimensional code is a single value, so bubble-sorting the codes orders the entries
    // ascending. This changes the object itself, not only the output: {3, 1, 2} becomes {1, 2, 3}.
    if (b.entries > 0 && b.length == 1) {
      // One-dimensional codebooks are kept sorted by their single value.
      bool swapped = true;
      while (swapped) {
        swapped = false;
        for (std::size_t e = 1; e < b.codes.size(); ++e) {
          if (b.codes[e] < b.codes[e - 1]) {
            std::swap(b.codes[e], b.codes[e - 1]);
            swapped = true;
          }
        }
      }
    }
    if (b.entries > 0 && b.length > 0) {
      for (double v : b.codes) stream.Write64(v);
    }
  }
  return kChunkOk;
}
