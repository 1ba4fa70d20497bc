// Voice-quality modification: the growl processor of an engine instance.
//
// CVQModification is the interface the engine holds; CVQMorph the spectral morph that
// blends a synthesised growl spectrum into a voiced frame's residual; CVQMGrowl the growl
// kind (weights ramp from 0 at 0 Hz to 1 at 2.5 times the fundamental).
//
// Ownership: the engine instance owns its processor (made by CreateVQModification at a
// static setting); the processor borrows the profile handed to SetProfile, which the voice
// table keeps alive while the voice is selected. Every array is allocated at construction,
// the DFT descriptors by PrepareTransforms; ProcessFrame and MorphFrame allocate nothing.
// Used on the instance's thread; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "growl/growl_profile.h"

class CSMSFrame;
namespace platform {
class CrtRandom;
}

class CVQModification {
 public:
  virtual ~CVQModification();
  // Takes the first profile of the list (borrowed). Returns 0.
  virtual std::int32_t SetProfile(const GrowlProfileList& list);
  // Makes the DFT descriptors the frames use ahead, so that no frame makes one; the engine
  // calls it when an instance starts. Throws std::bad_alloc.
  virtual void PrepareTransforms() {}
  virtual bool IsEnabled() const { return true; }
  virtual void Enable() {}
  virtual void Disable() {}
  // Builds the growl spectrum of a voiced frame (see CVQMorph). `random` is the engine
  // instance's generator (bounce bounds).
  virtual void ProcessFrame(CSMSFrame& frame, float f0, float tau, std::int32_t counter, const float* phases,
                            float amount, std::int32_t extra, platform::CrtRandom& random);
  // Blends the growl spectrum into the frame's residual (real bands1, imaginary bands2).
  virtual void MorphFrame(float* bands1, float* bands2, float amount, float f0, CSMSFrame& frame);
  virtual bool IsActive() const { return false; }
  // The unvoiced stages' level factor: `value` in every class.
  virtual float GetLevelFactor(float amount, float value) const { return value; }

  const GrowlProfile* profile() const { return profile_; }

 protected:
  const GrowlProfile* profile_ = nullptr;
};

// Kind 1 makes a CVQMGrowl (N the analysis length, hop the frame period in seconds, span
// the frequency of the last bin in Hz, window kind, factor 1 or 2); any other kind gives
// null. Throws std::bad_alloc.
std::unique_ptr<CVQModification> CreateVQModification(std::int32_t kind, std::int32_t n, double hop, double span,
                                                      std::uint32_t windowKind, std::uint32_t factor,
                                                      std::uint8_t extra);
