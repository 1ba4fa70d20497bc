/*
 * Holds one set of synthesis parameters and routes every read and write by id. Ids below
 * kSynEnvelopeCount are CThinEnvelope objects, and their write and read times pass through
 * EnvelopeTime. From kSynFirstPlainId on, ids are scalar slots whose active member follows the
 * table's storage, except the seven file-name ids, which are fixed-size string buffers.
 * SetDefaults, which the constructor runs, configures everything from SynParameterInfoOf.
 * ApplyVfxPreset reads a preset text word by word in a fixed key order and writes the values
 * through the same setters.
 */
#include "params/syn_parameter_set.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "params/syn_parameter_table.h"
#include "params/vfx_presets.h"

namespace {

// The seven file-name ids must match the FileName rows of the parameter table. A slot index here
// picks the fileNames_ buffer for that id.
constexpr int32_t kFileNameIds[CSynParameterSet::kFileNameCount] = {233, 241, 242, 253,
                                                                     255, 259, 262};

// Envelope ids whose time is always taken unchanged (reading also takes id 30).
bool IsTimeTaking(int32_t id, bool writing) {
  switch (id) {
    case 5: case 6: case 12: case 13: case 14: case 16: case 21:
    case 33: case 34: case 39: case 40: case 62:
      return true;
    case 30:
      return !writing;
    default:
      return false;
  }
}

// Linear search. A result of -1 means the id owns no name buffer, and GetValue, SetValue and
// FileName use this to keep file ids out of numeric access.
int32_t FileNameSlot(int32_t id) {
  for (int32_t slot = 0; slot < CSynParameterSet::kFileNameCount; ++slot) {
    if (kFileNameIds[slot] == id) return slot;
  }
  return -1;
}

// A written value with NaN taken as 0, so that every limit below is well defined.
double Finite0(float value) { return std::isnan(value) ? 0.0 : static_cast<double>(value); }

double Clamp(double v, double low, double high) { return v <= low ? low : (v >= high ? high : v); }

// Doubles from low while the next power still fits. With low 4 and high 65536, a value of 300
// gives 256 and a value of 3 gives 4. The result is a power of two only when low is one.
int32_t LargestPowerOfTwoWithin(double v, int32_t low, int32_t high) {
  if (v <= low) return low;
  if (v >= high) return high;
  int32_t power = low;
  while (static_cast<double>(power) * 2.0 <= v) power *= 2;
  return power;
}

// Saturates instead of overflowing the int32_t conversion: 3e10 gives INT32_MAX, and -2.7 gives
// -2.
int32_t SaturatingTrunc(double v) {
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(v));
}

// Keys of the preset texts in their fixed order, with the parameter each one writes.
struct PresetKey {
  const char* key;
  SynParameterId id;
};
// Read order of the integer items in a preset text. ApplyVfxPreset walks this array by index, so
// the first kDirectIntegerKeys entries must stay first.
constexpr PresetKey kIntegerKeys[] = {
    {"VFXLeadVoice", SynParameterId::VFXLeadVoice},
    {"VFXLeadVoice_MorphInstrument", SynParameterId::VFXLeadVoice_MorphInstrument},
    {"VFXChordMode", SynParameterId::VFXChordMode},
    {"VFXChord", SynParameterId::VFXChord},
    {"VFXVibratoRemove", SynParameterId::VFXVibratoRemove},
    {"VFXVibratoAdd", SynParameterId::VFXVibratoAdd},
    {"VFXLeadVoice_Note", SynParameterId::VFXLeadVoice_Note},
    {"VFXKey", SynParameterId::VFXKey},
};
constexpr PresetKey kFloatKeys[] = {
    {"VFXRobotizer", SynParameterId::VFXRobotizer},
    {"VFXAlien", SynParameterId::VFXAlien},
    {"VFXSynthUnvoiced", SynParameterId::VFXSynthUnvoiced},
    {"VFXPitchQuantize", SynParameterId::VFXPitchQuantize},
    {"VFXWhisper", SynParameterId::VFXWhisper},
    {"VFXVibratoDepth", SynParameterId::VFXVibratoDepth},
    {"VFXVibratoFreq", SynParameterId::VFXVibratoFreq},
    {"VFXVibratoTremolo", SynParameterId::VFXVibratoTremolo},
    {"VFXHoarseness", SynParameterId::VFXHoarseness},
    {"VFXBreathiness", SynParameterId::VFXBreathiness},
    {"VFXMorph", SynParameterId::VFXMorph},
    {"VFXNasality", SynParameterId::VFXNasality},
    {"VFXLeadVoice_Gain", SynParameterId::VFXLeadVoice_Gain},
    {"VFXLeadVoice_Panning", SynParameterId::VFXLeadVoice_Panning},
    {"VFXLeadVoice_PitchTransposition", SynParameterId::VFXLeadVoice_PitchTransposition},
    {"VFXLeadVoice_Delay", SynParameterId::VFXLeadVoice_Delay},
};
// The first four integer keys are written straight into their envelopes.
constexpr int kDirectIntegerKeys = 4;

