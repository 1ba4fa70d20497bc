// CSynTimbreModel: the timbre correction of one singer. A recorded unit part was sung at
// one pitch and dynamics; a note may sing it at another. The singer's "timbre" data holds,
// per vowel, spectral frames analysed at many (pitch, dynamics) points; the model arranges
// them per vowel into a pitch x dynamics grid with one level curve per cell and corrects a
// synthesis frame by the level difference between the target point (the note's pitch and
// dynamics) and the source point (the part's recorded pitch and dynamics key).
//
// Units: pitch in cents relative to 440 Hz; dynamics 0..1; levels and corrections in dB;
// frequencies in Hz; a cell's level curve runs over normalised frequency (0 = 0 Hz,
// 1 = Nyquist).
//
// The model is immutable once built, so every engine instance singing the voice may use
// it at once without a lock. What a voiced correction leaves for the next unvoiced one
// (the source point, the entries and the note position) is kept by the caller in a
// TimbreCorrectionState, one per engine instance.
//
// Ownership: built and owned by the engine voice table; the singer is borrowed and must
// outlive the model. Building allocates; the corrections allocate nothing.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

class CDBSinger;
class CEnvelope;
class CSMSFrame;
struct SynFrameRecord;

// The correction state a voiced correction stores for the next unvoiced one.
struct TimbreCorrectionState {
  std::int32_t firstEntry = -1;
  std::int32_t secondEntry = -1;
  float sourcePitch = -FLT_MAX;   // cents; -FLT_MAX = none stored
  float sourceDynamics = 10000.0f;  // 10000 = none stored
  float position = 0.0f;          // x' of the last voiced correction
};

class CSynTimbreModel {
 public:
  static constexpr float kPitchTolerance = 75.0f;     // cents
  static constexpr float kDynamicsTolerance = 0.15f;

  // Builds one entry per member of the singer's "Vowels" group (one entry only when
  // `single` is set, as for the expression library). A vowel without timbre data ends the
  // building and marks the model unusable; the entries built so far stay.
  CSynTimbreModel(const CDBSinger* singer, bool single);
  ~CSynTimbreModel();
  CSynTimbreModel(const CSynTimbreModel&) = delete;
  CSynTimbreModel& operator=(const CSynTimbreModel&) = delete;

  // Set for a single-entry model and when building failed: the voice table then serves
  // the expression library's model instead.
  bool Unusable() const { return flag_; }
  const CDBSinger* singer() const { return singer_; }
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries_.size()); }
  // Phoneme id of entry i.
  std::uint32_t EntryPhoneme(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)].phoneme; }
  const std::vector<float>& PitchAxis(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)].pitchAxis; }
  const std::vector<float>& DynamicsAxis(std::int32_t i) const {
    return entries_[static_cast<std::size_t>(i)].dynamicsAxis;
  }
  // Index of the entry of a phoneme, or -1.
  std::int32_t EntryOf(std::int32_t phoneme) const;

  // Voiced correction of `frame` for timeline frame `t` (whose record is `record`) toward
  // the target pitch (cents) and dynamics. With `enable` the resonance gains, or without
  // resonances the sinusoid magnitudes, move by the level difference; with `store` the
  // source point, entries and note position are written to `state`.
  void ApplyPitchTimbre(CSMSFrame& frame, std::int32_t t, const SynFrameRecord& record, float targetPitch,
                        float targetDynamics, bool enable, bool store, TimbreCorrectionState& state) const;
  // Unvoiced correction of the complex band spectrum (groups 4 and 5) from the stored state.
  void ApplyPitchTimbreUnvoiced(CSMSFrame& frame, std::int32_t t, const SynFrameRecord& record,
                                float targetPitch, float targetDynamics, const TimbreCorrectionState& state) const;

  // The level (dB) at `hz` of the grid point (pitch, dynamics) of entry e; 0 for e < 0.
  float LevelAt(std::int32_t e, float pitch, float dynamics, float hz) const;

  // The level curve of a frame as the model builds it for a cell (exposed for tests).
  static std::unique_ptr<CEnvelope> BuildLevelCurve(const CSMSFrame& frame, float nyquist);

 private:
  struct Cell {
    const CSMSFrame* source = nullptr;
    std::unique_ptr<CEnvelope> curve;
  };
  struct Entry {
    std::uint32_t phoneme = 0;
    std::vector<float> pitchAxis;
    std::vector<float> dynamicsAxis;
    std::vector<Cell> cells;  // pitch-major: cell(i, j) = cells[i * dynamics count + j]
    const Cell* At(std::int32_t i, std::int32_t j) const;
  };
  struct Lookup {
    float wp = 0.0f;
    float wd = 0.0f;
    const Cell* c00 = nullptr;
    const Cell* c10 = nullptr;
    const Cell* c01 = nullptr;
    const Cell* c11 = nullptr;
  };
  // The difference curve D(f) of one correction: one or two entries blended by x'.
  struct Difference {
    Lookup target1, source1, target2, source2;
    bool has1 = false;
    bool has2 = false;
    float x = 0.0f;
    float At(float nyquist, float hz) const;
  };

  bool BuildEntry(Entry& entry);
  static Lookup Find(const Entry& entry, float pitch, float dynamics);
  static float Level(const Lookup& l, float position);
  Difference MakeDifference(std::int32_t e1, std::int32_t e2, float x, float sourcePitch, float sourceDynamics,
                            float targetPitch, float targetDynamics) const;

  const CDBSinger* singer_;
  float rate_ = 44100.0f;
  float nyquist_ = 22050.0f;
  bool flag_ = false;
  std::vector<Entry> entries_;
};
