// C interface of cx_ZAD4_DFT.so: single-precision, one-dimensional, real, in-place
// discrete Fourier transforms of power-of-two sizes 2 .. 131,072.
//
// Layout ("packed", n + 2 floats for n points): value 0 the real part of bin 0 (DC),
// value 1 its imaginary part (0), values 2k and 2k + 1 the real and imaginary parts of
// bin k for k = 1 .. n/2 - 1, value n the real part of bin n/2 (Nyquist), value n + 1
// its imaginary part (0). The forward transform reads n real samples from values
// 0 .. n - 1 and writes the packed spectrum over them; the backward transform reads a
// packed spectrum (the imaginary parts of DC and Nyquist are ignored) and writes n real
// samples to values 0 .. n - 1. Neither normalises: forward computes
// X_k = fs * sum x_j e^(-2 pi i jk/n), backward x_j = bs * sum X_k e^(+2 pi i jk/n)
// over all n bins (the upper half implied by symmetry), with fs and bs the descriptor's
// forward and backward scale (1.0 unless set).
//
// Life of a descriptor: DFTCreateDescriptor -> DFTSetValue (optional) ->
// DFTCommitDescriptor -> any number of DFTComputeForward / DFTComputeBackward ->
// DFTFreeDescriptor. The caller owns the descriptor and frees it with DFTFreeDescriptor.
//
// Threads: every function may be called from any thread. Transform plans are made once
// per size for the whole process, under a process-wide lock, during commit; the compute
// calls take no lock, make no plan and allocate nothing. A descriptor owns the work buffer
// its transforms run through (made at commit), so one descriptor computes on one thread
// at a time; different descriptors compute on any threads at once. Creating, setting,
// committing and freeing one descriptor must not race with other calls on it.
#ifndef ZAD4_DFT_H
#define ZAD4_DFT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DFTDescriptor* DFTHandle;

// Status codes of every function.
enum {
  DFT_OK = 0,
  DFT_BAD_ARGUMENT = 1,      // null handle or pointer, unknown domain or setting, bad scale
  DFT_BAD_LENGTH = 2,        // length not a power of two in 2 .. 131,072
  DFT_NOT_COMMITTED = 3,     // compute on a descriptor that was never committed
  DFT_NO_MEMORY = 4,         // descriptor or plan could not be made
};

// Domain of a descriptor: only real input is supported.
enum { DFT_REAL = 33 };
// Settings of DFTSetValue.
enum { DFT_FORWARD_SCALE = 4, DFT_BACKWARD_SCALE = 5 };
// Largest supported length.
enum { DFT_MAX_LENGTH = 131072 };

// Creates an uncommitted descriptor for `length` points of `domain` (DFT_REAL) with both
// scales 1.0 and stores it in *out; on failure *out is null.
int32_t DFTCreateDescriptor(DFTHandle* out, int32_t domain, int32_t length);
// Sets the forward or backward scale (a finite float). Takes effect at once.
int32_t DFTSetValue(DFTHandle handle, int32_t setting, float value);
// Makes the descriptor ready to compute, creating the process-wide plans of its length
// when they do not exist yet. May be called again; later calls are cheap.
int32_t DFTCommitDescriptor(DFTHandle handle);
// In-place forward transform of `buffer` (length + 2 floats, any alignment).
int32_t DFTComputeForward(DFTHandle handle, float* buffer);
// In-place backward transform of `buffer` (length + 2 floats, any alignment).
int32_t DFTComputeBackward(DFTHandle handle, float* buffer);
// Frees the descriptor *handle (null allowed) and sets *handle to null.
int32_t DFTFreeDescriptor(DFTHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
