// The note unit frame reading of the frame step: a note's unit frame from the singer's data
// file, with the silence rule, the blends of the frame synthesis stages and the complex
// spectrum of the part's samples around the frame; the segment levels and unit power that
// the stages and the score sequencer share.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#include "render/frame_renderer.h"
#include "sms/sms_frame.h"
#include "step/frame_step.h"
#include "step/pitch_phase.h"
#include "step/unit_frame_cache.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

#include "step/frame_step_internal.h"

namespace {

// Segment levels are shared by every instance singing the part: each instance that finds
// them missing computes them without a lock, and the first to finish publishes them under
// this lock, held only for the moment of the change; they are only read afterwards.
std::mutex& SegmentLevelsMutex() {
  static std::mutex m;
  return m;
}

CDataFile* FileOf(const CDBSinger& singer) {
  const CChunkStream* s = singer.GetDataStream();
  return s ? s->GetFile() : nullptr;
}

void EmptyFrame(CSMSFrame& out, std::int32_t bins) {
  out.ReleaseGroups(kFrameFullMask, 1, 0);
  out.flags = 0;
  out.AllocateBandArrays(bins, kFrameBandGroups, 1);
  out.pitch = -FLT_MAX;
}

// The window of window + 1 samples centred on sample c of the part, copied from the part's
// preloaded array (which begins window / 2 samples before the part's first sample): the
// samples the file read gives. Entries past the loaded samples, and samples outside the
// part's stored range, are 0 (the array is never read beyond its end).
void CopyPreloadedSamples(const CDBDataPhUPart& part, std::int64_t c, std::int32_t window, std::int16_t* out) {
  const std::int16_t* loaded = part.GetSampleBuffer();
  const auto count = static_cast<std::int64_t>(part.sampleCount);
  for (std::int32_t i = 0; i <= window; ++i) {
    const std::int64_t j = c + i;
    bool stored = j >= 0 && j < count;
    if (stored && part.firstSamplePosition != -1) {
      const std::int64_t byte = static_cast<std::int64_t>(part.sampleOrigin) + 2 * (j - window / 2);
      stored = byte >= part.firstSamplePosition && byte < part.firstSamplePosition + 2 * count;
    }
    out[i] = stored ? loaded[j] : std::int16_t{0};
  }
}

}  // namespace

std::int64_t CSynFrameStep::PartFramePosition(const CDBDataPhUPart& part, const CDBSinger& singer,
                                              std::int32_t index) {
  const CChunkStream* source = singer.GetDataStream();
  if (source == nullptr || !source->HasFile() || part.frameCount < 1 || part.framePositions.empty()) return -1;
  const std::int32_t i = std::clamp(index, 0, std::min(part.frameCount, static_cast<std::int32_t>(part.framePositions.size())) - 1);
  return static_cast<std::int64_t>(part.framePositions[static_cast<std::size_t>(i)]);
}

void CSynFrameStep::ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index,
                                  CSMSFrame& out, const std::uint32_t* descriptor) {
  const std::int64_t position = PartFramePosition(part, singer, index);
  if (position < 0) return;
  const CChunkStream* source = singer.GetDataStream();
  CChunkStream stream(source->GetFile());
  stream.CopyReadSettings(*source);
  stream.Seek(position);
  out.descriptor = descriptor;
  out.ReleaseGroups(kFrameFullMask, 1, 0);
  out.Read(stream);
  out.descriptor = nullptr;
}

