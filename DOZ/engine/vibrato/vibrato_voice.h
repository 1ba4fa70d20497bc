// CSynVVibrato: the vibrato voice of one engine instance. It plays recorded vibratos of the
// expression library: a vibrato is one section of a "VIBp" part (kind "VIB ", voice /
// "vibrato" / name / unit), whose region of the part's "EpR" track holds the analysed
// recording and whose envelope holds the cycle times, ascending times (seconds, in track
// time) that cut the recording into vibrato cycles.
//
// Library: doz_vibrato; include as "vibrato/vibrato_voice.h".
//
// Selection (SelectVibrato) finds a section by name, unit key, pitch and kind, reads (once)
// and caches its region, and precomputes per cycle the centre and depth of the recorded
// pitch and the centre of excitation value 1 and the maximum of excitation value 3. Each
// frame (AdvanceFrame / AdvanceExport) moves a play position through the cycles at the
// requested rate (a turning vibrato walks them forward and backward) and adds the
// recording's pitch deviation from the cycle centre, times the depth, to the caller's pitch
// offset; AdvanceFrame also shapes the frame's excitation values.
//
// Units: pitch in cents relative to 440 Hz; depth is a factor on the recorded deviation
// (1 = as recorded); rate is a speed factor on the recording (1 = as recorded, 2 twice as
// fast; values below 0.001 count as 0.001); the frame period is in seconds.
//
// Kinds 0, 1, 2 are the section kinds attack, body and release; each kind keeps its own
// selection, only the current kind (the last one selected) advances.
//
// The turn flag of a vibrato (1 = walk the cycles back and forth, anything else = play one
// way and set the finished flag past the end) is the low byte of the section's value S2
// (`CDBVVibratoSection::s[1]`).
//
// Ownership: the voice owns its curves, its cycle list, a copy of the selected name and
// every region it read (cached per (part, section) until the voice is destroyed). The
// expression-singer source, the singers, their parts and the frames handed to
// AdvanceFrame are borrowed.
//
// Threads: one voice belongs to one engine instance and runs on the thread that drives it,
// without a lock: SelectVibrato reads the singer's file by position through a private
// stream (the singer's tree is read-only once loaded), AdvanceFrame and AdvanceExport touch
// only the voice. The voice locks nothing itself.
//
// Allocation: SelectVibrato allocates only when it reads a region not yet cached or when
// the cycle list or curves must grow beyond what an earlier selection used; a repeated
// selection (same kind, section found again) and every advance allocate nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

class CDBSinger;
class CDBVVibratoPhUPart;
class CEnvelope;
class CSMSFrame;
class CSMSRegion;

// Finds the expression-library singer filed under a (bank, program) pair; the engine's
// voice table implements it. Returns a borrowed singer, or null. Called from SelectVibrato
// on the instance's thread.
class IExpressionSingerSource {
 public:
  virtual CDBSinger* FindExpressionSinger(std::uint32_t bank, std::uint32_t program) const = 0;

 protected:
  ~IExpressionSingerSource() = default;
};

class CSynVVibrato {
 public:
  static constexpr std::int32_t kKindCount = 3;
  // AdvanceFrame flag bits: bit 6 adds the pitch deviation, bit 0 excitation 1, bits 2
  // and 4 together shape excitations 3 and 2. The frame stage passes kAllFlags (511).
  static constexpr std::uint32_t kFlagPitch = 1u << 6;
  static constexpr std::uint32_t kFlagExcitation1 = 1u << 0;
  static constexpr std::uint32_t kFlagExcitation3a = 1u << 2;
  static constexpr std::uint32_t kFlagExcitation3b = 1u << 4;
  static constexpr std::uint32_t kAllFlags = 511;
  static constexpr std::size_t kNameCapacity = 256;  // bytes, with the terminating NUL

  CSynVVibrato();
  virtual ~CSynVVibrato();
  CSynVVibrato(const CSynVVibrato&) = delete;
  CSynVVibrato& operator=(const CSynVVibrato&) = delete;

  // --- set by the engine ---
  void SetFramePeriod(double seconds) { framePeriod_ = seconds; }
  double GetFramePeriod() const { return framePeriod_; }
  void SetSingerSource(const IExpressionSingerSource* source) { source_ = source; }
  // The engine calls this for a frame without vibrato: current kind -1, cursor fraction 0.
  void ClearPlay() {
    currentKind_ = -1;
    fraction_ = 0.0f;
  }

