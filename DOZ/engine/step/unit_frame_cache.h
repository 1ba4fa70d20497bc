// CUnitFrameCache: the unit frames one engine instance read most recently, so that a frame
// read again within a few reads is neither decoded from the singer's data file nor
// transformed again. Two small least-recently-used sets:
//   - decoded frames: frame clamp(index, 0, count - 1) of a part as the stored-frame read
//     gives it (CSynFrameStep::ReadPartFrame) without a reading descriptor, keyed by the
//     part, the singer whose data stream is read and the frame's file position. A read
//     with a descriptor, or into a frame whose envelopes thin what they read, depends on
//     the frame it fills: it is passed to the stored-frame read and not kept;
//   - sample spectra: the complex spectrum of a window of 16-bit samples (the analysis of
//     CSpectralProcessor::AnalyzeInt16 in spectrum mode), keyed by the samples themselves
//     and the analysis settings, so a kept spectrum is exactly what a new analysis gives.
// A hit gives the values a fresh read or analysis gives, bit for bit.
//
// Ownership: the cache owns its frames and buffers, all allocated by the constructor (the
// decoded frames grow to the largest frame they hold, as the step's work frames do); a
// returned spectrum belongs to the cache and stays valid until the next Spectrum call.
// Keys hold part pointers: the owner calls Clear whenever the parts it reads may have been
// replaced (a new voice-table snapshot), so a key never names a part that has gone.
// Thread safety: none; the cache belongs to one engine instance and its stepping thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class CDBDataPhUPart;
class CDBSinger;
class CSMSFrame;
class CSpectralProcessor;

class CUnitFrameCache {
 public:
  static constexpr int kFrames = 4;
  static constexpr int kSpectra = 2;

  // `windowSamples`: the most samples a Spectrum call passes; `spectrumFloats`: the packed
  // spectrum's size (N + 2 floats for an N-point transform). Throws std::bad_alloc.
  CUnitFrameCache(std::int32_t windowSamples, std::int32_t spectrumFloats);
  ~CUnitFrameCache();
  CUnitFrameCache(const CUnitFrameCache&) = delete;
  CUnitFrameCache& operator=(const CUnitFrameCache&) = delete;

  // Frame clamp(index, 0, count - 1) of `part` into `out` with the reading setting
  // `descriptor` (six words, may be null): a copy of the kept frame, or the stored-frame
  // read, which is then kept when it can be (see above). Leaves `out` untouched where the
  // read does (no data stream, no frames).
  void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index, CSMSFrame& out,
                     const std::uint32_t* descriptor);

  // The spectrum-mode analysis of `count` samples (count <= windowSamples) with the window
  // kind and zero padding given: a kept spectrum, or `analyser`'s analysis into a cache
  // buffer. *bins receives the analysis's bin count (N / 2). Null when the samples or the
  // spectrum do not fit the cache's buffers.
  const float* Spectrum(CSpectralProcessor& analyser, const std::int16_t* samples, std::uint32_t count,
                        std::uint8_t windowKind, float zeroPadding, std::uint32_t* bins);

  // Forgets every kept frame and spectrum (their storage stays).
  void Clear();

 private:
  struct FrameSlot {
    const CDBDataPhUPart* part = nullptr;  // null: empty
    const CDBSinger* singer = nullptr;
    std::uint64_t position = 0;            // the frame's position in the data file
    std::uint64_t lastUse = 0;
    std::unique_ptr<CSMSFrame> frame;
  };
  struct SpectrumSlot {
    bool valid = false;
    std::uint32_t count = 0;
    std::uint8_t windowKind = 0;
    float zeroPadding = 0.0f;
    std::uint32_t bins = 0;
    std::uint64_t lastUse = 0;
    std::unique_ptr<std::int16_t[]> samples;
    std::unique_ptr<float[]> spectrum;
  };

  std::int32_t windowSamples_ = 0;
  std::int32_t spectrumFloats_ = 0;
  std::uint64_t clock_ = 0;
  std::array<FrameSlot, kFrames> frames_;
  std::array<SpectrumSlot, kSpectra> spectra_;
};
