#include "plan_registry.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

namespace zad4_dft {
namespace {

constexpr int kMaxLog2 = 17;  // 131,072 points

// Planner flags: FFTW_ESTIMATE makes the same plan on every run, so output is
// reproducible run to run and planning costs no trial transforms.
constexpr unsigned kAlignedFlags = FFTW_ESTIMATE;
constexpr unsigned kUnalignedFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

class PlanRegistry {
 public:
  ~PlanRegistry() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& slot : slots_) {
      PlanSet* set = slot.exchange(nullptr);
      if (set) Destroy(set);
    }
    // The planner's own tables (twiddles, wisdom) outlive the plans; free them too, so that
    // unloading the library leaves nothing behind.
    fftwf_cleanup();
  }

  const PlanSet* Acquire(int32_t length) {
    const int log2 = Log2(length);
    if (const PlanSet* set = slots_[log2].load(std::memory_order_acquire)) return set;
    // FFTW's planner is not thread-safe: every plan is made under this lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (const PlanSet* set = slots_[log2].load(std::memory_order_acquire)) return set;
    PlanSet* set = Make(length);
    if (set) slots_[log2].store(set, std::memory_order_release);
    return set;
  }

 private:
  static int Log2(int32_t length) {
    int log2 = 0;
    while ((int32_t{1} << log2) < length) ++log2;
    return log2;
  }

  static PlanSet* Make(int32_t length) {
    // Two aligned arrays to plan with: the caller's side and the work side.
    float* caller = fftwf_alloc_real(static_cast<size_t>(length) + 2);
    float* work = fftwf_alloc_real(static_cast<size_t>(length) + 2);
    PlanSet* set = (caller && work) ? new (std::nothrow) PlanSet : nullptr;
    if (set) {
      auto* callerSpectrum = reinterpret_cast<fftwf_complex*>(caller);
      auto* workSpectrum = reinterpret_cast<fftwf_complex*>(work);
      set->length = length;
      set->forwardAligned = fftwf_plan_dft_r2c_1d(length, caller, workSpectrum, kAlignedFlags);
      set->forwardUnaligned = fftwf_plan_dft_r2c_1d(length, caller, workSpectrum, kUnalignedFlags);
      set->backwardAligned = fftwf_plan_dft_c2r_1d(length, callerSpectrum, work, kAlignedFlags);
      set->backwardUnaligned =
          fftwf_plan_dft_c2r_1d(length, callerSpectrum, work, kUnalignedFlags);
      if (!set->forwardAligned || !set->forwardUnaligned || !set->backwardAligned ||
          !set->backwardUnaligned) {
        Destroy(set);
        set = nullptr;
      }
    }
    fftwf_free(caller);
    fftwf_free(work);
    return set;
  }

  static void Destroy(PlanSet* set) {
    for (fftwf_plan plan : {set->forwardAligned, set->forwardUnaligned, set->backwardAligned,
                            set->backwardUnaligned}) {
      if (plan) fftwf_destroy_plan(plan);
    }
    delete set;
  }

  std::mutex mutex_;
  std::array<std::atomic<PlanSet*>, kMaxLog2 + 1> slots_{};
};

PlanRegistry& Registry() {
  // Destroyed when the library is unloaded (or at exit), after every descriptor is gone.
  static PlanRegistry registry;
  return registry;
}

}  // namespace

bool IsSupportedLength(int32_t length) {
  return length >= 2 && length <= (int32_t{1} << kMaxLog2) && (length & (length - 1)) == 0;
}

const PlanSet* AcquirePlans(int32_t length) {
  if (!IsSupportedLength(length)) return nullptr;
  return Registry().Acquire(length);
}

}  // namespace zad4_dft