  // Selects the vibrato of kind `kind` (0..2) for the name (narrow text, at most 255
  // bytes used), unit key and pitch (cents) from the expression singer of (bank,
  // program). Returns 0 when a vibrato is selected or already selected, 1 when kind > 2,
  // no expression singer has been found, the name is null, or the database has no such
  // vibrato (the kind keeps what it held). When the current kind is unchanged and the
  // look-up finds the same part and section again, the region, curves and cursor are
  // kept, so the frame stage may call it every frame with the sung pitch.
  std::int32_t SelectVibrato(std::uint32_t bank, std::uint32_t program, const char* name, std::int32_t key,
                             float pitch, std::uint8_t kind);

  // Advances the current kind by one frame and adds, with flag bit 6 and a frame that
  // carries a pitch, (recorded pitch - cycle centre) x depth to *pitchOut (cents); flag
  // bits 0, 2 and 4 shape the frame's excitation values. `frame` may be null (then only
  // the position moves); `pitchOut` may be null. Returns 0 when it added the vibrato;
  // 1, adding nothing, when the current kind has no selection, the vibrato has fewer
  // than three cycle times, its region has duration 0 or no frame lies at the position.
  // The excitation-3 shaping is skipped where the cycle's excitation-3 maximum is 0.
  std::int32_t AdvanceFrame(std::uint32_t flags, CSMSFrame* frame, float depth, float rate, float* pitchOut);
  // The same advance for the score export: only the pitch deviation, without a frame.
  std::int32_t AdvanceExport(float depth, float rate, float* pitchOut);

  // --- state, for the engine and tests ---
  std::int32_t GetCurrentKind() const { return currentKind_; }
  void SetCurrentKind(std::int32_t kind) { currentKind_ = kind; }
  std::int32_t GetCursorIndex() const { return index_; }
  float GetCursorFraction() const { return fraction_; }
  std::int32_t GetDirection() const { return direction_; }  // 0 forward, 1 backward
  std::int32_t IsFinished() const { return finished_; }
  float GetSelectedPitch() const { return selectedPitch_; }
  // The selected part and section index of a kind (null / -1 when none).
  CDBVVibratoPhUPart* GetSelectedPart(std::int32_t kind) const;
  std::int32_t GetSelectedSection(std::int32_t kind) const;
  const CSMSRegion* GetSelectedRegion(std::int32_t kind) const;
  // The cycle list after selection: t[1..n-1] relative to the section start.
  const CEnvelope& GetCycleTimes() const { return *cycles_; }
  const CEnvelope& GetCentrePitchCurve() const { return *centrePitch_; }
  const CEnvelope& GetDepthCurve() const { return *depthCurve_; }
  // Number of regions read from the database so far (each read once).
  std::int32_t GetRegionReadCount() const { return regionReads_; }

 private:
  struct KindSlot {
    CDBVVibratoPhUPart* part = nullptr;  // borrowed from the singer's tree
    std::int32_t section = -1;
    CSMSRegion* region = nullptr;        // owned by the cache
  };
  using CacheKey = std::tuple<std::int32_t, const CDBVVibratoPhUPart*, std::int32_t>;

  bool Step(float rate, double* position);
  void ComputeCurves(double start, const CSMSRegion& region);
  std::uint8_t TurnFlag() const;

  float selectedPitch_ = 0.0f;
  std::unique_ptr<CEnvelope> centrePitch_;
  std::unique_ptr<CEnvelope> depthCurve_;
  std::unique_ptr<CEnvelope> centreExcitation1_;
  std::unique_ptr<CEnvelope> maxExcitation3_;
  KindSlot slots_[kKindCount];
  std::int32_t currentKind_ = -1;
  float fraction_ = 0.0f;
  std::int32_t index_ = 1;
  std::int32_t direction_ = 0;
  std::unique_ptr<CEnvelope> cycles_;
  std::int32_t finished_ = 0;
  double framePeriod_ = 256.0 / 44100.0;
  const IExpressionSingerSource* source_ = nullptr;
  std::map<CacheKey, std::unique_ptr<CSMSRegion>> cache_;

  CDBSinger* singer_ = nullptr;  // the selected singer (borrowed)
  char name_[kNameCapacity] = {};
  std::int32_t key_ = -1;
  std::int32_t regionReads_ = 0;
};