// Reads the three words key, ':' and a number, and stores the number only when all three match and
// the number parses. A failed step has already consumed the words it read, so the next key is
// looked for further on in the text. Example: "VFXMorph : +0.5" stores 0.5.
template <typename T>
bool ReadItem(const char* key, SynPresetWords& words, T* value) {
  std::string_view word;
  if (!words.Next(&word) || word != key) return false;
  if (!words.Next(&word) || word != ":") return false;
  if (!words.Next(&word)) return false;
  T parsed{};
  const char* first = word.data();
  if (!word.empty() && word.front() == '+') ++first;
  const auto result = std::from_chars(first, word.data() + word.size(), parsed);
  if (result.ec != std::errc()) return false;
  *value = parsed;
  return true;
}

}  // namespace

CSynParameterSet::CSynParameterSet() { SetDefaults(); }

CSynParameterSet::~CSynParameterSet() {
  for (CThinEnvelope& envelope : envelopes_) envelope.Clear(0);
}

int32_t CSynParameterSet::SetDefaults() {
  // File names start empty, which GetString reports as 2.
  std::memset(fileNames_, 0, sizeof(fileNames_));
  halfRate_ = 22050.0f;
  // Each plain slot is first zeroed through its double member, and only then does it get its
  // default in the member its storage uses.
  for (int32_t id = kSynFirstPlainId; id < kSynParameterCount; ++id) {
    const SynParameterInfo& info = *SynParameterInfoOf(id);
    PlainValue& slot = plain_[id - kSynFirstPlainId];
    slot.d = 0.0;
    switch (info.storage) {
      case SynParamStorage::kFloat: slot.f = info.defaultValue; break;
      case SynParamStorage::kSwitch:
      case SynParamStorage::kInt: slot.i = static_cast<int32_t>(info.defaultValue); break;
      case SynParamStorage::kByte: slot.b = static_cast<uint8_t>(info.defaultValue); break;
      case SynParamStorage::kDouble: slot.d = info.defaultValue; break;
      default: break;
    }
  }
  // Every envelope is cleared first, so ids with unconfigured storage stay in that cleared state.
  for (CThinEnvelope& envelope : envelopes_) envelope.Clear(1);
  for (int32_t id = 0; id < kSynEnvelopeCount; ++id) {
    const SynParameterInfo& info = *SynParameterInfoOf(id);
    CThinEnvelope& envelope = envelopes_[id];
    if (info.storage == SynParamStorage::kUnconfigured) continue;
    // Sampled envelopes get kind 2, whose times are indexes that EnvelopeTime passes through
    // unchanged. Breakpoint envelopes get kind 3.
    const uint8_t kind = info.storage == SynParamStorage::kSampled ? 2 : 3;
    // Rows flagged as half-rate take their maximum from halfRate_ instead of the table's number.
    const float max = info.maxIsHalfRate ? halfRate_ : info.maxValue;
    envelope.Configure(kind, info.valueMode, info.interpolation, info.minValue, max,
                       info.defaultValue, info.sampleCount, 0, 0);
    switch (info.preset) {
      case SynPresetPoints::kOneAtOne: envelope.SetValue(1.0, 1.0f); break;
      case SynPresetPoints::kZeroAtOne: envelope.SetValue(1.0, 0.0f); break;
      case SynPresetPoints::kBandCut: {
        const float cuts[4] = {250.0f, 600.0f, 1500.0f, halfRate_};
        // Indexes 0 to 3 of the four-entry sampled table get 250, 600, 1500 and halfRate_.
        for (int i = 0; i < 4; ++i) envelope.SetValue(i, cuts[i]);
        break;
      }
      case SynPresetPoints::kBandWindowType:
        for (int i = 0; i < 4; ++i) envelope.SetValue(i, 1.0f);
        break;
      case SynPresetPoints::kBandWindowSize:
        for (int i = 0; i < 4; ++i) envelope.SetValue(i, 4.0f);
        break;
      case SynPresetPoints::kNone: break;
    }
  }
  return 0;
}

