// Growl profile build: padded waveforms and analysed regions of the voice's growl samples.
#include "growl/growl_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <stdexcept>

#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "sms/sms_region.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_unit.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kHop = 256;
constexpr std::int32_t kPadFrames = 128;

// Samples from the part's sample origin (the start of its default region) to the end of
// its stored samples: the sample count, less the stored samples before the origin, and
// never more than the file holds from the origin (a hostile count allocates nothing).
std::int32_t AvailableSamples(const CDBDataPhUPart& part, const CDataFile* file) {
  std::int64_t count = part.sampleCount;
  if (part.firstSamplePosition >= 0) {
    const std::int64_t end = part.firstSamplePosition + 2 * static_cast<std::int64_t>(part.sampleCount);
    count = std::min<std::int64_t>(count, (end - static_cast<std::int64_t>(part.sampleOrigin)) / 2);
  }
  if (file != nullptr) {
    const std::int64_t size = file->Size();
    const std::int64_t origin = static_cast<std::int64_t>(std::min<std::uint64_t>(part.sampleOrigin, INT64_MAX / 2));
    count = std::min<std::int64_t>(count, size > origin ? (size - origin) / 2 : 0);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX - 2 * kGrowlExtension));
}

}  // namespace

GrowlSample::GrowlSample() {
  for (std::int32_t i = 0; i < kGrowlHarmonics; ++i) harmonicIndex[i] = static_cast<std::uint32_t>(i);
}
GrowlSample::~GrowlSample() = default;
GrowlSample::GrowlSample(GrowlSample&&) noexcept = default;
GrowlSample& GrowlSample::operator=(GrowlSample&&) noexcept = default;

void BuildPaddedWaveform(const float* x, std::int32_t s, float* out) {
  const std::int32_t q = kGrowlExtension / s;
  const std::int32_t r = kGrowlExtension % s;
  float* w = out;
  // Lead-in: pieces j = 0 .. q; the last is x reversed, mirroring about x[0].
  for (std::int32_t j = 0; j <= q; ++j) {
    const std::int32_t len = j == 0 ? r : s;
    if (len == 0) continue;
    if ((q - j) % 2 == 1) {
      std::memcpy(w, x + (s - len), sizeof(float) * static_cast<std::size_t>(len));
      w += len;
    } else {
      for (std::int32_t k = len - 1; k >= 0; --k) *w++ = x[k];
    }
  }
  std::memcpy(w, x, sizeof(float) * static_cast<std::size_t>(s));
  w += s;
  // Tail: pieces j = 0 .. q; the first is x reversed, mirroring about x[S - 1].
  for (std::int32_t j = 0; j <= q; ++j) {
    const std::int32_t len = j == q ? r : s;
    if (len == 0) continue;
    if (j % 2 == 1) {
      std::memcpy(w, x, sizeof(float) * static_cast<std::size_t>(len));
      w += len;
    } else {
      for (std::int32_t k = s - 1; k >= s - len; --k) *w++ = x[k];
    }
  }
}

void ReleaseGrowlSamples(GrowlProfile& profile) {
  for (GrowlSample& sample : profile.samples) {
    sample.region.reset();
    sample.waveform = doz_render::AlignedFloats();
  }
}

void LoadGrowlSamples(GrowlProfile& profile, const CDBDataPhU& unit, CDataFile* file) {
  ReleaseGrowlSamples(profile);
  // A private stream on the singer's file: reads go by position and never move a stream
  // that other readers share.
  CChunkStream stream(file);
  std::int32_t partIndex = 0;
  for (GrowlSample& sample : profile.samples) {
    const CDBDataPhUPart* part = nullptr;
    // Samples were made from the parts with samples, in order.
    while (partIndex < unit.GetPartCount()) {
      const CDBDataPhUPart* candidate = unit.GetPart(partIndex++);
      if (candidate && AvailableSamples(*candidate, file) > 0) {
        part = candidate;
        break;
      }
    }
    if (part == nullptr) break;
    const std::int32_t S = AvailableSamples(*part, file);
    sample.sampleCount = S;
    sample.waveform = doz_render::AlignedFloats(static_cast<std::size_t>(S) + 2 * kGrowlExtension);
    std::vector<float> x(static_cast<std::size_t>(S), 0.0f);
    std::vector<std::int16_t> raw(static_cast<std::size_t>(S), 0);
    if (file != nullptr) {
      file->ReadAt(raw.data(), sizeof(std::int16_t) * raw.size(), part->sampleOrigin);
    }
    for (std::int32_t k = 0; k < S; ++k) x[static_cast<std::size_t>(k)] = raw[static_cast<std::size_t>(k)] * 3.0517578e-5f;
    // Fades over min(64, S / 2) samples at each end.
    const std::int32_t fade = std::min(64, S / 2);
    for (std::int32_t k = 0; k < fade; ++k) {
      const float g = static_cast<float>(k) / static_cast<float>(fade);
      x[static_cast<std::size_t>(k)] *= g;
      x[static_cast<std::size_t>(S - 1 - k)] *= g;
    }
    BuildPaddedWaveform(x.data(), S, sample.waveform.data());
    // The analysed frames.
    sample.region = std::make_unique<CSMSRegion>();
    if (file != nullptr) {
      const std::int32_t F = std::min<std::int32_t>(part->frameCount, static_cast<std::int32_t>(part->framePositions.size()));
      for (std::int32_t k = 0; k < F; ++k) {
        stream.ClearFailed();
        stream.Seek(static_cast<std::int64_t>(part->framePositions[static_cast<std::size_t>(k)]));
        auto frame = std::make_unique<CSMSFrame>();
        if (frame->Read(stream) != 0 || stream.Failed()) continue;
        sample.region->AddFrame(frame.release());
      }
    }
  }
}

void BuildGrowlProfileList(GrowlProfileList& list, const CDBDataPhU& unit, CDataFile* file) {
  list.clear();
  auto profile = std::make_unique<GrowlProfile>();
  for (std::int32_t i = 0; i < unit.GetPartCount(); ++i) {
    const CDBDataPhUPart* part = unit.GetPart(i);
    if (part == nullptr || AvailableSamples(*part, file) == 0) continue;  // nothing to play
    GrowlSample sample;
    sample.startTime = static_cast<float>(kGrowlExtension / kRate);
    sample.endTime = static_cast<float>(part->frameCount + kPadFrames) * static_cast<float>(kHop) /
                     static_cast<float>(kRate);
    // The voice data carries part pitches in cents; the sample choice compares them with
    // a fundamental in Hz.
    sample.pitch = CentsToFrequency(part->pitchKey);
    profile->samples.push_back(std::move(sample));
  }
  list.push_back(std::move(profile));
  for (auto& p : list) LoadGrowlSamples(*p, unit, file);
}
