// Unit preload (see unit_preload.h).
#include "sequencer/unit_preload.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "sequencer/phoneme_classes.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_lookup.h"
#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

namespace {

// Holds the engine mutex for one read; `locked` false after a time-out.
class ReadLock {
 public:
  // The lock counts as held when there is no host, so a null host reads unlocked; the destructor
  // releases only a lock that LockRead actually granted.
  explicit ReadLock(SynPreloadHost* host) : host_(host), locked_(host == nullptr || host->LockRead()) {}
  ~ReadLock() {
    if (host_ != nullptr && locked_) host_->UnlockRead();
  }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  bool locked() const { return locked_; }

 private:
  SynPreloadHost* host_;
  bool locked_;
};

// Loads one part's frames and samples; `stationary` selects the stationary cache rule.
void PreloadPart(CSynSequencer& seq, CDBDataPhUPart& part, const CDBSinger& singer, bool stationary,
                 SynPreloadHost* host) {
  const CChunkStream* source = singer.GetDataStream();
  // Without a stream that has a file, nothing can be read, so the part is neither loaded nor
  // listed.
  if (source == nullptr || !source->HasFile()) return;
  // The timeline's second realtime setting becomes the part's cache mode; without a timeline the
  // mode is 0.
  const std::uint32_t setting1 = seq.timeline != nullptr ? seq.timeline->GetRealtimeSettings()[1] : 0;
  std::int32_t count = 0;
  // The loop bound is the smaller of frameCount and the position table's size, so the position
  // index never runs past the table.
  const std::int32_t frames = std::min(part.frameCount, static_cast<std::int32_t>(part.framePositions.size()));
  CSMSFrame work;
  for (std::int32_t f = 0; f < frames; ++f) {
    // Each frame takes its own lock, so a time-out skips only that frame and the loop goes on with
    // the next one.
    ReadLock lock(host);
    if (!lock.locked()) continue;
    // A fresh stream on the singer's file, with the source's read settings, is opened per frame
    // and seeked to that frame's recorded file position.
    CChunkStream stream(source->GetFile());
    stream.CopyReadSettings(*source);
    stream.Seek(static_cast<std::int64_t>(part.framePositions[static_cast<std::size_t>(f)]));
    // The work frame's groups are released before every read so data of the previous frame cannot
    // carry into this one.
    work.ReleaseGroups(kFrameFullMask, 1, 0);
    // A non-zero result from Read means the frame is not cached.
    if (work.Read(stream) != 0) continue;
    part.SetCacheMode(setting1);  // only while nothing is cached yet
    if (stationary) {
      const std::uint32_t mode = part.GetCacheMode();
      // For a stationary unit, cache mode 0 or 1 caches only frame 0 and mode 2 caches every
      // frame; any higher mode caches none. count sums what CacheUnitFrame reports.
      if ((mode < 2 && f == 0) || mode == 2) count += static_cast<std::int32_t>(part.CacheUnitFrame(f, &work, false));
    } else {
      count += static_cast<std::int32_t>(part.CacheUnitFrame(f, &work, false));
    }
  }
  {
    ReadLock lock(host);
    if (lock.locked()) {
      // Read the samples through once (one block per analysis frame) so that the file
      // system holds them; with a synthesis window the part keeps them too.
      CChunkStream stream(source->GetFile());
      stream.CopyReadSettings(*source);
      stream.Seek(static_cast<std::int64_t>(part.sampleOrigin));
      // The block is the engine's block size truncated to whole samples, at least 1.
      const auto block = static_cast<std::size_t>(std::max(1.0f, seq.engine.blockSize));
      std::vector<std::uint16_t> scratch(block);
      // One block is read per analysis frame; reading stops at the first stream failure.
      for (std::int32_t f = 0; f < part.frameCount && !stream.Failed(); ++f) stream.ReadArray16(scratch.data(), block);
      const std::int32_t window = host != nullptr ? host->SynthesisWindowSamples() : 0;
      if (window > 0) {
        CChunkStream samples(source->GetFile());
        samples.CopyReadSettings(*source);
        // The samples are loaded with an offset of minus half the synthesis window, for example
        // -512 for a 1024-sample window.
        count += static_cast<std::int32_t>(part.LoadUnitSamples(samples, -window / 2));
      }
    }
  }
  // Only parts that cached at least one frame or their samples are listed, and those are what
  // ClearPreloadedFrames later clears.
  if (count >= 1) seq.preloadedParts.push_back(&part);
}

void PreloadUnit(CSynSequencer& seq, const CDBDataPhU* unit, const CDBSinger& singer, bool stationary,
                 SynPreloadHost* host) {
  if (unit == nullptr) return;
  for (std::int32_t i = 0; i < unit->GetChildCount(); ++i) {
    // Children that are not CDBDataPhUPart are skipped.
    if (auto* part = dynamic_cast<CDBDataPhUPart*>(unit->GetChild(i))) PreloadPart(seq, *part, singer, stationary, host);
  }
}

}  // namespace

