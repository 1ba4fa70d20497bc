// CHMM "HMM ": the hidden Markov model of one phoneme: S states, an S x S transition
// matrix, per feature stream k a vector of streamSizes[k] values for every state (none
// when the size is 0), and an initial-state vector.
// Body: u32 S, u32 K, K x u32 sizes, S x S f64, per stream with a positive size S x size
// f64, S f64. Reading checks the dimensions against the bytes that remain and reuses the
// model's storage.
#pragma once

#include <cstdint>
#include <vector>

#include "voicedb/chunk.h"

class CHMM : public CChunk {
 public:
  CHMM(std::int32_t states, std::int32_t streams, const std::int32_t* sizes);
  ~CHMM() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // 1 without a file
  std::uint32_t ReadBody(CChunkStream& stream) override;   // 1 without a file

  // Free, then storage for the dimensions, then Reset.
  void Allocate(std::int32_t states, std::int32_t streams, const std::int32_t* sizes);
  // Transitions and stream vectors 0.0; initial vector 1.0 for state 0, else 0.0.
  void Reset();
  void Free();
  void FreeStream(std::int32_t k);
  CHMM* Clone() const;

  std::int32_t GetStateCount() const { return stateCount_; }
  std::int32_t GetStreamCount() const { return streamCount_; }
  std::int32_t GetStreamSize(std::int32_t k) const { return streamSizes_[static_cast<std::size_t>(k)]; }
  // Row-major S x S.
  double* GetTransitions() { return transitions_.data(); }
  const double* GetTransitions() const { return transitions_.data(); }
  // S vectors of the stream's size, state after state; null when the stream has none.
  double* GetStreamVectors(std::int32_t k) {
    auto& v = streamVectors_[static_cast<std::size_t>(k)];
    return v.empty() ? nullptr : v.data();
  }
  const double* GetStreamVectors(std::int32_t k) const {
    auto& v = streamVectors_[static_cast<std::size_t>(k)];
    return v.empty() ? nullptr : v.data();
  }
  double* GetInitialState() { return initialState_.data(); }
  const double* GetInitialState() const { return initialState_.data(); }

 private:
  // Sizes the arrays for the dimensions, keeping what storage they already have.
  void Shape(std::int32_t states, std::int32_t streams, const std::int32_t* sizes);

  std::int32_t stateCount_ = 0;
  std::int32_t streamCount_ = 0;
  std::vector<std::int32_t> streamSizes_;
  std::vector<double> transitions_;
  std::vector<std::vector<double>> streamVectors_;
  std::vector<double> initialState_;
};
