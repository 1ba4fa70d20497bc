// ScoreWriter: writes a score (notes with phoneme symbols, control curves, voice, pitch
// bend and bend range) as the engine's score event stream, one block of events per
// synthesis step, as a host speaks the protocol: each item is sent a fixed lead of steps
// before the frame it lands on, with the delay entry positioning it exactly.
//
// Times are frames of the engine (256 samples at 44,100 Hz, about 5.805 ms); MsToFrame
// converts milliseconds. Every note or point is sent at step max(0, frame - lead) with a
// delay of (frame - step) frames expressed in whole milliseconds, so it lands on its frame.
// The voice curves (bank, program) land on the step they are sent with, not on a delayed
// frame: they are sent, and land, at max(0, frame - lead). Items of one frame are sent
// curves first, then notes, then vibrato depth and rate (which a note start resets).
//
// Used by the reference host, tests and benchmarks; single-threaded; owns its events.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "osmira/doz_records.h"

namespace scorewriter {

// The curve groups of the protocol a score can write.
enum class ScoreCurve : std::uint8_t {
  kDynamics = 0x63,      // 7-bit value
  kVibratoDepth = 0x65,  // 7-bit value
  kVibratoRate = 0x64,   // 7-bit value
  kCtrl61 = 0x61,        // 7-bit value
  kCtrl62 = 0x62,        // 7-bit value
  kPitchBend = 0x54,     // 14-bit value, 8192 = centre
  kPitchBendRaw = 0x68,  // 14-bit value
  kCtrl69 = 0x69,        // 14-bit value
  kBendRange = 0x67,     // semitones (MSB), 0..127
  kVoiceBank = 0x60,     // 7-bit value
  kVoiceProgram = 0x53,  // 7-bit value
};

struct ScoreNote {
  std::int32_t startFrame = 0;
  std::int32_t lengthFrames = 1;            // 1..2822 (the protocol carries at most 16,383 ms)
  std::int32_t noteNumber = 60;             // 0..127; pitch (noteNumber - 69) x 100 cents
  std::int32_t velocity = 64;               // 0..127
  std::vector<std::string> phonemes;        // 1..16 symbols of 1..15 characters, 60 characters in all
  std::vector<std::uint8_t> phonemeValues;  // per symbol (0 when missing)
  // Contour preset values of the note: (entry 80..91, value 0..127), sent in order.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> shape;
};

class ScoreWriter {
 public:
  static constexpr double kFrameMs = 256.0 * 1000.0 / 44100.0;
  static constexpr std::int32_t kMaxNoteFrames = 2822;
  static constexpr std::int32_t kMaxLeadFrames = 2822;

  // `leadFrames` (0..2822): how many steps ahead of its frame each item is sent.
  explicit ScoreWriter(std::int32_t leadFrames = 86);

  // The last frame a score may use: 2^30 (about 1,731 hours), so that a note's end, the
  // lead before it and a host's steps after the last note stay far inside 32 bits.
  static constexpr std::int32_t kMaxFrame = std::int32_t{1} << 30;
  // The time of frame kMaxFrame in milliseconds.
  static constexpr double kMaxMs = kMaxFrame * kFrameMs;

  // The frame nearest to a time in milliseconds, held within the 32-bit range (a time
  // beyond it gives the nearest end, never a wrapped frame; NaN gives 0).
  static std::int32_t MsToFrame(double ms);
  // The whole milliseconds the decoder turns into exactly `frames` frames of delay
  // (rounded) or of note length (floored).
  static std::uint32_t DelayMsFor(std::int32_t frames);
  static std::uint32_t LengthMsFor(std::int32_t frames);

  // Adds a note; false (nothing added) when it does not fit the protocol: a negative
  // start, a length outside 1..2822, an end past kMaxFrame, a note number or velocity
  // outside 0..127, no symbol, more than 16 symbols, a symbol of 0 or more than 15
  // characters, more than 60 characters in all, or a character outside 1..127.
  bool AddNote(const ScoreNote& note);
  // Why AddNote refuses a note, naming the bound it breaks ("it is shorter than one frame
  // (5.8 ms)"); empty when the note fits.
  static std::string WhyNoteDoesNotFit(const ScoreNote& note);
  // Adds a curve point (value range as the curve's comment says); false when out of range.
  bool AddCurve(ScoreCurve curve, std::int32_t frame, std::int32_t value);
  // Voice from `frame` on (bank and program 0..127).
  bool AddVoice(std::int32_t frame, std::int32_t bank, std::int32_t program);
  // Pitch bend in cents at the current bend range (clamped to the 14-bit range).
  bool AddBendCents(std::int32_t frame, float cents, float rangeCents);
  // A point of a curve of group 0x55: `selector` names the curve (0x31..0x37, 0x70) and
  // `value` is 0..127.
  bool AddSubCurve(std::uint8_t selector, std::int32_t frame, std::int32_t value);
  // The vibrato kind from `frame` on: its two keys and its preset id (each 0..127).
  bool AddVibratoKind(std::int32_t frame, std::int32_t key1, std::int32_t key2, std::int32_t presetId);

  // The events of step `step` (empty for a step without events). Built on first use.
  const std::vector<DOZEvent>& EventsForStep(std::int32_t step);
  // The block to hand to the engine for step `step` (points into this writer).
  DOZEventBlock BlockForStep(std::int32_t step);
  // One past the last step that carries events; 0 for an empty score.
  std::int32_t StepCount();
  // One past the last frame of any note (0 without notes).
  std::int32_t EndFrame() const { return endFrame_; }
  // Every event of the score in step order, for one-block delivery; each block starts at
  // its step with the same events EventsForStep gives.
  const std::map<std::int32_t, std::vector<DOZEvent>>& Steps();
  // All items at once, positioned for delivery in one step at `step` (no item may lie
  // before it or more than 2822 frames after it); empty when one does not fit.
  std::vector<DOZEvent> EventsAllInStep(std::int32_t step) const;

 private:
  enum class Kind : std::uint8_t { kCurve, kNote, kSubCurve, kVibratoKind };
  struct Item {
    std::int32_t frame = 0;
    std::uint32_t order = 0;
    Kind kind = Kind::kCurve;
    ScoreNote note;
    ScoreCurve curve = ScoreCurve::kDynamics;
    std::int32_t value = 0;
    std::int32_t value2 = 0;  // sub-curve selector; vibrato key 2
    std::int32_t value3 = 0;  // vibrato preset id
  };
  void AddItem(Item item);

  void Build();
  static void SortForSending(std::vector<const Item*>& order);
  bool AppendItem(std::vector<DOZEvent>& out, const Item& item, std::int32_t step) const;

  std::int32_t lead_;
  std::vector<Item> items_;
  std::int32_t endFrame_ = 0;
  bool built_ = false;
  std::map<std::int32_t, std::vector<DOZEvent>> steps_;
  std::vector<DOZEvent> empty_;
};

// Builds the events of one control change (status 0xB0 on channel 0).
DOZEvent ControlChange(std::uint8_t controller, std::uint8_t value, std::uint8_t status = 0xB0);

}  // namespace scorewriter
