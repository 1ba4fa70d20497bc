/*
 * Turns notes and curve points into per-step lists of control-change events, each item sent a
 * fixed lead of steps ahead of its frame with a millisecond delay that lands it on that frame. The
 * Add methods validate input, then append an Item tagged with its insertion order and mark the
 * cache stale. Build sorts the items with SortForSending, computes each one's step and encodes it
 * with AppendItem into the steps_ map. The accessors call Build first, so events always reflect
 * every item added so far. EventsAllInStep bypasses the lead and the cache and encodes everything
 * against one given step.
 */
#include "score_writer/score_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace scorewriter {

namespace {

constexpr std::uint8_t kNoteGroup = 0x50;
constexpr std::uint8_t kSubCurveGroup = 0x55;

// Sends the group on controller 99 and the entry on 98; later Data and Data14 calls resend only
// 98, so they rely on the group chosen here staying selected.
void Select(std::vector<DOZEvent>& out, std::uint8_t group, std::uint8_t entry) {
  out.push_back(ControlChange(99, group));
  out.push_back(ControlChange(98, entry));
}

void Data(std::vector<DOZEvent>& out, std::uint8_t entry, std::int32_t msb) {
  out.push_back(ControlChange(98, entry));
  out.push_back(ControlChange(6, static_cast<std::uint8_t>(msb & 0x7F)));
}

// Splits a 14-bit value into high and low seven bits, e.g. 16382 sends 127 on controller 6 and 126
// on controller 38.
void Data14(std::vector<DOZEvent>& out, std::uint8_t entry, std::uint32_t value) {
  out.push_back(ControlChange(98, entry));
  out.push_back(ControlChange(6, static_cast<std::uint8_t>((value >> 7) & 0x7F)));
  out.push_back(ControlChange(38, static_cast<std::uint8_t>(value & 0x7F)));
}

bool SevenBit(std::int32_t v) { return v >= 0 && v <= 127; }

}  // namespace

// Items in frame order. On one frame: curves first (the note is planned with the values
// they set), then notes, then vibrato depth and rate (the decoder resets those two at
// every note start, which would otherwise replace a point on the note's first frame).
void ScoreWriter::SortForSending(std::vector<const Item*>& order) {
  // Sub-curve and vibrato-kind items fall into rank 0 with ordinary curves, so on a shared frame
  // they also go before notes.
  auto rank = [](const Item* i) {
    if (i->kind == Kind::kNote) return 1;
    if (i->kind != Kind::kCurve) return 0;
    return i->curve == ScoreCurve::kVibratoDepth || i->curve == ScoreCurve::kVibratoRate ? 2 : 0;
  };
  std::stable_sort(order.begin(), order.end(), [&rank](const Item* a, const Item* b) {
    if (a->frame != b->frame) return a->frame < b->frame;
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    // The insertion order breaks the remaining ties, so points of one frame and rank keep the
    // order they were added in.
    return a->order < b->order;
  });
}

namespace {}  // namespace

DOZEvent ControlChange(std::uint8_t controller, std::uint8_t value, std::uint8_t status) {
  // Value-initialised, so every field not set below is zero.
  DOZEvent e{};
  e.status = status;
  e.data1 = controller;
  e.data2 = value;
  return e;
}

// A negative lead becomes 0 and anything above 2822 becomes 2822, which keeps every item's delay
// within what AppendItem accepts.
ScoreWriter::ScoreWriter(std::int32_t leadFrames) : lead_(std::clamp(leadFrames, 0, kMaxLeadFrames)) {}

