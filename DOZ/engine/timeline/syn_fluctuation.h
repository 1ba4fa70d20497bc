// SynFluctuation: the pitch and level fluctuation source of the note contour and of the
// stationary-unit placement. It turns a time in seconds into a noise value, either by
// walking two fixed tables of 1,024 values (table mode, the default) or by drawing from
// the process-wide C-runtime sequence and a Gaussian source (generator mode).
//
// Table mode: the index is the fractional part of the time times 1,024; asking for the
// same index again walks on to the next entry (wrapping at 1,024), so a caller that passes
// the same time every call steps through the table.
//
// Embedded in its owner, used on the owner's thread; no lock. Generator mode shares the
// process-wide C-runtime sequence (platform::CrtRand) with every other user.
#pragma once

#include <cstdint>

#include "timeline/syn_fluctuation_tables.h"

// Draws one normal deviate (mean 0, deviation 1) from a seeded process-wide generator; a
// negative seed restarts that generator. Updates the seed.
using SynGaussianDraw = float (*)(std::int32_t& seed);

// The default Gaussian source: builds a CRandomFunction, draws CRandomFunction::Gaussian
// (seed) and destroys it (syn_fluctuation_gaussian.cpp).
float SynRandomFunctionGaussian(std::int32_t& seed);

class SynFluctuation {
 public:
  // Enabled, table mode, every index -1.
  void Init();

  // base + depth x a zero-mean noise value (table A, or a Gaussian deviate / 2.5 in
  // generator mode); base when disabled.
  float Apply(float base, float depth, double time);
  // A noise value within 0..1 (table B, or a C-runtime draw seeded with the clock in
  // generator mode); 0.0 when disabled.
  float Next(double time);

  void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
  void SetTableMode(bool on) { tableMode_ = on ? 1 : 0; }
  bool enabled() const { return enabled_ != 0; }
  bool tableMode() const { return tableMode_ != 0; }
  std::int32_t positionA() const { return positionA_; }
  std::int32_t positionB() const { return positionB_; }

  // The Gaussian source of generator mode, process-wide. By default it is the engine's
  // shared shuffle generator, CRandomFunction::Gaussian (SynRandomFunctionGaussian); a
  // build without the voice database library has none and draws 0.0 (Apply returns
  // base). Another source replaces it (tests); null restores the default. Nothing needs
  // to be set at start-up.
  static void SetGaussianSource(SynGaussianDraw draw);

 private:
  // Steps a table cursor for `time` and returns the position to read.
  static std::int32_t Step(double time, std::int32_t& lastIndex, std::int32_t& position);

  std::uint8_t enabled_ = 1;
  std::uint8_t tableMode_ = 1;
  std::int32_t lastIndexA_ = -1;
  std::int32_t positionA_ = -1;
  std::int32_t lastIndexB_ = -1;
  std::int32_t positionB_ = -1;
};
