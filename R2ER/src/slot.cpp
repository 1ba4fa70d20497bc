// The module's one conversion instance: claim, queues and the get algorithm.
#include "r2er/slot.h"

#include <cstring>

namespace r2er {

R2erSlot::R2erSlot(const SlotConfig& config, LyricConverter& converter,
                   SyllableService& syllables)
    : config_(config),
      converter_(converter),
      syllables_(syllables),
      lyrics_(config.lyricStorage),
      results_(config.resultStorage) {}

void R2erSlot::Reset() {
  lyrics_.Clear();
  results_.Clear();
  converter_.Reset();
  syllables_.Reset();
}

std::int32_t R2erSlot::Create(std::uint32_t /*flags*/, Osmira4::IUDMModule* udm) {
  if (claimed_) return kFailed;
  Reset();
  udm_ = udm;
  claimed_ = true;
  return kHandle;
}

std::int32_t R2erSlot::Delete(std::int32_t handle) {
  if (!IsValid(handle)) return kBadHandle;
  claimed_ = false;
  return kOk;
}

std::int32_t R2erSlot::ResetSlot(std::int32_t handle) {
  if (!IsValid(handle)) return kBadHandle;
  Reset();
  return kOk;
}

std::int32_t R2erSlot::Put(std::int32_t handle, const R2erLyricRecord* record) {
  if (!IsValid(handle)) return kBadHandle;
  if (!record) {
    lyrics_.Push(nullptr);
    return kOk;
  }
  // A full queue refuses the lyric rather than overwrite one still waiting.
  if (lyrics_.full()) return kFailed;
  InternalLyric lyric;
  ToInternalLyric(*record, config_.codePage, &lyric);
  lyrics_.Push(&lyric);
  return kOk;
}

void R2erSlot::StoreResult(ConvertStatus status, const InternalResult& result) {
  if (status == ConvertStatus::kResult) results_.Push(&result);
}

bool R2erSlot::ConvertQueued() {
  // A lyric is taken only while its result has room; otherwise it stays queued.
  while (!results_.full()) {
    const InternalLyric* lyric = lyrics_.PopFront();
    if (!lyric) return false;
    std::memset(&work_, 0, sizeof(work_));
    const ConvertStatus status = converter_.Convert(*this, lyric, &work_);
    if (status == ConvertStatus::kWait) {
      if (config_.wait == WaitPolicy::kGiveBack) lyrics_.Unpop();
      return true;
    }
    StoreResult(status, work_);
  }
  return false;
}

std::int32_t R2erSlot::DeliverResult(R2erPhonemeList* list) {
  if (!results_.Pop(&work_)) return kNotReady;
  CopyResultPhonemes(work_, config_.codePage, config_.phonemeCopy, list);
  CopyResultTexts(work_, config_.codePage, list);
  return kOk;
}

std::int32_t R2erSlot::Get(std::int32_t handle, R2erPhonemeList* list) {
  if (!IsValid(handle)) return kBadHandle;
  if (!list) return kFailed;
  if (results_.count() > 0) return DeliverResult(list);
  if (lyrics_.AtEnd()) {
    if (config_.end == EndPolicy::kAnswerEnd) return kEndOfInput;
    std::memset(&work_, 0, sizeof(work_));
    StoreResult(converter_.Convert(*this, nullptr, &work_), work_);
    return DeliverResult(list);
  }
  // A converter that waits for later lyrics ends this get with "not ready", even when an
  // earlier lyric's result was queued meanwhile: the next get delivers it.
  if (ConvertQueued()) return kNotReady;
  return DeliverResult(list);
}

std::int32_t R2erSlot::GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                   R2erPhonemeList* list, std::int32_t lastPiece) {
  if (!IsValid(handle)) return kBadHandle;
  if (!record || !list) return kFailed;
  // A count outside the list cannot be continued without writing past it.
  if (list->count < 0 || list->count > static_cast<std::int32_t>(kSlotCount)) return kFailed;
  return syllables_.Split(*this, *record, list, lastPiece);
}

}  // namespace r2er
