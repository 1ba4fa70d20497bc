/*
 * Builds per-voice tables of held-phoneme parts, grouped by loudness and ordered by pitch, and
 * uses them to cover a span of frames with timeline notes. BuildUnitTables scans every bank and
 * program and finds each dictionary phoneme's normal unit. It keeps that unit's parts of at least
 * the minimum stationary length and groups them with BuildLoudnessGroups. PlaceStationaryUnits
 * reads the timeline's level and pitch frame by frame and picks the nearest loudness group, then
 * the nearest-pitched part in it. It merges short runs with SmoothRuns and appends one timeline
 * note per piece, with offsets taken from fluctuationA. Placement finds no group, and only
 * advances frames, until the tables hold the voice and phoneme.
 */
#include "sequencer/stationary_units.h"

#include <algorithm>
#include <cmath>

#include "sequencer/articulation_index.h"
#include "sequencer/segment_ops.h"
#include "sequencer/unit_lookup.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

// The vector is taken by value, so sorting leaves the caller's list alone. Example: keys 0.10,
// 0.12, 0.20 give a running mean of 0.11 after two parts; 0.20 is 0.09 from it, so it opens a
// second group, and the first group is keyed 0.11.
void BuildLoudnessGroups(std::vector<const CDBDataPhUPart*> parts, SynLoudnessGroups& out) {
  out.clear();
  std::stable_sort(parts.begin(), parts.end(),
                   [](const CDBDataPhUPart* a, const CDBDataPhUPart* b) { return a->dynamicsKey < b->dynamicsKey; });
  auto close = [&](SynStationaryGroup& group, double sum) {
    if (group.empty()) return;
    const float key = group.size() == 1 ? group.front()->dynamicsKey : static_cast<float>(sum / group.size());
    std::stable_sort(group.begin(), group.end(),
                     [](const CDBDataPhUPart* a, const CDBDataPhUPart* b) { return a->pitchKey < b->pitchKey; });
    out.emplace(key, std::move(group));
    group.clear();
  };
  SynStationaryGroup group;
  double sum = 0.0;
  for (const CDBDataPhUPart* part : parts) {
    if (!group.empty()) {
      const double mean = sum / group.size();
      // The distance is measured from the running mean of the open group, not from its first
      // member, so a slow drift of small steps can keep extending one group.
      if (std::fabs(static_cast<double>(part->dynamicsKey) - mean) > 0.05) {
        close(group, sum);
        sum = 0.0;
      }
    }
    group.push_back(part);
    sum += part->dynamicsKey;
  }
  // The last open group is closed here; with no parts at all, close returns at once and the map
  // stays empty.
  close(group, sum);
}

const SynStationaryGroup* NearestLoudnessGroup(const SynLoudnessGroups& groups, float level) {
  if (groups.empty()) return nullptr;
  auto upper = groups.lower_bound(level);  // first key >= level
  if (std::isnan(level) || upper == groups.begin()) return &groups.begin()->second;
  if (upper == groups.end()) return &std::prev(upper)->second;
  auto lower = std::prev(upper);
  return (upper->first - level >= level - lower->first) ? &lower->second : &upper->second;
}

