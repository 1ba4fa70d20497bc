// The exported C functions of cx_ZAD4_DFT.so over the process-wide FFTW plans.
#include "dft/zad4_dft.h"

#include <cmath>
#include <cstring>
#include <new>

#include "plan_registry.h"

// The object behind a DFTHandle; it frees its work buffer when DFTFreeDescriptor deletes it.
struct DFTDescriptor {
  ~DFTDescriptor() { fftwf_free(work); }
  int32_t length = 0;
  float forwardScale = 1.0f;
  float backwardScale = 1.0f;
  const zad4_dft::PlanSet* plans = nullptr;  // set by commit
  float* work = nullptr;  // length + 2 aligned floats, made by commit: the plans' other side
};

namespace {

// Zero when the buffer has the alignment of FFTW's own allocations, which the plans made without
// FFTW_UNALIGNED require.
bool IsAligned(const float* buffer) { return fftwf_alignment_of(const_cast<float*>(buffer)) == 0; }

void Scale(float* values, int32_t count, float scale) {
  // A scale of exactly 1 skips the pass over the values.
  if (scale == 1.0f) return;
  for (int32_t i = 0; i < count; ++i) values[i] *= scale;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DFTCreateDescriptor(DFTHandle* out, int32_t domain,
                                                                   int32_t length) {
  if (!out) return DFT_BAD_ARGUMENT;
  *out = nullptr;
  if (domain != DFT_REAL) return DFT_BAD_ARGUMENT;
  // The length is checked here, before anything is allocated, so commit works only with supported
  // lengths.
  if (!zad4_dft::IsSupportedLength(length)) return DFT_BAD_LENGTH;
  auto* descriptor = new (std::nothrow) DFTDescriptor;
  if (!descriptor) return DFT_NO_MEMORY;
  descriptor->length = length;
  *out = descriptor;
  return DFT_OK;
}

__attribute__((visibility("default"))) int32_t DFTSetValue(DFTHandle handle, int32_t setting,
                                                           float value) {
  if (!handle || !std::isfinite(value)) return DFT_BAD_ARGUMENT;
  switch (setting) {
    case DFT_FORWARD_SCALE: handle->forwardScale = value; return DFT_OK;
    case DFT_BACKWARD_SCALE: handle->backwardScale = value; return DFT_OK;
    default: return DFT_BAD_ARGUMENT;
  }
}

__attribute__((visibility("default"))) int32_t DFTCommitDescriptor(DFTHandle handle) {
  if (!handle) return DFT_BAD_ARGUMENT;
  // Once plans are set, a later commit returns at once.
  if (handle->plans) return DFT_OK;
  // A work buffer made by an earlier commit whose plans failed is kept and reused on the retry.
  if (!handle->work) {
    handle->work = fftwf_alloc_real(static_cast<size_t>(handle->length) + 2);
    if (!handle->work) return DFT_NO_MEMORY;
  }
  try {
    handle->plans = zad4_dft::AcquirePlans(handle->length);
  } catch (...) {
    handle->plans = nullptr;
  }
  return handle->plans ? DFT_OK : DFT_NO_MEMORY;
}

__attribute__((visibility("default"))) int32_t DFTComputeForward(DFTHandle handle, float* buffer) {
  if (!handle || !buffer) return DFT_BAD_ARGUMENT;
  const zad4_dft::PlanSet* plans = handle->plans;
  if (!plans) return DFT_NOT_COMMITTED;
  const int32_t n = handle->length;
  auto* spectrum = reinterpret_cast<fftwf_complex*>(handle->work);
  // The forward plan writes n / 2 + 1 complex bins, that is n + 2 floats, into the work buffer,
  // which is then copied over the caller's buffer: for n = 8 the buffer receives 10 values.
  fftwf_execute_dft_r2c(IsAligned(buffer) ? plans->forwardAligned : plans->forwardUnaligned,
                        buffer, spectrum);
  std::memcpy(buffer, handle->work, sizeof(float) * (static_cast<size_t>(n) + 2));
  // The DC and Nyquist imaginary parts are written as exact zeros to keep the packed layout.
  buffer[1] = 0.0f;
  buffer[n + 1] = 0.0f;
  // The forward scale applies to all n + 2 values, the two zeros included.
  Scale(buffer, n + 2, handle->forwardScale);
  return DFT_OK;
}

__attribute__((visibility("default"))) int32_t DFTComputeBackward(DFTHandle handle, float* buffer) {
  if (!handle || !buffer) return DFT_BAD_ARGUMENT;
  const zad4_dft::PlanSet* plans = handle->plans;
  if (!plans) return DFT_NOT_COMMITTED;
  const int32_t n = handle->length;
  // The imaginary parts of DC and Nyquist are not part of a real signal's spectrum.
  buffer[1] = 0.0f;
  buffer[n + 1] = 0.0f;
  auto* spectrum = reinterpret_cast<fftwf_complex*>(buffer);
  // A c2r transform may overwrite its input, so the caller's spectrum is not kept after this call;
  // the n real samples land in the work buffer.
  fftwf_execute_dft_c2r(IsAligned(buffer) ? plans->backwardAligned : plans->backwardUnaligned,
                        spectrum, handle->work);
  // Only n values are copied back; values n and n + 1 of the buffer are not written by this copy.
  std::memcpy(buffer, handle->work, sizeof(float) * static_cast<size_t>(n));
  Scale(buffer, n, handle->backwardScale);
  return DFT_OK;
}

__attribute__((visibility("default"))) int32_t DFTFreeDescriptor(DFTHandle* handle) {
  if (!handle) return DFT_BAD_ARGUMENT;
  // Deleting a null handle does nothing, so a second free through the same pointer has no effect.
  delete *handle;
  *handle = nullptr;
  return DFT_OK;
}

}  // extern "C"
