// Process-wide FFTW plans of the real transforms, one set per power-of-two size.
// Plans are made on first request under one lock and kept until the library is unloaded;
// a plan set, once published, never changes, so executing it needs no lock.
#pragma once

#include <fftw3.h>

#include <cstdint>

namespace zad4_dft {

// The four out-of-place plans of one size n: forward (real -> packed) and backward
// (packed -> real), each for a caller's buffer that is 16-byte aligned and for one of any
// alignment; the other side is always a descriptor's own aligned work buffer. Out-of-place
// plans never allocate when executed (an in-place inverse allocates a buffer each time).
struct PlanSet {
  int32_t length = 0;
  fftwf_plan forwardAligned = nullptr;
  fftwf_plan forwardUnaligned = nullptr;
  fftwf_plan backwardAligned = nullptr;
  fftwf_plan backwardUnaligned = nullptr;
};

// True for powers of two from 2 to 131,072.
bool IsSupportedLength(int32_t length);

// The plan set of `length` (a supported length), made now when it does not exist yet.
// Thread-safe; null when FFTW could not make a plan.
const PlanSet* AcquirePlans(int32_t length);

}  // namespace zad4_dft