namespace {

// Merges runs shorter than m: a stretch of short runs that holds m frames together becomes
// one run with the group (part) of its longest run, the later one on equal length; a shorter
// stretch goes to its neighbours (all to the following run at the list's start, to the run
// before at its end, else round(half) to the following run and the rest to the run before).
template <typename Run>
void SmoothRuns(std::vector<Run>& runs, std::int32_t m) {
  // Example with m = 5: runs 10,2,2,10 form a stretch of 4, which is below m, so each neighbour
  // gets 2 and the result is 12,12. Runs 3,3,10 form a stretch of 6, which becomes one 6-frame run
  // with the later part, then 10. A list made only of short runs is merged into one run even when
  // its total stays below m.
  std::size_t i = 0;
  while (i < runs.size()) {
    if (runs[i].frames >= m) {
      ++i;
      continue;
    }
    std::size_t end = i;
    std::int64_t total = 0;
    while (end < runs.size() && runs[end].frames < m) total += runs[end++].frames;
    if (total >= m || (i == 0 && end == runs.size())) {
      // One run with the group (part) of its longest run, the later one on equal length.
      std::size_t longest = i;
      for (std::size_t k = i; k < end; ++k) {
        if (runs[k].frames >= runs[longest].frames) longest = k;
      }
      Run merged = runs[longest];
      merged.frames = static_cast<std::int32_t>(total);
      // The runs after i are erased first, so runs[i] still names the stretch's first slot when it
      // is overwritten.
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i + 1), runs.begin() + static_cast<std::ptrdiff_t>(end));
      runs[i] = merged;
      ++i;
      continue;
    }
    const auto frames = static_cast<std::int32_t>(total);
    if (i == 0) {
      // Here i is 0 and the stretch does not reach the list's end (that case merged above), so
      // runs[end] exists.
      runs[end].frames += frames;
    } else if (end == runs.size()) {
      runs[i - 1].frames += frames;
    } else {
      const std::int32_t toNext = RoundHalfAway(frames / 2.0);
      runs[end].frames += toNext;
      runs[i - 1].frames += frames - toNext;
    }
    // No increment: after the erase, index i holds the run that followed the stretch, and the loop
    // checks it next.
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// Keeps a piece [a, e) of a part of L frames at least one frame long and no longer than the
// r frames still to cover.
void KeepPiece(std::int32_t& a, std::int32_t& e, std::int32_t length, std::int32_t r) {
  // Example: length 20, r 3, a 25, e 30 give a 19, e 20, a one-frame piece. The length always
  // lands between 1 and r, so the placement loop's remainder r falls on every piece and the loop
  // ends.
  a = std::clamp(a, 0, std::max(length - 1, 0));
  e = std::min(e, length);
  if (e - a < 1) e = a + 1;
  if (e - a > r) e = a + r;
}

}  // namespace

}  // namespace synseq

// Voices that are not loaded but have a U voice are loaded here, so every bank and program with a
// usable singer gets a table keyed by MakeVoiceKey.
void CSynSequencer::BuildUnitTables() {
  using namespace synseq;
  ClearUnitTables();
  if (engine.voices == nullptr) return;
  // The same minimum length both selects the unit and filters its parts.
  const std::int32_t nmin = MinStationaryFrames();
  for (std::int32_t bank = 0; bank < 128; ++bank) {
    for (std::int32_t program = 0; program < 128; ++program) {
      CDBSinger* singer = engine.voices->FindSinger(bank, program);
      if (singer == nullptr) {
        if (!engine.voices->HasUVoice(bank, program)) continue;
        singer = engine.voices->LoadUVoice(bank, program);
        if (singer == nullptr) continue;
      }
      const CPhoneticDictionary* dictionary = singer->GetDictionary();
      const CChunkArray* stationary = GetStationaryArray(singer);
      if (dictionary == nullptr || stationary == nullptr) continue;
      SynVoiceUnitTable table;
      table.bank = bank;
      table.program = program;
      for (std::int32_t p = 0; p < dictionary->GetPhonemeCount(); ++p) {
        const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(p);
        if (record == nullptr) continue;
        const CDBDataPhU* unit = FindUnit(kNormalUnits, record->name, stationary, dictionary, false, nmin);
        if (unit == nullptr) continue;
        std::vector<const CDBDataPhUPart*> parts;
        for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
          const CDBDataPhUPart* part = unit->GetPart(i);
          if (part != nullptr && part->frameCount >= nmin) parts.push_back(part);
        }
        // A phoneme with no part long enough gets no entry, and placement for it falls back to
        // advancing frames.
        if (parts.empty()) continue;
        // A second dictionary record with the same name replaces the groups built for the first,
        // because BuildLoudnessGroups clears its output.
        BuildLoudnessGroups(std::move(parts), table.phonemes[record->name]);
      }
      stationaryUnitTables.emplace(MakeVoiceKey(bank, program), std::move(table));
    }
  }
}

