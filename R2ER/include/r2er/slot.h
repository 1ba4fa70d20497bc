// R2erSlot: the one conversion instance of a lyric module, behind its seven exports.
//
// The slot owns the claim mark, the lyric and result queues (over storage the module
// provides) and drives the module's converter and syllable service. The module keeps one
// static slot and hands it to the framework's exports as its ModuleInstance.
// Thread safety: none; the caller (the API library) serialises every call into a module.
#pragma once

#include <cstdint>
#include <span>

#include "platform/wide.h"
#include "r2er/code_page.h"
#include "r2er/conversions.h"
#include "r2er/internal_records.h"
#include "r2er/lyric_queue.h"
#include "r2er/module_instance.h"
#include "r2er/protocol.h"
#include "r2er/result_queue.h"

namespace r2er {

class R2erSlot;

enum class ConvertStatus {
  kResult,  // `result` holds one note's result; the slot queues it
  kQueued,  // the converter queued its results itself (none or several)
  kWait,    // the lyric needs lyrics that have not been put yet
};

// The language's converter. Called by the slot only, with a cleared result.
class LyricConverter {
 public:
  // Back to the start state (r2erCreate and the reset entry).
  virtual void Reset() = 0;
  // Converts one lyric taken from the front of the slot's lyric queue. lyric is null only
  // for the end-of-input flush (EndPolicy::kFlushConverter). A converter may peek at the
  // following lyrics through slot.lyrics() (PopFront, then Unpop each before returning).
  virtual ConvertStatus Convert(R2erSlot& slot, const InternalLyric* lyric,
                                InternalResult* result) = 0;

 protected:
  ~LyricConverter() = default;
};

// The language's r2erGetSyllable behaviour.
class SyllableService {
 public:
  virtual void Reset() = 0;
  // Splits the record's lyric into text slots from list->count on (0..32 on entry) and
  // returns the export's answer. Never writes past the list.
  virtual std::int32_t Split(R2erSlot& slot, const R2erLyricRecord& record,
                             R2erPhonemeList* list, std::int32_t lastPiece) = 0;

 protected:
  ~SyllableService() = default;
};

// What a converter's "wait" does with the lyric.
enum class WaitPolicy {
  kGiveBack,        // the lyric goes back to the front of the lyric queue
  kConverterKeeps,  // the converter keeps it; it leaves the queue
};

// What r2erGet does once the input has ended and no lyric is queued.
enum class EndPolicy {
  kAnswerEnd,       // answer 2 whenever both queues are empty
  kFlushConverter,  // call the converter once with no lyric, then deliver what it queued
};

struct SlotConfig {
  CodePage codePage;
  std::span<InternalLyric> lyricStorage;
  std::span<InternalResult> resultStorage;
  WaitPolicy wait;
  EndPolicy end;
  PhonemeCopy phonemeCopy;
  const platform::wchar* defaultLyric;    // constant, lives as long as the module
  const platform::wchar* defaultPhoneme;
};

class R2erSlot : public ModuleInstance {
 public:
  R2erSlot(const SlotConfig& config, LyricConverter& converter, SyllableService& syllables);
  R2erSlot(const R2erSlot&) = delete;
  R2erSlot& operator=(const R2erSlot&) = delete;

  // The exports' behaviour (see r2er/protocol.h for the answers). A module may extend
  // Create and Get (work before the claim, decoration of a result).
  std::int32_t Create(std::uint32_t flags, Osmira4::IUDMModule* udm) override;
  std::int32_t Delete(std::int32_t handle) final;
  std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) final;
  std::int32_t Get(std::int32_t handle, R2erPhonemeList* list) override;
  std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                           R2erPhonemeList* list, std::int32_t lastPiece) final;
  const platform::wchar* DefaultLyric() const final { return config_.defaultLyric; }
  const platform::wchar* DefaultPhoneme() const final { return config_.defaultPhoneme; }
  // The unexported reset entry: -2 for a bad handle, else the instance is reset and 0.
  std::int32_t ResetSlot(std::int32_t handle);

  // For converters and syllable services.
  LyricQueue& lyrics() { return lyrics_; }
  ResultQueue& results() { return results_; }
  const CodePage& codePage() const { return config_.codePage; }
  // The user-dictionary object given to r2erCreate (null when none); owned by the API.
  Osmira4::IUDMModule* udm() const { return udm_; }

 private:
  bool IsValid(std::int32_t handle) const { return claimed_ && handle == kHandle; }
  void Reset();
  // Converts queued lyrics while the result queue has room; true when the converter
  // answered that it must wait for lyrics not put yet.
  bool ConvertQueued();
  void StoreResult(ConvertStatus status, const InternalResult& result);
  std::int32_t DeliverResult(R2erPhonemeList* list);

  SlotConfig config_;
  LyricConverter& converter_;
  SyllableService& syllables_;
  LyricQueue lyrics_;
  ResultQueue results_;
  InternalResult work_{};  // scratch result of one conversion or delivery
  Osmira4::IUDMModule* udm_ = nullptr;
  bool claimed_ = false;
};

}  // namespace r2er