int32_t CSynParameterSet::CopyTo(CSynParameterSet* target) const {
  if (!target || target == this) return 0;
  target->timeMode_ = timeMode_;
  target->duration_ = duration_;
  std::memcpy(target->fileNames_, fileNames_, sizeof(fileNames_));
  // Only plain ids 234 through 261 are copied. Plain ids from 262 on keep the target's values, and
  // halfRate_ is not copied.
  for (int32_t id = 234; id <= 261; ++id) {
    target->plain_[id - kSynFirstPlainId] = plain_[id - kSynFirstPlainId];
  }
  for (int32_t id = 0; id < kSynEnvelopeCount; ++id) envelopes_[id].CopyTo(&target->envelopes_[id]);
  return 0;
}

// Returns 1, with a null result, for any id that is not an envelope id.
int32_t CSynParameterSet::GetEnvelope(uint32_t id, CThinEnvelope** out) {
  if (id < static_cast<uint32_t>(kSynEnvelopeCount)) {
    if (out) *out = &envelopes_[id];
    return 0;
  }
  if (out) *out = nullptr;
  return 1;
}

double CSynParameterSet::EnvelopeTime(int32_t id, double time, bool writing) const {
  // Sampled envelopes and time-taking ids skip the time mode. Mode 1 writes and reads everything
  // at time 0. Mode 2 divides by a positive duration_, so time 2 with duration 4 becomes 0.5,
  // while a write at kAllPointsTime keeps that marker. Any other mode leaves the time as given.
  if (envelopes_[id].GetKind() == 2 || IsTimeTaking(id, writing)) return time;
  switch (timeMode_) {
    case 1:
      return 0.0;
    case 2:
      if (duration_ > 0.0 && !(writing && time == kAllPointsTime)) return time / duration_;
      return time;
    default:
      return time;
  }
}

double CSynParameterSet::GetValue(int32_t id, double time) const {
  if (id >= 0 && id < kSynEnvelopeCount) {
    return envelopes_[id].GetValue(EnvelopeTime(id, time, false));
  }
  // Plain ids read their slot. File-name ids and ids outside every range read as 1.0.
  if (id >= kSynFirstPlainId && id < kSynParameterCount && FileNameSlot(id) < 0) return GetPlain(id);
  return 1.0;
}

int32_t CSynParameterSet::SetValue(uint32_t id, float value, double time) {
  if (id < static_cast<uint32_t>(kSynEnvelopeCount)) {
    const int32_t index = static_cast<int32_t>(id);
    return envelopes_[index].SetValue(EnvelopeTime(index, time, true), value);
  }
  // File-name ids are refused here and return 1; they are written only through SetString.
  if (id < static_cast<uint32_t>(kSynParameterCount) && FileNameSlot(static_cast<int32_t>(id)) < 0) {
    return SetPlain(static_cast<int32_t>(id), value);
  }
  return 1;
}

double CSynParameterSet::GetPlain(int32_t id) const {
  const PlainValue& slot = plain_[id - kSynFirstPlainId];
  // Reads the member that SetPlain and SetDefaults write for the same storage. Any other storage
  // reads as 1.0.
  switch (SynParameterInfoOf(id)->storage) {
    case SynParamStorage::kFloat: return slot.f;
    case SynParamStorage::kSwitch:
    case SynParamStorage::kInt: return static_cast<float>(slot.i);
    case SynParamStorage::kByte: return static_cast<float>(slot.b);
    case SynParamStorage::kDouble: return slot.d;
    default: return 1.0;
  }
}