void CSynFrameStep::ReadPartSamples(const CDBDataPhUPart& part, const CDataFile* file, std::int64_t first,
                                    std::int32_t count, std::int16_t* buffer) {
  if (count <= 0) return;
  std::fill_n(buffer, count, std::int16_t{0});
  if (file == nullptr) return;
  const std::int64_t a = static_cast<std::int64_t>(part.sampleOrigin) + 2 * first;
  const std::int64_t b = a + 2 * static_cast<std::int64_t>(count);
  std::int64_t lo = a, hi = b;
  if (part.firstSamplePosition != -1) {
    lo = std::max(a, part.firstSamplePosition);
    hi = std::min(b, part.firstSamplePosition + 2 * static_cast<std::int64_t>(part.sampleCount));
  }
  lo = std::max<std::int64_t>(lo, 0);
  // Whole samples only.
  lo = a + (lo - a + 1) / 2 * 2;
  hi = a + (hi - a) / 2 * 2;
  if (hi <= lo) return;
  const std::int64_t got = file->ReadAt(reinterpret_cast<std::uint8_t*>(buffer) + (lo - a),
                                        static_cast<std::size_t>(hi - lo), static_cast<std::uint64_t>(lo));
  if (got < hi - lo) {
    // A short read (the end of the file) leaves zeros after what was read.
    const std::int64_t from = std::max<std::int64_t>(got, 0);
    std::memset(reinterpret_cast<std::uint8_t*>(buffer) + (lo - a) + from, 0,
                static_cast<std::size_t>(hi - lo - from));
  }
}

void CSynFrameStep::ComputeSegmentLevels(const CDBDataPhUPart& constPart, const CDBSinger& singer) {
  auto& part = const_cast<CDBDataPhUPart&>(constPart);
  if (part.levelsComputed.load(std::memory_order_acquire) != 0) return;
  const CDataFile* file = FileOf(singer);
  std::vector<float> levels;
  levels.reserve(part.regions.size());
  CSMSFrame frame;
  std::int16_t hopSamples[256];
  for (const PartRegionEntry& segment : part.regions) {
    double sum = 0.0;
    std::int32_t n = 0;
    for (std::uint32_t f = segment.first; f < segment.end && part.frameCount > 0; ++f) {
      ReadPartFrame(part, singer, static_cast<std::int32_t>(f), frame);
      double p;
      if (frame.HasGroup(13)) {
        p = frame.AnalysisValue(3);
      } else {
        // Mean square of the hop of samples that starts at the frame's own position (f x hop
        // samples after the origin, where the unit frame reading takes its window).
        ReadPartSamples(part, file, static_cast<std::int64_t>(f) * 256, 256, hopSamples);
        double s = 0.0;
        for (std::int16_t v : hopSamples) s += static_cast<double>(v) * v;
        p = s / 256.0;
      }
      sum += p * p;
      ++n;
    }
    const double mean = n > 0 ? sum / n : 0.0;
    levels.push_back(n == 0 || mean < 1e-20 ? -200.0f : static_cast<float>(10.0 * std::log10(mean)));
  }
  std::lock_guard<std::mutex> guard(SegmentLevelsMutex());
  if (part.levelsComputed.load(std::memory_order_relaxed) != 0) return;  // another instance was first
  part.segmentLevels = std::move(levels);
  part.levelsComputed.store(1, std::memory_order_release);
}

float CSynFrameStep::GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer, float position) {
  if (part == nullptr || singer == nullptr) return 1.0f;
  const auto c = static_cast<std::int64_t>(position * static_cast<float>(hop_) + 0.5f);
  const std::int32_t n = windowLength_ + 1;
  ReadPartSamples(*part, FileOf(*singer), c - windowLength_ / 2, n, powerSamples_.get());
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double s = powerSamples_[static_cast<std::size_t>(i)] / 32768.0;
    sum += s * s;
  }
  return static_cast<float>(sum / n);
}

std::int32_t CSynFrameStep::GetSegmentIndex(const SynFrameRecord& record) {
  const SynTimelineNote* note = record.note;
  const CDBDataPhUPart* part = note ? note->unitRecord.part : nullptr;
  if (part == nullptr || part->regions.empty()) return -1;
  float x = record.unitPosition;
  const auto last = static_cast<float>(std::max(0, part->frameCount - 1));
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > last) x = last;
  for (std::size_t s = 0; s < part->regions.size(); ++s) {
    if (static_cast<float>(part->regions[s].first) <= x && x < static_cast<float>(part->regions[s].end)) {
      return static_cast<std::int32_t>(s);
    }
  }
  return -1;
}

