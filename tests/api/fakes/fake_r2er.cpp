// A fake lyric module. Configuration keys (see fake_support.h):
//   create=N        answer of r2erCreate (default: 0, or -1 when already claimed)
//   lag=1           a lyric's result comes only after the next lyric (or the end) is put
//   fail_put_at=N   the Nth r2erPut since r2erCreate answers -1 (counting the end mark)
//   overfill=1      results and syllables fill every slot to its last unit, unterminated,
//                   with a count of 40
//   long_slot0=1    each result is one string longer than a slot, written from slot 0
//   use_udm=1       the pronunciation the user dictionary gives for a lyric is its result
// Default behaviour: a piece is split into syllables at '.', and each lyric's result lists
// its characters as phonemes ("ka" gives "k", "a").
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "fake_support.h"
#include "osmira/udm_module.h"
#include "r2er/protocol.h"

namespace {

struct Instance {
  bool claimed = false;
  bool ended = false;
  int puts = 0;
  Osmira4::IUDMModule* udm = nullptr;
  std::deque<platform::wstring> held;     // lyrics waiting for the next put
  std::deque<platform::wstring> results;  // lyrics whose result is ready
};
Instance g_instance;

bool BadHandle(std::int32_t handle) { return handle != 0 || !g_instance.claimed; }

void Fill(platform::wchar* slot, std::size_t units, platform::wchar c) {
  for (std::size_t i = 0; i < units; ++i) slot[i] = c;
}

void WriteResult(const platform::wstring& lyric, R2erPhonemeList* list) {
  if (fake::ConfigInt("overfill", 0)) {
    list->count = 40;
    for (auto& slot : list->phonemes) Fill(slot, r2er::kPhonemeUnits, u'p');
    for (auto& slot : list->texts) Fill(slot, r2er::kTextUnits, u't');
    return;
  }
  platform::wstring phonemes = lyric;
  if (fake::ConfigInt("use_udm", 0) && g_instance.udm) {
    platform::wchar out[128] = {};
    if (g_instance.udm->ConvertWordToPronunciation(lyric.c_str(), out, 127) > 0) {
      list->count = 1;
      std::memcpy(list->phonemes[0], out, 7 * sizeof(platform::wchar));
      return;
    }
  }
  if (fake::ConfigInt("long_slot0", 0)) {
    const platform::wstring longText = u"long-" + lyric + u"-symbol";
    list->count = 1;
    std::memcpy(list->phonemes[0], longText.c_str(), (longText.size() + 1) * 2);
    return;
  }
  list->count = static_cast<std::int32_t>(std::min<std::size_t>(phonemes.size(), 32));
  for (std::int32_t i = 0; i < list->count; ++i) list->phonemes[i][0] = phonemes[i];
  const std::size_t units = std::min<std::size_t>(lyric.size(), 31);
  std::memcpy(list->texts[0], lyric.c_str(), units * 2);
}

}  // namespace

R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t flags, Osmira4::IUDMModule* udm) {
  fake::Log("create flags=" + std::to_string(flags) + " udm=" + (udm ? "1" : "0"));
  const std::int64_t forced = fake::ConfigInt("create", 0);
  if (forced != 0) return static_cast<std::int32_t>(forced);
  if (g_instance.claimed) return -1;
  g_instance = Instance{};
  g_instance.claimed = true;
  g_instance.udm = udm;
  return 0;
}

R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle) {
  fake::Log("delete " + std::to_string(handle));
  if (BadHandle(handle)) return -2;
  g_instance.claimed = false;
  return 0;
}

R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record) {
  if (BadHandle(handle)) return -2;
  const platform::wstring lyric =
      record ? platform::wstring(record->lyric, platform::WcsNLen(record->lyric, 32)) : u"";
  fake::Log(record ? "put " + fake::Narrow(lyric.c_str()) : std::string("put null"));
  ++g_instance.puts;
  if (g_instance.puts == fake::ConfigInt("fail_put_at", -1)) return -1;
  const bool lag = fake::ConfigInt("lag", 0) != 0;
  if (!lag) {
    if (record) g_instance.results.push_back(lyric);
  } else {
    while (!g_instance.held.empty()) {
      g_instance.results.push_back(g_instance.held.front());
      g_instance.held.pop_front();
    }
    if (record) g_instance.held.push_back(lyric);
  }
  if (!record) g_instance.ended = true;
  return 0;
}

R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list) {
  if (BadHandle(handle)) return -2;
  if (!list) return -1;
  if (!g_instance.results.empty()) {
    WriteResult(g_instance.results.front(), list);
    g_instance.results.pop_front();
    return 0;
  }
  return g_instance.ended && g_instance.held.empty() ? 2 : 1;
}

R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                         R2erPhonemeList* list, std::int32_t lastPiece) {
  if (BadHandle(handle)) return -2;
  if (!record || !list) return -1;
  const platform::wstring piece(record->lyric, platform::WcsNLen(record->lyric, 32));
  fake::Log("syllable " + fake::Narrow(piece.c_str()) + " last=" + std::to_string(lastPiece));
  if (fake::ConfigInt("overfill", 0)) {
    list->count = 40;
    for (auto& slot : list->texts) Fill(slot, r2er::kTextUnits, u's');
    return 1;
  }
  platform::wstring current;
  auto flush = [&] {
    if (current.empty() || list->count >= 32) return;
    std::memcpy(list->texts[list->count], current.c_str(), current.size() * 2);
    ++list->count;
    current.clear();
  };
  for (platform::wchar c : piece) {
    if (c == u'.') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return 1;
}

static const platform::wchar kDefaultLyric[] = u"la";
static const platform::wchar kDefaultPhoneme[] = u"l a";

R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() { return kDefaultLyric; }

#ifndef FAKE_OMIT_DEFAULT_PHONEME
R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() { return kDefaultPhoneme; }
#endif
