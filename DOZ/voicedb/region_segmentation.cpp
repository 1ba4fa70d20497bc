/*
 * Finds, for each middle region of a recorded articulation's spectral track, the frames where the
 * phoneme is held, and stores them in the region as a steady range. SegmentArticulationPart takes
 * the dictionary from the singer at the tree's root and the phoneme list from the part's
 * ancestors. SegmentTrackRegions then walks the regions in order, keeping a running frame offset
 * that maps each region onto the track-wide change array. PhonemeClasses answers the class tests
 * that move the bounds, and LevelOf reads the per-frame level used for peak picking.
 */
#include "voicedb/region_segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

constexpr float kChangeThreshold = 500.0f;
constexpr std::int32_t kSilenceOffset = 5;
constexpr std::int32_t kPeakMargin = 4;
constexpr float kInitialMaximum = -100000.0f;
constexpr std::uint8_t kSteadyRangeBit = 0x20;
constexpr int kLevelWord = 6;  // bytes 24-27 of the analysis block
constexpr const char* kDiphthongs[] = {"aI", "eI", "@U", "OI", "aU", "I@", "e@", "U@", "O@", "Q@"};

class PhonemeClasses {
 public:
  // A negative index, or one without a dictionary record, leaves the name null; every class test
  // and diphthong test then answers false.
  PhonemeClasses(const CPhoneticDictionary& dictionary, std::int32_t phoneme) : dictionary_(dictionary) {
    const PhonemeRecord* record = phoneme >= 0 ? dictionary.GetPhonemeAtIndex(phoneme) : nullptr;
    name_ = record != nullptr ? record->name : nullptr;
  }
  bool In(const char* className) const {
    const CPhoneticUnitGroup* group = dictionary_.GetUnitGroup();
    return name_ != nullptr && group != nullptr && group->IsPhonemeInGroup(name_, className) != 0;
  }
  bool IsDiphthong() const {
    if (name_ == nullptr) return false;
    for (const char* d : kDiphthongs) {
      if (std::strcmp(name_, d) == 0) return true;
    }
    return false;
  }

 private:
  const CPhoneticDictionary& dictionary_;
  const char* name_;
};

// The analysis value at bytes 24-27 of frame i of a region, or nothing without a block.
bool LevelOf(const CSMSRegion& region, std::int32_t i, CSMSFrame& scratch, float* value) {
  const CSMSFrame* frame = region.FrameAt(i);
  // A region backed by a data file is read into the scratch frame, which then replaces the
  // in-memory frame; the frame must hold group 13 for the value to be read.
  if (region.GetDataFile() != nullptr && region.GetFrame(i, &scratch) == 0) frame = &scratch;
  if (frame == nullptr || !frame->HasGroup(13)) return false;
  *value = frame->AnalysisValue(kLevelWord);
  return true;
}

}  // namespace

std::int32_t SegmentationWindow(double hop) {
  if (!(hop > 0.0) || !std::isfinite(hop)) return -1;
  // A hop of 0.01 s gives trunc(4.5) = 4 frames; the cap at one million keeps the cast in range
  // for a tiny hop.
  const double w = std::trunc(0.04 / hop + 0.5);
  return static_cast<std::int32_t>(std::min(w, 1e6));
}

bool ArticulationPhonemeList(const CChunk& part, std::vector<std::int32_t>* list) {
  if (list == nullptr) return false;
  list->clear();
  const auto* unit = dynamic_cast<const CDBDataPhU*>(part.GetParentChunk());
  if (unit == nullptr) return false;
  list->push_back(static_cast<std::int32_t>(unit->unitId));
  for (const CChunk* c = unit->GetParentChunk(); c != nullptr; c = c->GetParentChunk()) {
    // Each "ART " ancestor is put in front, so a part under unit B, under "ART " A, under "ART " Z
    // yields [Z, A, B].
    if (const auto* art = dynamic_cast<const CDBVArticulation*>(c)) list->insert(list->begin(), art->phonemeIndex);
  }
  return true;
}

const CPhoneticDictionary* RootDictionary(const CChunk& chunk) {
  const CChunk* root = &chunk;
  while (root->GetParentChunk() != nullptr) root = root->GetParentChunk();
  const auto* singer = dynamic_cast<const CDBSinger*>(root);
  return singer != nullptr ? singer->GetDictionary() : nullptr;
}