std::int32_t CSynFrameStep::GetSegmentPhoneme(const SynFrameRecord& record) {
  const SynTimelineNote* note = record.note;
  if (note == nullptr) return -1;
  if (note->secondPhoneme == -1 || note->secondPhoneme == -2) return note->firstPhoneme;
  const std::int32_t s = GetSegmentIndex(record);
  if (s < 0) return -1;
  return s % 2 == 1 ? note->secondPhoneme : note->firstPhoneme;
}

bool CSynFrameStep::FetchUnitFrame(const SynTimelineNote& note, std::int32_t partFrame, CSMSFrame& out,
                                   bool stationary, bool withSamples) {
  const CDBDataPhUPart* part = note.unitRecord.part;
  const CDBSinger* singer = SingerOf(note);
  bool samplesRead = false;
  if (part == nullptr || singer == nullptr) return false;
  {
    const bool realtime = st_.timeline->realtime();
    if (!realtime || !part->CopyCachedFrame(partFrame, stationary, out)) {
      const std::uint32_t* descriptor = nullptr;
      // The preset record's six words are the frame's reading setting.
      if (realtime) descriptor = reinterpret_cast<const std::uint32_t*>(GetRealtimeQualityPreset(st_.realtimePreset));
      unitCache_->ReadPartFrame(*part, *singer, partFrame, out, descriptor);
    }
    if (!out.HasGroup(9)) out.pitch = -FLT_MAX;
    if (withSamples && part->sampleOrigin != 0) {
      const auto c = static_cast<std::int64_t>(static_cast<float>(partFrame) * static_cast<float>(hop_));
      if (realtime && part->GetSampleBuffer() != nullptr) {
        // The unit preload loaded the part's samples: no file read on the real-time path.
        CopyPreloadedSamples(*part, c, windowLength_, samples_.get());
      } else {
        ReadPartSamples(*part, FileOf(*singer), c - windowLength_ / 2, windowLength_ + 1, samples_.get());
      }
      samplesRead = true;
    }
  }
  // Exact harmonics of the frame's pitch.
  if (out.HasGroup(0) && out.HasGroup(1)) {
    const float f0 = synstep::GetPitchHz(out);
    for (std::int32_t k = 0; k < out.sinusoidCount; ++k) {
      if (out.frequencies[k] > 0.0f) out.frequencies[k] = static_cast<float>(k + 1) * f0;
    }
  }
  return samplesRead;
}