void CSynSequencer::RebuildArticulationIndexes() {
  if (engine.voices == nullptr) return;
  // Every loaded singer gets its index once. A singer's tree does not change while it is
  // loaded, so a rebuild would give the same index; it would also invalidate the ranges that
  // the plans of other engine instances sharing the singer still hold.
  for (std::int32_t bank = 0; bank < 128; ++bank) {
    for (std::int32_t program = 0; program < 128; ++program) {
      CDBSinger* singer = engine.voices->FindSinger(bank, program);
      if (singer != nullptr) EnsureArticulationIndex(singer);
    }
  }
}

// Covers n frames from the timeline's current end with pieces of held parts and returns the number
// of timeline notes appended. It returns 1 after only advancing the frames when there is no group
// or no singer, and 0 on invalid input.
std::int32_t CSynSequencer::PlaceStationaryUnits(std::int32_t n, const char* phoneme, std::int32_t m0, bool continuing,
                                                 std::int32_t t, std::int32_t bank, std::int32_t program,
                                                 std::uint32_t mark) {
  using namespace synseq;
  if (timeline == nullptr || n <= 0 || phoneme == nullptr) return 0;
  // Example: m0 = 0 gives 1, and m0 = 50 with n = 30 gives 30, so the whole span can be one run.
  const std::int32_t m = std::max(std::min(m0, n), 1);
  const std::int32_t s = timeline->GetEndFrame();
  CDBSinger* singer = engine.voices ? engine.voices->FindSinger(bank, program) : nullptr;
  const CPhoneticDictionary* dictionary = singer ? singer->GetDictionary() : nullptr;
  const SynLoudnessGroups* groups = nullptr;
  if (auto v = stationaryUnitTables.find(MakeVoiceKey(bank, program)); v != stationaryUnitTables.end()) {
    if (auto p = v->second.phonemes.find(phoneme); p != v->second.phonemes.end() && !p->second.empty()) {
      groups = &p->second;
    }
  }
  if (groups == nullptr || singer == nullptr) {
    AdvanceFrames(n);
    return 1;
  }
  // 3-4. Loudness runs, smoothed.
  std::vector<SynGroupRun>& runsA = placementScratchA;
  runsA.clear();
  // Consecutive frames whose nearest group is the same pointer extend one run.
  for (std::int32_t f = s; f < s + n; ++f) {
    const float level = timeline->GetControl(f)[SynControlRecord::kLevel];
    const SynStationaryGroup* g = NearestLoudnessGroup(*groups, level);
    if (!runsA.empty() && runsA.back().group == g) {
      ++runsA.back().frames;
    } else {
      runsA.push_back({1, g});
    }
  }
  SmoothRuns(runsA, m);

  // 5. Pitch runs within each loudness run, the whole list smoothed after each.
  std::vector<SynPartRun>& runsB = placementScratchB;
  runsB.clear();
  std::int32_t f = s;
  // f walks the same frames again, so each frame's pitch is read in the order its level was.
  for (const SynGroupRun& run : runsA) {
    const SynStationaryGroup& group = *run.group;
    const auto partCount = static_cast<std::int32_t>(group.size());
    auto pitchAt = [&](std::int32_t i) { return group[static_cast<std::size_t>(i)]->pitchKey; };
    for (std::int32_t k = 0; k < run.frames; ++k, ++f) {
      const float pitch = timeline->GetControl(f)[SynControlRecord::kPitch];
      const CDBDataPhUPart* part = group[static_cast<std::size_t>(NearestAscending(partCount, pitch, pitchAt))];
      // The k > 0 test starts a new pitch run at every loudness-run boundary, even when smoothing
      // left the same part on both sides.
      if (!runsB.empty() && runsB.back().part == part && k > 0) {
        ++runsB.back().frames;
      } else {
        runsB.push_back({1, part});
      }
    }
    // The whole list is smoothed after each loudness run, so runs from earlier loudness runs can
    // be merged again with the newer ones.
    SmoothRuns(runsB, m);
  }

  // 6. Pieces: one timeline note each, trimmed at random.
  const std::int32_t phonemeIndex = dictionary ? dictionary->FindPhonemeExact(phoneme) : -1;
  const CDBDataPhUPart* reference = FindStationaryPart(phoneme, GetStationaryArray(singer), dictionary, MinStationaryFrames());
  const double time = static_cast<double>(t);
  // The start offset uses the midpoint of timingParams[6] and [7] as centre and half their
  // difference as depth. The end uses [8] and [9] the same way, counted back from the part's end.
  // Both are fractions of the part length.
  const float startCentre = 0.5f * (timingParams[6] + timingParams[7]);
  const float startDepth = 0.5f * (timingParams[7] - timingParams[6]);
  const float endCentre = 1.0f - 0.5f * (timingParams[8] + timingParams[9]);
  const float endDepth = 0.5f * (timingParams[9] - timingParams[8]);
  std::int32_t placed = 0;
  for (std::size_t runIndex = 0; runIndex < runsB.size(); ++runIndex) {
    const CDBDataPhUPart* part = runsB[runIndex].part;
    const std::int32_t length = part->frameCount;
    std::int32_t r = runsB[runIndex].frames;
    bool firstPiece = true;
    while (r > 0) {
      std::int32_t a = RoundHalfAway(fluctuationA.Apply(startCentre, startDepth, time) * static_cast<double>(length));
      const std::int32_t b = RoundHalfAway(fluctuationA.Apply(endCentre, endDepth, time) * static_cast<double>(length));
      // Only the very first piece of a placement that is not continuing starts at the part's frame
      // 0; every other piece is a continuation and takes the offset.
      const bool continuation = !firstPiece || runIndex > 0 || continuing;
      std::int32_t e = 0;
      if (r > length) {
        if (continuation) {
          // Example: length 40, a 10, b 8, m 5 give e 32. With r = 25 the remainder would be 3,
          // which is below m, so widen(3) moves a back by 2 to 8 and e on by 1 to 33. The 25-frame
          // piece then covers r exactly, and no sliver shorter than m is left.
          e = length - b;
          auto widen = [&](std::int32_t by) {
            const std::int32_t back = RoundHalfAway(by / 2.0);
            a = std::max(a - back, 0);
            e = std::min(e + (by - back), length);
          };
          // A piece of m frames or fewer is widened to m, split round-half between its start and
          // end and kept inside the part.
          if (e - a <= m && length >= m) widen(a - e + m);
          if (r - (e - a) < m) widen(r - (e - a));
        } else {
          a = 0;
          // When a full part would leave fewer than m frames, the first piece takes half of r
          // instead. Example: r 45, length 40, m 10 leaves 5, so e = round(22.5) = 23 and the next
          // piece gets 22.
          e = (r - length < m) ? RoundHalfAway(r / 2.0) : length;
        }
      } else if (continuation) {
        // This piece ends the run: the start is pulled back to at most length − r so all r frames
        // fit in the part.
        a = std::min(length - r, a);
        e = a + r;
      } else {
        a = 0;
        e = r;
      }
      KeepPiece(a, e, length, r);
      auto note = timeline->AppendNote(e - a);
      SynTimelineNote& n0 = *note;
      n0.firstPhoneme = phonemeIndex;
      n0.secondPhoneme = SynTimelineNote::kNoPhoneme;
      SynUnitRecord& rec = n0.unitRecord;
      rec.part = part;
      rec.regionIndex = 0xFFFFFFFFu;
      rec.regionCount = 0xFFFFFFFFu;
      rec.leftName = phoneme;
      rec.rightName.clear();
      rec.names.Clear();
      rec.names.Append(phoneme);
      rec.spread = 0;
      n0.unitSource = reference;
      n0.hasUnitFrameOffset = 1;
      // The piece plays the part from frame a on; stationaryLength records the whole span n for
      // every piece.
      n0.unitFrameOffset = a;
      n0.stationaryLength = n;
      n0.voiceBank = bank;
      n0.voiceProgram = program;
      n0.leftFadeKind = n0.rightFadeKind = static_cast<std::int32_t>(mark);
      n0.prepare = 1;
      // The note's frames are set by AppendNote, and the pitch drop is cleared over exactly those
      // frames.
      for (std::int32_t fr = n0.startFrame; fr < n0.endFrame; ++fr) timeline->GetFrame(fr).pitchDrop = 0;
      timeline->ResolveNoteStartMark();
      ++placed;
      r -= e - a;
      firstPiece = false;
    }
  }
  return placed;
}
