// The exports of a lyric module built on one R2erSlot, other than r2erCreate (a module may
// prepare things first, so it defines that one itself): each forwards to the slot through
// Guarded, so no exception leaves the module.
#pragma once

#include "r2er/protocol.h"
#include "r2er/slot.h"

// Expanded once in a module, this defines r2erDelete, r2erPut, r2erGet, r2erGetSyllable,
// r2erGetDefaultLyric and r2erGetDefaultPhoneme, leaving r2erCreate to the module. slotObject is
// pasted into each body, so it is evaluated on every call and must name an object that lives as
// long as the module, such as its static slot. The four calls that take a handle go through
// Guarded. The two default-text exports return the slot's configured pointers directly.
// module_exports.cpp defines the same six names, so a module uses only one of the two.
#define R2ER_DEFINE_SLOT_EXPORTS(slotObject)                                                   \
  R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle) {                                   \
    return r2er::Guarded([&] { return (slotObject).Delete(handle); });                          \
  }                                                                                            \
  R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record) {       \
    return r2er::Guarded([&] { return (slotObject).Put(handle, record); });                     \
  }                                                                                            \
  R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list) {               \
    return r2er::Guarded([&] { return (slotObject).Get(handle, list); });                       \
  }                                                                                            \
  R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record, \
                                           R2erPhonemeList* list, std::int32_t lastPiece) {    \
    return r2er::Guarded(                                                                      \
        [&] { return (slotObject).GetSyllable(handle, record, list, lastPiece); });            \
  }                                                                                            \
  R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() {                                   \
    return (slotObject).DefaultLyric();                                                        \
  }                                                                                            \
  R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() {                                 \
    return (slotObject).DefaultPhoneme();                                                      \
  }
