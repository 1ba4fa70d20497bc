// Shared pieces of the frame synthesis tests: the engine's renderer configuration, a
// transposed copy of a synthetic singer frame (what the frame step hands the voiced
// stage), a driver that sings a sustained note through the stages and the renderer, and
// independent measurements of the output (autocorrelation pitch, windowed DFT levels).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/frame_renderer.h"
#include "sms/sms_frame.h"
#include "synth/frame_synthesis.h"

namespace synthtest {

// The renderer of a started engine: hop 256, window 2,048 of kind 10, 1,025 bins.
std::unique_ptr<CSynFrameRenderer> MakeRenderer();
FrameSynthesisConfig EngineConfig(const CSynFrameRenderer& renderer);

// A test vowel built on the synthetic "a": formants at kWideFormants (equal gains,
// 120 Hz wide) and a weak excitation resonance, so that the harmonics of a 440 Hz note
// still show each formant as a peak.
inline constexpr const char* kWideFormantVowel = "wide";
inline constexpr float kWideFormants[3] = {1000.0f, 2400.0f, 3800.0f};

// The unit frame the frame step reads: the model frame of the synthetic singer's
// stationary `phoneme` at -1,200 cents plus the spectrum of its samples around the frame
// (2,049 bins, as the note frame reading analyses them).
std::unique_ptr<CSMSFrame> UnitFrameWithSpectrum(CSynFrameRenderer& renderer, const char* phoneme);

// The synthetic singer's stationary frame of `phoneme` (or the test vowel), without the
// spectrum of its samples at `cents` (its own harmonics, resonances).
std::unique_ptr<CSMSFrame> VowelUnitFrame(const char* phoneme, float cents);
// The target the frame step makes of `unit` for a sung pitch: harmonics of the new
// fundamental below 0.95 x Nyquist, pitch in cents, resonance groups kept. *ratio gets r.
void TransposeInto(const CSMSFrame& unit, float targetCents, CSMSFrame& target, float* ratio);

struct SungNote {
  std::vector<std::int16_t> samples;
  std::vector<float> levels;       // the harmonic levels of the last frame (dB re 32768)
  std::vector<float> frequencies;  // and their frequencies (Hz)
};
// Sings `frames` frames of a sustained vowel at `cents` from the unit recorded at -1,200
// cents (no growl). With `recorded`, the unit frame carries the spectrum of its samples
// (the engine's path); without, the stage writes the harmonics itself.
SungNote SingSustained(const char* phoneme, float cents, std::int32_t frames, bool recorded = true);

// A synthesis host that only counts the calls the stages make to it (the shaper gives no
// gains).
struct CountingHost : IFrameSynthesisHost {
  int mix = 0, shaper = 0, timbre = 0, fricative = 0;
  void SetShaperMix(float) override { ++mix; }
  ResidualShaperGains ApplyShaper(CSMSFrame&, std::int32_t, float, float) override {
    ++shaper;
    return {};
  }
  void ApplyUnvoicedTimbre(CSMSFrame&) override { ++timbre; }
  void ShapeUnvoicedFricative(CSMSFrame&) override { ++fricative; }
};

// Fundamental frequency of x (autocorrelation with the cumulative-mean normalisation,
// refined by a parabola), searched between fmin and fmax Hz.
double EstimateF0(const std::int16_t* x, std::size_t n, double rate, double fmin, double fmax);
// Amplitude of the sinusoid at f Hz in x (Hann window, DFT at f), on the sample scale.
double AmplitudeAt(const std::int16_t* x, std::size_t n, double rate, double f);

// Frequencies (Hz, below fmax) of the maxima of the LPC envelope of order `order` of the
// first n samples of x (Hann window, autocorrelation method, Levinson-Durbin).
std::vector<double> LpcPeaks(const std::int16_t* x, std::size_t n, double rate, int order, double fmax);

}  // namespace synthtest

class CDBSinger;
class CDBDataPhU;
namespace synthtest {
// The synthetic singer, written once per test program and opened (timbre and voice made).
CDBSinger& SyntheticSinger();
// Its "voice" -> "vqm" -> "GROWL" unit.
CDBDataPhU* GrowlUnit(CDBSinger& singer);
}  // namespace synthtest

namespace synthtest {
// The second synthetic voice (formants 15 % higher), written and opened once.
CDBSinger& SecondSinger();
}  // namespace synthtest
