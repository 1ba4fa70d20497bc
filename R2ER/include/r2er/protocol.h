// The lyric-to-phoneme module protocol: the seven plain functions every lyric module
// exports, and the two records they exchange with the API library.
//
// A module holds exactly one conversion instance; its handle is 0. All functions use the
// C calling convention, take and return plain values and never let an exception out.
// The module takes no lock: the caller serialises every call into one module.
//
// Ownership: records are owned by the caller and only read or written during the call.
// The default texts are constant strings owned by the module, valid while it is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

namespace Osmira4 {
// The API's wrapper of the user dictionary module of the same language (defined with the
// host-facing interfaces). Only the English module calls it; the others ignore it.
class IUDMModule;
}  // namespace Osmira4

namespace r2er {

inline constexpr std::int32_t kHandle = 0;       // the one instance's handle
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFailed = -1;      // refused (claimed, null pointer, full queue)
inline constexpr std::int32_t kBadHandle = -2;
inline constexpr std::int32_t kNotReady = 1;     // r2erGet: no result ready
inline constexpr std::int32_t kEndOfInput = 2;   // r2erGet: input ended and all delivered
inline constexpr std::int32_t kSyllablesSplit = 1;  // r2erGetSyllable answer (JPN, CHS, KOR)

inline constexpr std::size_t kLyricUnits = 32;     // lyric field, NUL included
inline constexpr std::size_t kMaxLyricUnits = 31;  // units of lyric actually used
inline constexpr std::size_t kSlotCount = 32;      // phoneme and text slots per list
inline constexpr std::size_t kPhonemeUnits = 8;    // one phoneme slot, NUL included
inline constexpr std::size_t kTextUnits = 32;      // one text slot, NUL included

}  // namespace r2er

extern "C" {

// Input record: the lyric of one note (or one piece of a word). 72 bytes, little-endian.
struct R2erLyricRecord {
  std::int32_t reserved1;  // written 0 by the API; carried along, never read
  std::int32_t reserved2;
  platform::wchar lyric[r2er::kLyricUnits];  // NUL-terminated, at most 31 units used
};

// Output record, cleared by the caller before every call. 2,564 bytes.
// After r2erGet: one note's result, phoneme slots 0..count-1 and the text each was read
// from. When count is 1 a module may write a phoneme string longer than one slot from
// slot 0 on, running into the following slots; readers take slot 0 up to its terminator.
// After r2erGetSyllable: count syllables in text slots 0..count-1.
struct R2erPhonemeList {
  std::int32_t count;  // 0..32
  platform::wchar phonemes[r2er::kSlotCount][r2er::kPhonemeUnits];
  platform::wchar texts[r2er::kSlotCount][r2er::kTextUnits];
};

}  // extern "C"

static_assert(sizeof(platform::wchar) == 2);
static_assert(sizeof(R2erLyricRecord) == 72);
static_assert(offsetof(R2erLyricRecord, reserved1) == 0);
static_assert(offsetof(R2erLyricRecord, reserved2) == 4);
static_assert(offsetof(R2erLyricRecord, lyric) == 8);
static_assert(sizeof(R2erPhonemeList) == 2564);
static_assert(offsetof(R2erPhonemeList, count) == 0);
static_assert(offsetof(R2erPhonemeList, phonemes) == 4);
static_assert(offsetof(R2erPhonemeList, texts) == 516);

// The seven exports, one signature each. A module that ignores an argument (the Spanish
// module's create arguments, the English module's lastPiece) still takes it.
//
// r2erCreate(flags, udm): claims the instance and resets its state: 0, or -1 when claimed.
//   flags are read by no module; udm stays owned by the API.
// r2erDelete(handle): releases the claim: 0, or -2 for a bad handle.
// r2erPut(handle, record or null): queues one note's lyric; null marks the end of input.
//   0, -1 when the lyric queue is full, -2 for a bad handle.
// r2erGet(handle, list): 0 when one result was written, 1 when none is ready, 2 when the
//   input ended and everything was delivered (Japanese and Mandarin modules), -1 for a
//   null list, -2 for a bad handle. On 1 and 2 the list is left as passed.
// r2erGetSyllable(handle, record, list, lastPiece): splits one lyric (or one piece of a
//   word, lastPiece 0) into syllables in the text slots, counting from list->count.
//   -1 for a null record or list, -2 for a bad handle; else the module's success answer.
// r2erGetDefaultLyric / r2erGetDefaultPhoneme: the module's constant defaults; no handle.
using R2erCreateFn = std::int32_t (*)(std::uint32_t flags, Osmira4::IUDMModule* udm);
using R2erDeleteFn = std::int32_t (*)(std::int32_t handle);
using R2erPutFn = std::int32_t (*)(std::int32_t handle, const R2erLyricRecord* record);
using R2erGetFn = std::int32_t (*)(std::int32_t handle, R2erPhonemeList* list);
using R2erGetSyllableFn = std::int32_t (*)(std::int32_t handle, const R2erLyricRecord* record,
                                           R2erPhonemeList* list, std::int32_t lastPiece);
using R2erGetDefaultTextFn = const platform::wchar* (*)();

// A module defines exactly these seven functions, and the API binds them by these names.
#define R2ER_EXPORT extern "C" __attribute__((visibility("default")))

// Declarations for the modules that define them (with default visibility, so they leave
// the module even though every deliverable is built with hidden visibility).
R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t flags, Osmira4::IUDMModule* udm);
R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle);
R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record);
R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list);
R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                         R2erPhonemeList* list, std::int32_t lastPiece);
R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric();
R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme();
