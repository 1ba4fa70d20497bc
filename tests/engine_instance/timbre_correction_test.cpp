// Which parts of a voiced frame the timbre model corrects, and by how much: the sinusoid
// magnitudes of a frame without resonances, the resonances of a frame with them, and both
// for a note whose two phonemes share one entry, with the difference of a note of two
// entries blended by the position in the note. Each difference is that of the model's own
// levels at the target and at the part's recorded point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "timeline/syn_timeline_records.h"
#include "voice/syn_timbre_model.h"
#include "voice/uvoice_table.h"
#include "voicedb/db_part.h"
#include "voicedb/resonance.h"

namespace timbre_correction_test {

using enginetest::NoteSpec;
using enginetest::Phoneme;

const float kHz[3] = {350.0f, 800.0f, 2300.0f};  // the sinusoids' and resonances' frequencies

// A voiced frame with three sinusoids at kHz (-20 dB), and with `resonances`, three
// resonances at the same frequencies (-10 dB) and an excitation resonance at 350 Hz.
std::unique_ptr<CSMSFrame> VoicedFrame(bool resonances) {
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest q;
  q.mask = FrameGroup(9) | kFrameSinusoidGroups | (resonances ? FrameGroup(21) | FrameGroup(22) : 0);
  q.sinusoidCount = 3;
  q.resonanceCount = resonances ? 3 : 0;
  q.excitationResonanceCount = resonances ? 1 : 0;
  f->Allocate(q, 1);
  for (int k = 0; k < 3; ++k) {
    f->frequencies[k] = kHz[k];
    f->magnitudes[k] = -20.0f;
    if (resonances) f->resonances[static_cast<std::size_t>(k)]->Set(kHz[k], -10.0, 100.0);
  }
  if (resonances) f->excitationResonances[0]->Set(kHz[0], -6.0, 200.0);
  return f;
}

TEST(TimbreCorrection, SinusoidsResonancesOrBothAsTheFrameAndNoteAsk) {
  enginetest::EngineRig rig(false);
  const CSynTimbreModel& m = *rig.table().Snapshot()->GetTimbreModel(0, 0);
  const std::int32_t a = m.EntryOf(Phoneme("a")), i = m.EntryOf(Phoneme("i"));
  ASSERT_GE(a, 0);
  ASSERT_GE(i, 0);
  ASSERT_NE(a, i);
  ASSERT_LT(m.EntryOf(Phoneme("s")), 0);
  const float targetPitch = -200.0f, targetDynamics = 0.8f;
  struct Case {
    const char* what;
    const char* second;  // the note's second phoneme, or null for one phoneme
    bool resonances;     // the frame carries resonances
    bool sinusoidsCorrected, resonancesCorrected;
    std::int32_t e1, e2;  // entries of the two differences (e2 -1: none, a missing entry)
    bool squared;         // the blend weight is x^2 (the second entry missing)
  };
  const Case cases[] = {
      {"one phoneme, no resonances", nullptr, false, true, false, a, a, false},
      {"one phoneme, resonances", nullptr, true, false, true, a, a, false},
      {"two entries, no resonances", "i", false, true, false, a, i, false},
      {"two entries, resonances", "i", true, false, true, a, i, false},
      {"one shared entry, resonances", "a", true, true, true, a, a, false},
      {"one shared entry, no resonances", "a", false, true, false, a, a, false},
      {"second phoneme without an entry", "s", false, true, false, a, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteSpec spec;
    spec.part = rig.Stationary("a", -700.0f);
    spec.first = Phoneme("a");
    spec.second = c.second ? Phoneme(c.second) : -1;
    spec.frames = 10;
    SynTimelineNote& note = rig.Place(spec);
    SynFrameRecord record;
    record.note = &note;
    const std::int32_t t = note.startFrame + 5;  // x = 0.5
    const double x = c.squared ? 0.25 : 0.5;
    const float sp = spec.part->pitchKey, sd = spec.part->dynamicsKey;
    auto difference = [&](float hz) {
      const double d1 = m.LevelAt(c.e1, targetPitch, targetDynamics, hz) - m.LevelAt(c.e1, sp, sd, hz);
      if (c.e2 == c.e1) return d1;
      const double d2 = c.e2 < 0 ? 0.0 : m.LevelAt(c.e2, targetPitch, targetDynamics, hz) - m.LevelAt(c.e2, sp, sd, hz);
      return d1 + (d2 - d1) * x;
    };
    // The test means something only where the target's levels differ from the source's.
    ASSERT_GT(std::fabs(difference(kHz[1])), 0.5);

    auto frame = VoicedFrame(c.resonances);
    TimbreCorrectionState state;
    m.ApplyPitchTimbre(*frame, t, record, targetPitch, targetDynamics, true, true, state);
    for (int k = 0; k < 3; ++k) {
      const double d = difference(kHz[k]);
      EXPECT_NEAR(frame->magnitudes[k], -20.0 + (c.sinusoidsCorrected ? d : 0.0), 1e-3) << k;
      if (c.resonances) {
        EXPECT_NEAR(frame->resonances[static_cast<std::size_t>(k)]->gain, -10.0 + (c.resonancesCorrected ? d : 0.0),
                    1e-3)
            << k;
      }
    }
    if (c.resonances) {
      EXPECT_NEAR(frame->excitationResonances[0]->gain, -6.0 + difference(kHz[0]), 1e-3);
    }
    EXPECT_EQ(state.firstEntry, a);
    EXPECT_FLOAT_EQ(state.position, static_cast<float>(x));
  }
}

}  // namespace timbre_correction_test