void CSynFrameStep::ReadNoteFrame(const SynTimelineNote& note, std::int32_t partFrame, CSMSFrame& out,
                                  bool stationary, bool withSamples, std::int32_t timelineFrame, bool smooth,
                                  std::uint32_t flags, SecondVoicePartner* partner) {
  if (partner) *partner = SecondVoicePartner{};
  if (partFrame < 0) {
    EmptyFrame(out, binCount_);
    return;
  }
  const CDBDataPhUPart* part = note.unitRecord.part;
  const CDBSinger* singer = SingerOf(note);
  if (part == nullptr || singer == nullptr) return;  // the frame stays as it was
  partFrame = std::clamp(partFrame, 0, std::max(0, part->frameCount - 1));
  const bool samplesRead = FetchUnitFrame(note, partFrame, out, stationary, withSamples);
  if (st_.timeline->realtime()) flags &= ~kReadNeighbourBlend;
  std::int32_t segment = 0;
  if (note.secondPhoneme != SynTimelineNote::kNoPhoneme) {
    if ((flags & (kReadNeighbourBlend | kReadSecondVoice)) != 0) ComputeSegmentLevels(*part, *singer);
    segment = -1;
    for (std::size_t s = 0; s < part->regions.size(); ++s) {
      if (static_cast<std::uint32_t>(partFrame) >= part->regions[s].first &&
          static_cast<std::uint32_t>(partFrame) < part->regions[s].end) {
        segment = static_cast<std::int32_t>(s);
        break;
      }
    }
    if (segment < 0) segment = 0;
    const bool even = segment % 2 == 0;
    const bool first = note.phonemeOrderSwapped ? !even : even;
    const std::int32_t phoneme = first ? note.firstPhoneme : note.secondPhoneme;
    const CPhoneticUnitGroup* group = singer->GetDictionary() ? singer->GetDictionary()->GetUnitGroup() : nullptr;
    if (phoneme >= 0 && group && group->IsIdInGroup(static_cast<std::uint32_t>(phoneme), "Silence") &&
        out.HasGroup(9)) {
      out.pitch = -FLT_MAX;
      out.flags &= ~FrameGroup(9);
      out.ReleaseGroups(FrameGroup(9) | kResonanceDataMask, 0, 0);
    }
  }
  float gainN = 1.0f, gainS = 1.0f;
  IPartFrameSource& source = *bridge_;
  if ((flags & kReadNeighbourBlend) != 0) {
    NeighbourBlendInput in;
    in.note = &note;
    in.singer = singer;
    in.segment = segment;
    in.partFrame = partFrame;
    in.withSamples = withSamples;
    in.smooth = smooth;
    in.targetPitch = st_.timeline->GetControl(timelineFrame)[SynControlRecord::kPitch] +
                     st_.timeline->GetCurveValue(CurvePitchBend, timelineFrame);
    synthesis_->blender.BlendNeighbourPitchPart(in, source, out, &gainN);
  }
  if ((flags & kReadSecondVoice) != 0) {
    const float amount = (flags & kReadSecondVoiceFull) != 0
                             ? 1.0f
                             : st_.timeline->GetCurveValue(CurveSecondVoiceMix, timelineFrame);
    const CDBSinger* second = voices_ ? voices_->GetSingerAt(st_.secondaryIndex) : nullptr;
    if (amount >= 0.0f && amount <= 1.0f && second != nullptr) {
      SecondVoiceBlendInput in;
      in.note = &note;
      in.singer = singer;
      in.secondSinger = second;
      in.secondVoice = &st_.secondaryVoice;
      in.segment = segment;
      in.partFrame = partFrame;
      in.stationary = stationary;
      in.amount = amount;
      in.targetPitch = st_.timeline->GetControl(note.endFrame - 1)[SynControlRecord::kScorePitch];
      synthesis_->blender.BlendSecondVoice(in, source, out, &gainS, partner);
    }
  }
  if (!withSamples || !samplesRead) return;
  std::uint32_t bins = 0;
  const float* spectrum = unitCache_->Spectrum(*renderer_, samples_.get(), static_cast<std::uint32_t>(windowLength_ + 1),
                                               renderer_->WindowKind(),
                                               static_cast<float>(std::max<std::uint32_t>(st_.binHalving, 1)), &bins);
  if (spectrum == nullptr) return;  // the buffers are sized for this analysis at construction
  const std::int32_t count = static_cast<std::int32_t>(bins) + 1;
  out.AllocateBandArrays(count, kFrameBandGroups, 0);
  out.bandCount = count;
  const float g = gainN * gainS;
  float* re = out.bandLevels.data();
  float* im = out.bandPhases.data();
  re[0] = spectrum[0];
  im[0] = 0.0f;
  // The packed spectrum keeps bin k at [2k, 2k + 1], the Nyquist real part at [2 x (count - 1)].
  re[count - 1] = spectrum[2 * (count - 1)];
  im[count - 1] = 0.0f;
  for (std::int32_t k = 1; k < count - 1; ++k) {
    re[k] = spectrum[2 * k] * g;
    im[k] = spectrum[2 * k + 1] * g;
  }
}