std::int32_t SegmentTrackRegions(CSMSGenericTrack& track, const std::vector<std::int32_t>& phonemes,
                                 const CPhoneticDictionary& dictionary) {
  const std::int32_t regionCount = track.GetRegionCount();
  const std::int32_t w = SegmentationWindow(track.hop);
  if (regionCount < 3 || w < 0) return 0;
  std::unique_ptr<float[]> change;
  std::int32_t total = 0;
  track.ComputeSpectralChange(&change, &total);
  if (!change || total < 2) return 0;
  const float* c = change.get();
  auto low = [&](std::int32_t i) { return c[i] < kChangeThreshold; };

  std::int32_t marked = 0;
  std::int32_t s = 0;
  CSMSFrame scratch;
  for (std::int32_t j = 0; j < regionCount; ++j) {
    CSMSRegion* region = track.GetRegion(j);
    const std::int32_t n = region->GetFrameCount();
    // s becomes the first track frame of the next region; clamping to total keeps every index
    // below the change array's length.
    const std::int32_t e = std::min(s + n, total);
    const std::int32_t first = s;
    s = e;
    if (j == 0 || j == regionCount - 1 || e <= first) continue;
    const std::size_t slot = static_cast<std::size_t>(j - 1);
    if (slot >= phonemes.size()) continue;
    if (!std::all_of(c + first, c + e, [](float v) { return std::isfinite(v); })) continue;
    const PhonemeClasses p(dictionary, phonemes[slot]);
    std::int32_t a = first, b = e;
    if ((j - 1) % 2 == 1) {
      // The region starts a phoneme: its steady range ends where the change settles.
      for (std::int64_t i = std::int64_t{first} + w; i < e; ++i) {
        if (low(static_cast<std::int32_t>(i)) && i + 1 < total && low(static_cast<std::int32_t>(i + 1))) {
          b = static_cast<std::int32_t>(i + 1);
          break;
        }
      }
      if (p.In("Silence") || p.In("UnvoicedPlosives") || p.In("UnvoicedAffricates")) {
        b = std::min(first + kSilenceOffset, e - 1);
      }
    } else {
      // The region ends a phoneme: its steady range starts where the change settles,
      // looking back from the end.
      for (std::int64_t i = std::int64_t{e} - w; i >= first; --i) {
        if (low(static_cast<std::int32_t>(i)) && i >= 1 && low(static_cast<std::int32_t>(i - 1))) {
          a = static_cast<std::int32_t>(i);
          break;
        }
      }
      if (p.In("Silence") || p.In("UnvoicedFricatives") || p.In("Whisper") || p.In("UnvoicedAffricates")) {
        a = std::max(first, e - w);
      }
      if (p.In("UnvoicedFricatives") || p.In("Whisper") || p.In("UnvoicedPlosives") ||
          p.In("UnvoicedAffricates")) {
        float best = kInitialMaximum;
        std::int32_t m = first;
        // The strict greater-than keeps the first of equal peaks; the last four frames are never
        // candidates, and i - first addresses the region's own frames.
        for (std::int32_t i = first; i < std::max(first, e - kPeakMargin); ++i) {
          float value = 0.0f;
          if (LevelOf(*region, i - first, scratch, &value) && value > best) {
            best = value;
            m = i;
          }
        }
        a = std::max(first, m - 1);
      }
      // These later assignments override the earlier ones, so a plosive or a diphthong always
      // starts its steady range at the region's first frame.
      if (p.In("UnvoicedPlosives") || p.In("VoicedPlosives")) a = first;
      if (p.IsDiphthong()) a = first;
    }
    region->presence |= kSteadyRangeBit;
    if (!region->block24) region->block24.reset(new std::uint8_t[24]());
    region->block24Values[0] = static_cast<std::uint32_t>(a - first);
    // Taking max(b, a) keeps the stored end at or after the stored start; in the odd branch a is
    // first, so the pair is (0, b - first).
    region->block24Values[1] = static_cast<std::uint32_t>(std::max(b, a) - first);
    ++marked;
  }
  return marked;
}

std::int32_t SegmentArticulationPart(const CChunk& part, CSMSGenericTrack& track) {
  std::vector<std::int32_t> phonemes;
  const CPhoneticDictionary* dictionary = RootDictionary(part);
  if (dictionary == nullptr || !ArticulationPhonemeList(part, &phonemes)) return -1;
  return SegmentTrackRegions(track, phonemes, *dictionary);
}