void PreloadArticulation(CSynSequencer& seq, const char* a, const char* b, const CDBSinger* singer,
                         const CPhoneticDictionary* dictionary, SynPreloadHost* host) {
  const CDBDataPhU* unit = FindUnitDirect(singer, dictionary, a, b);
  if (unit == nullptr) return;
  // The host hears of the unit only when one was found, and before its parts are read.
  if (host != nullptr) host->UnitFound(a, b, unit);
  PreloadUnit(seq, unit, *singer, false, host);
}

void PreloadStationary(CSynSequencer& seq, const char* phoneme, const CDBSinger* singer,
                       const CPhoneticDictionary* dictionary, SynPreloadHost* host) {
  // The stationary unit is searched in the singer's stationary array among normal units, with the
  // length check against MinStationaryFrames.
  const CDBDataPhU* unit =
      FindUnit(kNormalUnits, phoneme, GetStationaryArray(singer), dictionary, true, seq.MinStationaryFrames());
  if (unit == nullptr) return;
  if (host != nullptr) host->UnitFound(phoneme, "", unit);
  PreloadUnit(seq, unit, *singer, true, host);
}

void ClearPreloadedFrames(CSynSequencer& seq) {
  // The list holds const pointers, so the cache is cleared through a const_cast.
  for (const CDBDataPhUPart* part : seq.preloadedParts) const_cast<CDBDataPhUPart*>(part)->ClearFrameCache();
  seq.preloadedParts.clear();
}

void PreloadUnits(CSynSequencer& seq, std::int32_t bank, std::int32_t program, SynPreloadHost* host) {
  if (seq.timeline == nullptr) return;
  CSynTimeline& tl = *seq.timeline;
  const std::int32_t n = tl.GetLyricEntryCount();
  if (n <= 0) return;
  CDBSinger* singer = seq.FindVoice(bank, program);
  // Loading a voice that is not yet present is tried only for bank and program in 0..127.
  if (singer == nullptr && seq.engine.voices != nullptr && bank >= 0 && bank <= 127 && program >= 0 &&
      program <= 127) {
    singer = seq.engine.voices->LoadUVoice(bank, program);
  }
  if (singer == nullptr) return;
  tl.SetCurveDefault(CurveVoiceBank, static_cast<float>(bank));
  tl.SetCurveDefault(CurveVoiceProgram, static_cast<float>(program));
  if (host != nullptr) host->SelectVoice(bank, program);
  // Old caches are dropped before the unit tables are rebuilt for the newly selected voice.
  ClearPreloadedFrames(seq);
  seq.BuildUnitTables();
  const CPhoneticDictionary* d = singer->GetDictionary();
  if (d == nullptr) return;
  const char* sil = d->GetSilencePhonemeName();
  auto articulation = [&](const char* a, const char* b) { PreloadArticulation(seq, a, b, singer, d, host); };
  // The phoneme count is capped at kMaxPhonemes so that indexing names stays in bounds.
  auto count = [](const SynLyricEntry& e) { return std::min<std::int32_t>(e.phonemeCount, SynLyricEntry::kMaxPhonemes); };

  // Articulations: within the first entry, then from each entry into the next (n times,
  // so the wrap back to the first entry is covered).
  tl.RewindLyricEntries();
  SynLyricEntry e = tl.TakeLyricEntry(true);
  if (count(e) > 0) {
    // For an entry [k a] this loads sil→k, k→a and a→sil.
    articulation(sil, e.names[0]);
    for (std::int32_t i = 1; i < count(e); ++i) articulation(e.names[i - 1], e.names[i]);
    articulation(e.names[count(e) - 1], sil);
  }
  for (std::int32_t k = 0; k < n; ++k) {
    const SynLyricEntry f = tl.TakeLyricEntry(true);
    if (count(f) > 0) {
      articulation(sil, f.names[0]);
      // The join from the previous entry's last phoneme into this entry's first one is loaded only
      // when the previous entry had phonemes.
      if (count(e) > 0) articulation(e.names[count(e) - 1], f.names[0]);
      for (std::int32_t i = 1; i < count(f); ++i) articulation(f.names[i - 1], f.names[i]);
      articulation(f.names[count(f) - 1], sil);
    }
    e = f;
  }
  tl.RewindLyricEntries();

  // Stationary units of every phoneme that can be held.
  for (std::int32_t k = 0; k <= n; ++k) {
    const SynLyricEntry& f = tl.TakeLyricEntry(true);
    for (std::int32_t i = 0; i < count(f); ++i) {
      const char* p = f.names[i];
      // Only phonemes in the vowel, nasal, semivowel or liquid groups get a stationary unit.
      if (InGroup(d, p, kVowels) || InGroup(d, p, kNasals) || InGroup(d, p, kSemivowels) || InGroup(d, p, kLiquids)) {
        PreloadStationary(seq, p, singer, d, host);
      }
    }
  }
  // Rewinding leaves the lyric cursor at the first entry for whoever reads next.
  tl.RewindLyricEntries();
}

}  // namespace synseq
