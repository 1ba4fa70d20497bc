#include "step/unit_frame_cache.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "render/spectral_processor.h"
#include "sms/sms_frame.h"
#include "sms/envelope.h"
#include "step/frame_step.h"

namespace {

// Any envelope of a kind derived from the plain one (the thinning kind) counts; an exact type
// test is cheaper than a cast on this path.
bool MayThin(const CEnvelope* envelope) { return envelope != nullptr && typeid(*envelope) != typeid(CEnvelope); }

}  // namespace

CUnitFrameCache::CUnitFrameCache(std::int32_t windowSamples, std::int32_t spectrumFloats)
    : windowSamples_(std::max(windowSamples, 0)), spectrumFloats_(std::max(spectrumFloats, 2)) {
  for (FrameSlot& slot : frames_) slot.frame = std::make_unique<CSMSFrame>();
  for (SpectrumSlot& slot : spectra_) {
    slot.samples.reset(new std::int16_t[static_cast<std::size_t>(windowSamples_) + 1]());
    slot.spectrum.reset(new float[static_cast<std::size_t>(spectrumFloats_)]());
  }
}

CUnitFrameCache::~CUnitFrameCache() = default;

void CUnitFrameCache::Clear() {
  // An empty slot is used first: it carries the oldest use.
  for (FrameSlot& slot : frames_) {
    slot.part = nullptr;
    slot.lastUse = 0;
  }
  for (SpectrumSlot& slot : spectra_) {
    slot.valid = false;
    slot.lastUse = 0;
  }
}

void CUnitFrameCache::ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index,
                                    CSMSFrame& out, const std::uint32_t* descriptor) {
  const std::int64_t position = CSynFrameStep::PartFramePosition(part, singer, index);
  // A read thins an envelope when the frame's envelope is a thinning one or the descriptor
  // makes one; such a read depends on the frame it goes into and is not kept.
  if (position < 0 || descriptor != nullptr || MayThin(out.group37Envelope.get()) ||
      MayThin(out.excitationEnvelope.get())) {
    CSynFrameStep::ReadPartFrame(part, singer, index, out, descriptor);
    return;
  }
  const auto pos = static_cast<std::uint64_t>(position);
  ++clock_;
  FrameSlot* victim = &frames_[0];
  for (FrameSlot& slot : frames_) {
    if (slot.part == &part && slot.singer == &singer && slot.position == pos) {
      slot.lastUse = clock_;
      out.ReleaseGroups(kFrameFullMask, 1, 0);
      slot.frame->CopyTo(&out, kFrameFullMask, 1);
      out.tag = slot.frame->tag;  // the one stored field a group copy leaves out
      return;
    }
    if (slot.lastUse < victim->lastUse) victim = &slot;
  }
  CSynFrameStep::ReadPartFrame(part, singer, index, out, nullptr);
  // The kept copy is taken the way a frame is copied out of it, so a later copy equals
  // this read.
  victim->part = nullptr;
  victim->lastUse = 0;
  victim->frame->ReleaseGroups(kFrameFullMask, 1, 0);
  if (out.CopyTo(victim->frame.get(), kFrameFullMask, 1) != 0) return;
  victim->frame->tag = out.tag;
  victim->part = &part;
  victim->singer = &singer;
  victim->position = pos;
  victim->lastUse = clock_;
}

const float* CUnitFrameCache::Spectrum(CSpectralProcessor& analyser, const std::int16_t* samples, std::uint32_t count,
                                       std::uint8_t windowKind, float zeroPadding, std::uint32_t* bins) {
  if (samples == nullptr || count > static_cast<std::uint32_t>(windowSamples_) + 1 ||
      CSpectralProcessor::AnalysisSizeFor(count, zeroPadding) + 2 > spectrumFloats_) {
    return nullptr;
  }
  ++clock_;
  SpectrumSlot* victim = &spectra_[0];
  for (SpectrumSlot& slot : spectra_) {
    if (slot.valid && slot.count == count && slot.windowKind == windowKind && slot.zeroPadding == zeroPadding &&
        std::memcmp(slot.samples.get(), samples, sizeof(std::int16_t) * count) == 0) {
      slot.lastUse = clock_;
      if (bins) *bins = slot.bins;
      return slot.spectrum.get();
    }
    if (slot.lastUse < victim->lastUse) victim = &slot;
  }
  std::uint32_t binCount = 0;
  float* spectrum = victim->spectrum.get();
  analyser.AnalyzeInt16(samples, count, windowKind, -200.0f, nullptr, nullptr, &binCount,
                        CSpectralProcessor::kModeSpectrum, &spectrum, zeroPadding, 0);
  std::memcpy(victim->samples.get(), samples, sizeof(std::int16_t) * count);
  victim->valid = true;
  victim->count = count;
  victim->windowKind = windowKind;
  victim->zeroPadding = zeroPadding;
  victim->bins = binCount;
  victim->lastUse = clock_;
  if (bins) *bins = binCount;
  return spectrum;
}