int32_t CSynParameterSet::SetPlain(int32_t id, float value) {
  const SynParameterInfo& info = *SynParameterInfoOf(id);
  PlainValue& slot = plain_[id - kSynFirstPlainId];
  // NaN becomes 0 before any limit is applied, so writing NaN to a switch stores 0.
  const double v = Finite0(value);
  switch (info.limit) {
    case SynParamLimit::kClamp: {
      const double limited = Clamp(v, info.minValue, info.maxValue);
      if (info.storage == SynParamStorage::kByte) {
        // A byte is clamped first and then truncated: 12.9 written to WindowType (range 0 to 12)
        // stores 12.
        slot.b = static_cast<uint8_t>(std::trunc(limited));
      } else {
        slot.f = static_cast<float>(limited);
      }
      break;
    }
    case SynParamLimit::kSwitch:
      // Anything below 1, including 0.99, stores 0.
      slot.i = v >= 1.0 ? 1 : 0;
      break;
    case SynParamLimit::kPowerOfTwo:
      slot.i = LargestPowerOfTwoWithin(v, static_cast<int32_t>(info.minValue),
                                       static_cast<int32_t>(info.maxValue));
      break;
    case SynParamLimit::kNonNegative:
      if (info.storage == SynParamStorage::kByte) {
        // Byte storage is clamped to 0 to 255 whatever the table range says. Double storage only
        // lifts negative values to 0.
        slot.b = static_cast<uint8_t>(std::trunc(Clamp(v, 0.0, 255.0)));
      } else {
        slot.d = v < 0.0 ? 0.0 : v;
      }
      break;
    case SynParamLimit::kTruncate:
      slot.i = SaturatingTrunc(v);
      break;
    case SynParamLimit::kNone:
      // The slot is left unchanged and 1 is returned.
      return 1;
  }
  return 0;
}

char* CSynParameterSet::FileName(int32_t id) {
  const int32_t slot = FileNameSlot(id);
  return slot < 0 ? nullptr : fileNames_[slot];
}

const char* CSynParameterSet::FileName(int32_t id) const {
  const int32_t slot = FileNameSlot(id);
  return slot < 0 ? nullptr : fileNames_[slot];
}

int32_t CSynParameterSet::SetString(uint32_t id, const char* text) {
  if (id >= static_cast<uint32_t>(kSynParameterCount) || !text) return 1;
  char* name = FileName(static_cast<int32_t>(id));
  if (!name) return 1;
  // strnlen stops at kFileNameSize, so a text with no room left for its terminator is refused with
  // 1, and the old name is kept.
  const size_t length = strnlen(text, kFileNameSize);
  if (length >= static_cast<size_t>(kFileNameSize)) return 1;
  std::memcpy(name, text, length + 1);
  return 0;
}

int32_t CSynParameterSet::GetString(int32_t id, char** out) const {
  const char* name = FileName(id);
  if (!name) return 1;
  if (name[0] == '\0') return 2;
  // The caller owns the copy and frees it with delete[]; with a null out, the copy is freed here.
  // The whole buffer is copied, terminator included.
  char* copy = new char[kFileNameSize];
  std::memcpy(copy, name, kFileNameSize);
  if (out) {
    *out = copy;
  } else {
    delete[] copy;
  }
  return 0;
}

// Points into the stored buffer, or is null for non-file ids. The text it shows changes with later
// SetString calls.
const char* CSynParameterSet::StringView(int32_t id) const { return FileName(id); }

int32_t CSynParameterSet::ReadPresetFloat(const char* key, SynPresetWords& words, float* value) {
  // Always returns 0. On a mismatch, *value keeps what it held before.
  ReadItem(key, words, value);
  return 0;
}

int32_t CSynParameterSet::ReadPresetInt(const char* key, SynPresetWords& words, int32_t* value) {
  ReadItem(key, words, value);
  return 0;
}

