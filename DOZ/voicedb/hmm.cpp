/*
 * Holds one hidden Markov model as a chunk whose body is read and written in one fixed order:
 * counts, stream sizes, transition matrix, each stream's per-state vectors, then the initial-state
 * vector. Shape sizes every array from the counts and resets the values, and the constructor,
 * Allocate and ReadBody all go through it. ReadBody checks the counts against the bytes left
 * before anything is sized. WriteBody emits the arrays in the same order, so a written body reads
 * back.
 */
#include "voicedb/hmm.h"

#include <algorithm>

CHMM::CHMM(std::int32_t states, std::int32_t streams, const std::int32_t* sizes) : CChunk(MakeChunkId("HMM ")) {
  Allocate(states, streams, sizes);
}

CHMM::~CHMM() = default;

void CHMM::Shape(std::int32_t states, std::int32_t streams, const std::int32_t* sizes) {
  stateCount_ = std::max(states, 0);
  streamCount_ = std::max(streams, 0);
  const std::size_t s = static_cast<std::size_t>(stateCount_);
  streamSizes_.resize(static_cast<std::size_t>(streamCount_));
  // A null size list makes every stream empty and negative sizes clamp to 0. An empty stream gets
  // no storage, so GetStreamVectors returns null for it.
  for (std::size_t k = 0; k < streamSizes_.size(); ++k) streamSizes_[k] = sizes ? std::max(sizes[k], 0) : 0;
  transitions_.resize(s * s);
  streamVectors_.resize(static_cast<std::size_t>(streamCount_));
  for (std::size_t k = 0; k < streamVectors_.size(); ++k) {
    streamVectors_[k].resize(streamSizes_[k] > 0 ? s * static_cast<std::size_t>(streamSizes_[k]) : 0);
  }
  initialState_.resize(s);
  Reset();
}

void CHMM::Allocate(std::int32_t states, std::int32_t streams, const std::int32_t* sizes) {
  Free();
  Shape(states, streams, sizes);
}

void CHMM::Reset() {
  std::fill(transitions_.begin(), transitions_.end(), 0.0);
  for (auto& v : streamVectors_) std::fill(v.begin(), v.end(), 0.0);
  std::fill(initialState_.begin(), initialState_.end(), 0.0);
  // A fresh model's initial vector puts all weight on state 0; a model with no states keeps an
  // empty vector.
  if (!initialState_.empty()) initialState_[0] = 1.0;
}

void CHMM::Free() {
  stateCount_ = 0;
  streamCount_ = 0;
  // Swapping with an empty vector releases the capacity, which clear alone would keep.
  std::vector<std::int32_t>().swap(streamSizes_);
  std::vector<double>().swap(transitions_);
  std::vector<std::vector<double>>().swap(streamVectors_);
  std::vector<double>().swap(initialState_);
}

void CHMM::FreeStream(std::int32_t k) {
  if (k < 0 || k >= streamCount_) return;
  std::vector<double>().swap(streamVectors_[static_cast<std::size_t>(k)]);
  // With size 0, WriteBody writes no values for this stream, which matches the body layout.
  streamSizes_[static_cast<std::size_t>(k)] = 0;
}

CHMM* CHMM::Clone() const {
  auto* copy = new CHMM(stateCount_, streamCount_, streamSizes_.data());
  copy->transitions_ = transitions_;
  copy->streamVectors_ = streamVectors_;
  copy->initialState_ = initialState_;
  return copy;
}

std::uint32_t CHMM::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  std::int32_t states = 0, streams = 0;
  stream.Read32(states);
  stream.Read32(streams);
  if (stream.Failed() || states < 0 || streams < 0 || !stream.Require(static_cast<std::uint64_t>(streams), 4))
    return kChunkBadData;
  // The sizes go straight into the model's own size list (its storage is reused).
  streamSizes_.resize(static_cast<std::size_t>(streams));
  for (std::int32_t& size : streamSizes_) {
    stream.Read32(size);
    if (size < 0) stream.SetFailed();
  }
  if (stream.Failed()) return kChunkBadData;
  // Every value that follows is an f64: S x S + sum over streams of S x size + S, each
  // term checked so that no product can overflow or exceed what the stream holds.
  const std::uint64_t s = static_cast<std::uint64_t>(states);
  const std::uint64_t available = static_cast<std::uint64_t>(stream.Remaining()) / 8;
  std::uint64_t total = 0;
  // Adds a x b f64 values to the running total only while the total stays within `available`;
  // dividing first means an overflowing product is never formed. Example: S = 3 with sizes {2, 0}
  // needs 9 + 3 + 6 + 0 = 18 values, so 144 bytes must remain.
  auto add = [&](std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > (available - total) / a) return false;
    total += a * b;
    return true;
  };
  bool fits = add(s, s) && add(s, 1);
  for (std::int32_t size : streamSizes_) fits = fits && add(s, static_cast<std::uint64_t>(size));
  if (!fits) {
    stream.SetFailed();
    streamSizes_.clear();
    // On failure the model is left empty, with both counts 0.
    Shape(0, 0, nullptr);
    return kChunkBadData;
  }
  // Shape reads sizes[k] back into streamSizes_[k] itself. The list already has `streams` entries,
  // so its resize keeps the values just read.
  Shape(states, streams, streamSizes_.data());
  for (double& v : transitions_) stream.Read64(v);
  for (auto& vectors : streamVectors_) {
    for (double& v : vectors) stream.Read64(v);
  }
  for (double& v : initialState_) stream.Read64(v);
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CHMM::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(stateCount_);
  stream.Write32(streamCount_);
  for (std::int32_t size : streamSizes_) stream.Write32(size);
  for (double v : transitions_) stream.Write64(v);
  for (auto& vectors : streamVectors_) {
    for (double v : vectors) stream.Write64(v);
  }
  for (double v : initialState_) stream.Write64(v);
  return kChunkOk;
}