std::int32_t ScoreWriter::MsToFrame(double ms) {
  // For example, 100 ms / 5.805 ms gives 17.23, which rounds to frame 17.
  const double frame = std::round(ms / kFrameMs);  // halves away from zero
  // NaN input survives std::round as NaN; infinities fall through to the clamps below.
  if (std::isnan(frame)) return 0;
  if (frame >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (frame <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(frame);
}

std::uint32_t ScoreWriter::DelayMsFor(std::int32_t frames) {
  if (frames <= 0) return 0;
  // For example, 86 frames is 499.23 ms, sent as 499.
  return static_cast<std::uint32_t>(std::lround(frames * kFrameMs));
}

std::uint32_t ScoreWriter::LengthMsFor(std::int32_t frames) {
  if (frames <= 0) return 0;
  // Clear of the frame boundary on both sides, so the decoder's single-precision floor
  // lands on `frames`.
  return static_cast<std::uint32_t>(std::ceil(frames * kFrameMs + 0.05));
}

std::string ScoreWriter::WhyNoteDoesNotFit(const ScoreNote& note) {
  char text[160];
  // Checks run in a fixed order and only the first bound broken is reported.
  if (note.startFrame < 0) return "it starts before the score";
  if (note.lengthFrames < 1) {
    std::snprintf(text, sizeof text, "it is shorter than one frame (%.1f ms)", kFrameMs);
    return text;
  }
  if (note.lengthFrames > kMaxNoteFrames) {
    std::snprintf(text, sizeof text, "it is longer than %d frames (%.2f s)", kMaxNoteFrames,
                  kMaxNoteFrames * kFrameMs / 1000.0);
    return text;
  }
  // Compared as start > max - length rather than start + length > max, so a start near INT32_MAX
  // cannot overflow; length is already known to be 1..2822 here.
  if (note.startFrame > kMaxFrame - note.lengthFrames) {
    std::snprintf(text, sizeof text, "it ends after frame %d, the last a score counts (%.1f hours)", kMaxFrame,
                  kMaxMs / 3.6e6);
    return text;
  }
  if (!SevenBit(note.noteNumber)) return "its note number is outside 0..127";
  if (!SevenBit(note.velocity)) return "its velocity is outside 0..127";
  if (note.phonemes.empty()) return "it has no phoneme";
  if (note.phonemes.size() > 16) {
    std::snprintf(text, sizeof text, "it has %zu phonemes (at most 16)", note.phonemes.size());
    return text;
  }
  std::size_t chars = 0;
  for (const std::string& s : note.phonemes) {
    if (s.empty() || s.size() > 15) {
      std::snprintf(text, sizeof text, "a phoneme has %zu characters (1..15)", s.size());
      return text;
    }
    for (char c : s) {
      // Rejects zero bytes, and bytes above 127 where char is signed, since those read as
      // negative.
      if (c <= 0) return "a phoneme holds a character outside 1..127";
    }
    chars += s.size();
  }
  if (chars > 60) {
    std::snprintf(text, sizeof text, "its phonemes have %zu characters in all (at most 60)", chars);
    return text;
  }
  for (const auto& [entry, value] : note.shape) {
    // Entries are bytes, so only 80..91 passes, and values must be at most 127.
    if (entry < 80 || entry > 91 || value > 127) return "a contour preset value is outside its entries 80..91 or 0..127";
  }
  return {};
}

bool ScoreWriter::AddNote(const ScoreNote& note) {
  if (!WhyNoteDoesNotFit(note).empty()) return false;
  Item item;
  item.frame = note.startFrame;
  item.kind = Kind::kNote;
  item.note = note;
  AddItem(item);
  // Cannot overflow: the fit check keeps start + length at or below kMaxFrame.
  endFrame_ = std::max(endFrame_, note.startFrame + note.lengthFrames);
  return true;
}

void ScoreWriter::AddItem(Item item) {
  // The index in items_ gives each item a unique order for SortForSending's final tie-break.
  item.order = static_cast<std::uint32_t>(items_.size());
  items_.push_back(std::move(item));
  // Any addition invalidates the built steps, so the next accessor rebuilds them.
  built_ = false;
}

bool ScoreWriter::AddSubCurve(std::uint8_t selector, std::int32_t frame, std::int32_t value) {
  if (frame < 0 || !SevenBit(value) || selector > 127) return false;
  Item item;
  item.frame = frame;
  item.kind = Kind::kSubCurve;
  item.value = value;
  // The selector is kept in value2; AppendItem sends it as entry 2 and the value as entry 3.
  item.value2 = selector;
  AddItem(item);
  return true;
}

bool ScoreWriter::AddVibratoKind(std::int32_t frame, std::int32_t key1, std::int32_t key2, std::int32_t presetId) {
  if (frame < 0 || !SevenBit(key1) || !SevenBit(key2) || !SevenBit(presetId)) return false;
  Item item;
  item.frame = frame;
  item.kind = Kind::kVibratoKind;
  item.value = key1;
  item.value2 = key2;
  item.value3 = presetId;
  AddItem(item);
  return true;
}

bool ScoreWriter::AddCurve(ScoreCurve curve, std::int32_t frame, std::int32_t value) {
  if (frame < 0) return false;
  switch (curve) {
    case ScoreCurve::kPitchBend:
    case ScoreCurve::kPitchBendRaw:
    case ScoreCurve::kCtrl69:
      // These three curves take a full 14-bit value; every other curve, bend range included, takes
      // 0..127.
      if (value < 0 || value > 16383) return false;
      break;
    default:
      if (!SevenBit(value)) return false;
      break;
  }
  Item item;
  item.frame = frame;
  // kind keeps its default kCurve.
  item.curve = curve;
  item.value = value;
  AddItem(item);
  return true;
}

bool ScoreWriter::AddVoice(std::int32_t frame, std::int32_t bank, std::int32_t program) {
  // Both values are checked before either point is added, so a bank point is never added without
  // its program point.
  if (!SevenBit(bank) || !SevenBit(program) || frame < 0) return false;
  return AddCurve(ScoreCurve::kVoiceBank, frame, bank) && AddCurve(ScoreCurve::kVoiceProgram, frame, program);
}

bool ScoreWriter::AddBendCents(std::int32_t frame, float cents, float rangeCents) {
  // Written as a negated comparison so a NaN range is refused as well as zero or negative.
  if (!(rangeCents > 0.0f)) return false;
  const double x = std::clamp(static_cast<double>(cents) / rangeCents, -1.0, 1.0);
  // The positive side scales by 8191 and the negative by 8192, so +1 maps to 16383, -1 to 0 and 0
  // to 8192; for example, 100 cents at a 200-cent range gives x = 0.5 and lround(12287.5) = 12288.
  const std::int32_t value = static_cast<std::int32_t>(std::lround(8192.0 + x * (x >= 0 ? 8191.0 : 8192.0)));
  return AddCurve(ScoreCurve::kPitchBend, frame, value);
}

bool ScoreWriter::AppendItem(std::vector<DOZEvent>& out, const Item& item, std::int32_t step) const {
  const std::int32_t ahead = item.frame - step;
  // Checked before anything is appended, so a refused item leaves out unchanged. At the 2822-frame
  // limit the delay is 16382 ms, so delay >> 7 stays within seven bits.
  if (ahead < 0 || ahead > kMaxLeadFrames) return false;
  const bool voice =
      item.kind == Kind::kCurve && (item.curve == ScoreCurve::kVoiceBank || item.curve == ScoreCurve::kVoiceProgram);
  // Voice points ignore the lead and take effect on the step they are sent with.
  const std::uint32_t delay = voice ? 0 : DelayMsFor(ahead);
  std::uint8_t group = kNoteGroup;
  if (item.kind == Kind::kCurve) group = static_cast<std::uint8_t>(item.curve);
  if (item.kind == Kind::kSubCurve) group = kSubCurveGroup;
  // Entry 1 carries the delay; every item encodes it first, whatever its kind.
  Select(out, group, 1);
  out.push_back(ControlChange(6, static_cast<std::uint8_t>(delay >> 7)));
  out.push_back(ControlChange(38, static_cast<std::uint8_t>(delay & 0x7F)));
  switch (item.kind) {
    case Kind::kCurve:
      switch (item.curve) {
        case ScoreCurve::kPitchBend:
        case ScoreCurve::kPitchBendRaw:
        case ScoreCurve::kCtrl69:
          Data14(out, 2, static_cast<std::uint32_t>(item.value));
          break;
        case ScoreCurve::kBendRange:
          // The semitone count goes in the high seven bits with a zero low part.
          Data14(out, 2, static_cast<std::uint32_t>(item.value) << 7);
          break;
        default:
          Data(out, 2, item.value);
          break;
      }
      return true;
    case Kind::kSubCurve:
      Data(out, 2, item.value2);
      Data(out, 3, item.value);
      return true;
    case Kind::kVibratoKind:
      // Packs key1 into the high seven bits and key2 into the low, e.g. keys 3 and 5 give 389,
      // sent as 3 and 5; the preset id then goes in the high bits of entry 13.
      Data14(out, 12, static_cast<std::uint32_t>(item.value << 7 | item.value2));
      Data14(out, 13, static_cast<std::uint32_t>(item.value3 << 7));
      return true;
    case Kind::kNote:
      break;
  }
  const ScoreNote& n = item.note;
  Data(out, 2, n.noteNumber);
  Data(out, 3, n.velocity);
  Data14(out, 4, LengthMsFor(n.lengthFrames));
  std::int32_t chars = 0;
  for (const std::string& s : n.phonemes) chars += static_cast<std::int32_t>(s.size());
  // The total character count goes first; WhyNoteDoesNotFit caps it at 60.
  Data(out, 18, chars);
  std::int32_t k = 0;
  // k runs across all symbols, so their characters take consecutive entries 19 up to at most 78.
  for (std::size_t p = 0; p < n.phonemes.size(); ++p) {
    const std::string& s = n.phonemes[p];
    const std::uint8_t value = p < n.phonemeValues.size() ? n.phonemeValues[p] : 0;
    for (std::size_t c = 0; c < s.size(); ++c, ++k) {
      Data(out, static_cast<std::uint8_t>(19 + k), static_cast<std::uint8_t>(s[c]));
      // Only each symbol's first character is followed by a low part, which carries that symbol's
      // value.
      if (c == 0) out.push_back(ControlChange(38, static_cast<std::uint8_t>(value & 0x7F)));
    }
  }
  for (const auto& [entry, value] : n.shape) Data(out, entry, value);
  // Entry 127 with value 0 always comes last, after the shape entries.
  Data(out, 127, 0);
  return true;
}

void ScoreWriter::Build() {
  // Steps are rebuilt only after an Add call has cleared built_.
  if (built_) return;
  steps_.clear();
  std::vector<const Item*> order;
  order.reserve(items_.size());
  for (const Item& item : items_) order.push_back(&item);
  SortForSending(order);
  for (const Item* item : order) {
    // For example, with lead 86, frame 500 goes to step 414 with an 86-frame delay, and frame 40
    // goes to step 0 with a 40-frame delay.
    const std::int32_t step = std::max(0, item->frame - lead_);
    // The result is not needed: ahead is the lead itself or a frame below it, and never exceeds
    // 2822. Because the step never decreases as the frame grows, each step's events keep the
    // sorted order.
    AppendItem(steps_[step], *item, step);
  }
  built_ = true;
}

const std::vector<DOZEvent>& ScoreWriter::EventsForStep(std::int32_t step) {
  Build();
  auto it = steps_.find(step);
  // Steps without events share one empty vector. The reference lasts until an Add call followed by
  // a rebuild clears steps_.
  return it == steps_.end() ? empty_ : it->second;
}

DOZEventBlock ScoreWriter::BlockForStep(std::int32_t step) {
  const std::vector<DOZEvent>& events = EventsForStep(step);
  DOZEventBlock block{};
  block.count = static_cast<std::int32_t>(events.size());
  // The pointer refers to the writer's own storage; an empty step gives a null pointer with count
  // 0.
  block.events = events.empty() ? nullptr : events.data();
  return block;
}

std::int32_t ScoreWriter::StepCount() {
  Build();
  // The map is ordered by step, so its last key is the highest step that carries events.
  return steps_.empty() ? 0 : steps_.rbegin()->first + 1;
}

const std::map<std::int32_t, std::vector<DOZEvent>>& ScoreWriter::Steps() {
  Build();
  return steps_;
}

std::vector<DOZEvent> ScoreWriter::EventsAllInStep(std::int32_t step) const {
  std::vector<const Item*> order;
  for (const Item& item : items_) order.push_back(&item);
  SortForSending(order);
  std::vector<DOZEvent> out;
  for (const Item* item : order) {
    // A single item outside 0..2822 frames after step discards everything.
    if (!AppendItem(out, *item, step)) return {};
  }
  return out;
}

}  // namespace scorewriter