void CSynParameterSet::WritePresetValue(SynParameterId id, float value) {
  // Goes through SetValue, so envelope ids get the time mapping and plain ids get their limit.
  SetValue(static_cast<uint32_t>(ToId(id)), value, kAllPointsTime);
}

int32_t CSynParameterSet::ApplyVfxPreset(const char* name) {
  if (!name) return 3;
  const SynVfxPreset* preset = nullptr;
  // Every entry is compared, so with equal names the last one would win. A null or unknown name
  // returns 3 before anything is written.
  for (const SynVfxPreset* entry = SynVfxPresetTable(); entry->name; ++entry) {
    if (std::strcmp(entry->name, name) == 0) preset = entry;
  }
  if (!preset) return 3;
  SynPresetWords words(preset->text);

  int32_t integer = 0;  // running values: a key that does not match repeats the previous one
  for (int k = 0; k < static_cast<int>(std::size(kIntegerKeys)); ++k) {
    // Because a failed read leaves integer as it was, the previous value is written again.
    // Example: if the VFXChord item fails to read, the VFXChordMode value read just before it is
    // also written to VFXChord.
    ReadPresetInt(kIntegerKeys[k].key, words, &integer);
    const float value = static_cast<float>(integer);
    if (k < kDirectIntegerKeys) {
      CThinEnvelope& envelope = envelopes_[ToId(kIntegerKeys[k].id)];
      // These four values are written straight to the envelope, bypassing EnvelopeTime. They go at
      // time 0 in time mode 1 for non-sampled envelopes, and at kAllPointsTime otherwise.
      const bool atStart = envelope.GetKind() != 2 && timeMode_ == 1;
      envelope.SetValue(atStart ? 0.0 : kAllPointsTime, value);
    } else {
      WritePresetValue(kIntegerKeys[k].id, value);
    }
  }
  float real = 0.0f;
  for (const PresetKey& key : kFloatKeys) {
    ReadPresetFloat(key.key, words, &real);
    WritePresetValue(key.id, real);
  }

  // Timbre mapping: the identity ramp, replaced by the preset's pairs when it has three
  // or more.
  CThinEnvelope& timbre = envelopes_[ToId(SynParameterId::VFXLeadVoice_TimbreMapping)];
  // The envelope is cleared and reset before the two points 0 at time 0 and 1 at time 1 are set.
  timbre.Clear(1);
  timbre.ResetToDefault();
  timbre.SetValue(0.0, 0.0f);
  timbre.SetValue(1.0, 1.0f);
  int32_t pairs = 0;
  // The pair count is read with the same running rule. A count below 3 writes no pairs, and the
  // loop also stops when the words run out.
  ReadPresetInt("VFXTimbreMapping_EnvSize", words, &pairs);
  float x = 0.0f, y = 0.0f;
  for (int32_t i = 0; pairs >= 3 && i < pairs && !words.AtEnd(); ++i) {
    ReadPresetFloat("x", words, &x);
    ReadPresetFloat("y", words, &y);
    // Pairs go through SetValue, so x is mapped by the time mode like any other write.
    SetValue(ToId(SynParameterId::VFXLeadVoice_TimbreMapping), y, x);
  }

  // Shape filter: flat at 1, replaced by the preset's pairs (dB) when it has three or more.
  CThinEnvelope& shape = envelopes_[ToId(SynParameterId::DbSineShapeFilter)];
  shape.Clear(1);
  shape.ResetToDefault();
  shape.SetValue(0.0, 1.0f);
  shape.SetValue(1.0, 1.0f);
  pairs = 0;
  ReadPresetInt("VFXDbSineShapeFilter_EnvSize", words, &pairs);
  for (int32_t i = 0; pairs >= 3 && i < pairs && !words.AtEnd(); ++i) {
    ReadPresetFloat("x", words, &x);
    ReadPresetFloat("y", words, &y);
    // y is in decibels and is stored as the linear factor 10^(y/20): y = -6 gives about 0.501, and
    // y = 0 gives 1.
    SetValue(ToId(SynParameterId::DbSineShapeFilter),
             static_cast<float>(std::pow(10.0, static_cast<double>(y) * 0.05)), x);
  }
  return 0;
}
