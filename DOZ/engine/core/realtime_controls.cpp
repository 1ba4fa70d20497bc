// The engine instance's real-time controls (declared in syn_engine.h): the quality preset
// and the real-time settings, and one real-time control. No export reaches them.
#include "syn_engine.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

std::int32_t CSynEngine::SetRealtimeSettings(const std::uint32_t values[3], std::uint32_t mask) {
  if (values == nullptr) return 0;
  // Bit 2 selects the third value as the quality preset of the frames read from now on.
  if ((mask & 4u) != 0) state_.realtimePreset = static_cast<std::int32_t>(values[2]);
  if (state_.timeline) state_.timeline->SetRealtimeSettings(values, mask);
  return 0;
}

std::int32_t CSynEngine::SetRealtimeControl(std::uint32_t id, std::uint32_t value) {
  CSynTimeline* tl = state_.timeline.get();
  if (tl == nullptr || !tl->realtime()) return 0;
  if (id == 3) {
    tl->SetCurveDefault(CurveContourShape, static_cast<float>(value) / 127.0f);
  } else {
    tl->SetRealtimeControl(id, value);
  }
  return 0;
}
