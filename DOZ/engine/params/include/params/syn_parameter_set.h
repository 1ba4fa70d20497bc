// CSynParameterSet: the named settings of the spectral synthesis of one engine instance.
// 268 parameters addressed by id (params/syn_parameter_id.h): ids 0 .. 232 are envelopes
// over time (CThinEnvelope), the others plain values and seven file names, each stored
// and limited as the parameter table says (params/syn_parameter_table.h).
//
// Time: envelope parameters are read and written at a time chosen by the time mode:
// mode 1 reads every envelope at time 0; mode 2 divides times by the duration (when it is
// positive); other modes (3 after construction) take times unchanged. Sampled envelopes
// and the time-taking ids (5, 6, 12, 13, 14, 16, 21, 33, 34, 39, 40, 62, and 30 when
// reading) always take the time unchanged; the all-points time 123456.0 is never divided.
//
// Ownership and threads: all storage is part of the object (the envelopes embedded, the
// file names fixed 250-byte fields); reading a parameter never allocates. Only GetString
// allocates, a buffer the caller owns. A set belongs to one engine instance and is used on
// the thread calling that instance; it takes no lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "params/syn_parameter_id.h"
#include "sms/thin_envelope.h"

class SynPresetWords;

class CSynParameterSet {
 public:
  static constexpr int32_t kFileNameSize = 250;  // bytes, terminator included
  static constexpr int32_t kFileNameCount = 7;
  static constexpr double kAllPointsTime = 123456.0;

  // Time mode 3, duration 0, then SetDefaults.
  CSynParameterSet();
  // Clears every envelope (their storage is freed by their destructors).
  ~CSynParameterSet();
  CSynParameterSet(const CSynParameterSet&) = delete;
  CSynParameterSet& operator=(const CSynParameterSet&) = delete;

  // Every plain parameter and file name to its default; every envelope cleared and
  // configured from the table, then its preset points written. Returns 0.
  int32_t SetDefaults();
  // Copies the time mode, the duration, the file names, plain ids 234 .. 261 and every
  // envelope into `target`; ids 263 .. 267 are not copied. Null target: nothing, 0.
  int32_t CopyTo(CSynParameterSet* target) const;
  // For ids 0 .. 232 stores the envelope's address (owned by this set) and returns 0;
  // otherwise stores null and returns 1.
  int32_t GetEnvelope(uint32_t id, CThinEnvelope** out);

  // The value of `id` at `time` (seconds or, by time mode, relative). Plain ids read
  // their value (integers through f32); file-name ids and ids outside 0 .. 267 read 1.0.
  double GetValue(int32_t id, double time) const;
  // Writes `value` at `time`. Envelopes clamp to their range; plain ids are limited as
  // the table says and return 0; file-name ids and unknown ids return 1.
  int32_t SetValue(uint32_t id, float value, double time);

  // Stores `text` (at most 249 bytes) in a file-name id and returns 0; a longer or null
  // text, or another id, returns 1 and changes nothing.
  int32_t SetString(uint32_t id, const char* text);
  // For a file-name id with a non-empty text: allocates a 250-byte buffer with new[],
  // copies the text into it, stores it in *out and returns 0 (the caller delete[]s it).
  // An empty text returns 2, another id 1; *out is then untouched. Throws std::bad_alloc.
  int32_t GetString(int32_t id, char** out) const;
  // The stored text of a file-name id (owned by the set), or null for another id.
  const char* StringView(int32_t id) const;

  // Applies the effect preset of exactly that name: 0, or 3 when no preset has it.
  int32_t ApplyVfxPreset(const char* name);
  // Reads one item "key : value" from `words`: when the next word is `key` and the one
  // after it ":", parses the value into *value; on any mismatch *value is unchanged.
  // Always returns 0.
  static int32_t ReadPresetFloat(const char* key, SynPresetWords& words, float* value);
  static int32_t ReadPresetInt(const char* key, SynPresetWords& words, int32_t* value);

  uint8_t TimeMode() const { return timeMode_; }
  void SetTimeMode(uint8_t mode) { timeMode_ = mode; }
  double Duration() const { return duration_; }
  void SetDuration(double seconds) { duration_ = seconds; }
  // Upper bound of every frequency range (22,050); not addressable by id, never copied.
  float HalfRate() const { return halfRate_; }

 private:
  union PlainValue {
    float f;
    int32_t i;
    uint8_t b;
    double d;
  };
  static constexpr int32_t kPlainCount = kSynParameterCount - kSynFirstPlainId;

  double EnvelopeTime(int32_t id, double time, bool writing) const;
  int32_t SetPlain(int32_t id, float value);
  double GetPlain(int32_t id) const;
  char* FileName(int32_t id);
  const char* FileName(int32_t id) const;
  void WritePresetValue(SynParameterId id, float value);

  uint8_t timeMode_ = 3;
  double duration_ = 0.0;
  CThinEnvelope envelopes_[kSynEnvelopeCount];
  PlainValue plain_[kPlainCount] = {};
  float halfRate_ = 22050.0f;
  char fileNames_[kFileNameCount][kFileNameSize] = {};
};
