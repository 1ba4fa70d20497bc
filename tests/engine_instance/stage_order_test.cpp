// Whole steps on hand-placed timelines, where the order of the stages or a rarely set field
// decides what a frame is made of: an upcoming note prepared with the voice selected at the
// same step (the event step selects first, the compiled step prepares first), the held
// resonances copied into a note's own boundary frames, and the unit frame an articulation
// note with a unit frame offset reads.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "step/frame_step.h"
#include "synthetic_voice.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

namespace stage_order_test {

using enginetest::EngineRig;
using enginetest::NoteSpec;
using enginetest::Phoneme;

// A score decoder that decodes nothing (the notes are placed by hand) and prepares notes
// `frames` ahead, as the sequencer's delay value does.
class LookAhead : public IScoreDecoder {
 public:
  explicit LookAhead(std::int32_t frames) : frames_(frames) {}
  void DecodeEvents(std::int32_t, const DOZEventBlock&, CSynTimeline&) override {}
  std::int32_t LookAheadFrames() const override { return frames_; }

 private:
  std::int32_t frames_;
};

double FirstResonance(const CSMSFrame* f) {
  return f != nullptr && f->HasGroup(21) && f->resonanceCount > 0 ? f->resonances[0]->frequency : -1.0;
}

// UVoice 0/0 sings the synthetic singer alone, 0/2 with the second singer (formants 1.15
// times higher) as its cross-synthesis partner.
void CrossVoiceTable(EngineRig& rig) {
  UVoiceTableEntryV4 rows[2]{};
  const char16_t primary[] = u"SYNTH1", secondary[] = u"SYNTH2";
  for (auto& row : rows) {
    for (int i = 0; i < 5; ++i) row.parameters[i] = 64;
    for (int i = 0; primary[i]; ++i) row.voiceLibraryId[i] = primary[i];
  }
  rows[1].programChange = 2;
  for (int i = 0; secondary[i]; ++i) rows[1].secondaryVoiceLibraryId[i] = secondary[i];
  const DSEUVoiceTable table{2, rows};
  rig.table().SetUVoiceTableV4(&table);
  ASSERT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);
  ASSERT_EQ(rig.engine().Start(), 0);
}

// Frames 0-9 sing "a" on UVoice 0/0, frames 10-14 and 15-24 on UVoice 0/2 with the second
// voice's mix at 1. With notes prepared 5 frames ahead, the third note is first within
// reach at frame 10, the frame that changes the voice. The event step selects the voice
// before it prepares notes, so that note's boundary frames take the second voice's
// formants; the compiled step prepares first, with the voice of the note before.
TEST(StageOrder, UpcomingNoteIsPreparedWithTheVoiceSelectedAtTheSameFrame) {
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled step" : "event step");
    EngineRig rig(false, "Normal", true);
    CrossVoiceTable(rig);
    LookAhead decoder(5);
    rig.engine().SetScoreDecoder(&decoder);
    rig.timeline().SetCurvePoint(CurveSecondVoiceMix, 0, 1.0f);
    NoteSpec spec;
    spec.part = rig.Stationary("a", -700.0f);
    spec.first = Phoneme("a");
    rig.Place(spec);
    spec.program = 2;
    spec.frames = 5;
    rig.Place(spec);
    spec.frames = 10;
    SynTimelineNote& third = rig.Place(spec);
    ASSERT_EQ(third.startFrame, 15);

    DOZSlotOutput out;
    const DOZEventBlock events{0, nullptr};
    for (std::int32_t f = 0; f <= 10; ++f) {
      if (compiled) {
        rig.engine().StepCompiledScore(&out);
      } else {
        rig.engine().StepSynthesis(events, &out);
      }
      if (f == 9) {
        ASSERT_EQ(third.unitData.ready, 0) << "prepared before the voice changed";
      }
    }
    ASSERT_EQ(rig.engine().state().secondaryIndex, 1);
    ASSERT_NE(third.unitData.ready, 0);
    // The first singer's own frame of the part, for comparison.
    CSMSFrame own;
    rig.engine().frameStep()->ReadNoteFrame(third, spec.offset, own, true, false, 10, false, 0);
    const double first = FirstResonance(&own);
    ASSERT_GT(first, 0.0);
    const double expected = compiled ? first : first * voicelib::kSecondVoiceFormantScale;
    EXPECT_NEAR(FirstResonance(third.unitData.nextFrame.get()), expected, 0.02 * first);
    EXPECT_NEAR(FirstResonance(third.unitData.previousFrame.get()), expected, 0.02 * first);
  }
}

// A held note after an articulation keeps the resonances the articulation ended with; at its
// first frame those also replace the resonances of its own boundary frames, which its
// preparation read from its unit.
TEST(StageOrder, HeldResonancesReplaceThoseOfTheNotesOwnBoundaryFrames) {
  EngineRig rig;
  LookAhead decoder(8);
  rig.engine().SetScoreDecoder(&decoder);
  NoteSpec art;  // [a i], from inside its "i" segment (first resonance 300 Hz)
  art.part = rig.Articulation("a", "i", -1200.0f);
  art.first = Phoneme("a");
  art.second = Phoneme("i");
  art.frames = 6;
  art.offset = 16;
  art.pitch = -1200.0f;
  rig.Place(art);
  NoteSpec held;  // "a" (first resonance 800 Hz)
  held.part = rig.Stationary("a", -1200.0f);
  held.first = Phoneme("a");
  held.pitch = -1200.0f;
  SynTimelineNote& s = rig.Place(held);
  ASSERT_EQ(s.startFrame, 6);
  DOZSlotOutput out;
  const DOZEventBlock events{0, nullptr};
  for (std::int32_t f = 0; f < 6; ++f) rig.engine().StepSynthesis(events, &out);
  ASSERT_NE(s.unitData.ready, 0);
  // As prepared: the frame before the start from the articulation, the start from the note.
  EXPECT_NEAR(FirstResonance(s.unitData.previousFrame.get()), 300.0, 5.0);
  EXPECT_NEAR(FirstResonance(s.unitData.nextFrame.get()), 800.0, 5.0);
  rig.engine().StepSynthesis(events, &out);  // the held note's first frame
  EXPECT_NEAR(FirstResonance(&rig.engine().frameStep()->frame()), 300.0, 5.0);
  EXPECT_NEAR(FirstResonance(s.unitData.previousFrame.get()), 300.0, 5.0);
  EXPECT_NEAR(FirstResonance(s.unitData.nextFrame.get()), 300.0, 5.0);
}

// An articulation note with the unit-offset flag reads unit frame offset - start + frame,
// not the frame record's position (the sequencer sets the flag on held notes only).
TEST(StageOrder, ArticulationWithAUnitOffsetReadsFromTheOffset) {
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged ? "unit-offset flag" : "record position");
    EngineRig rig;
    NoteSpec art;
    art.part = rig.Articulation("a", "i", -1200.0f);
    art.first = Phoneme("a");
    art.second = Phoneme("i");
    art.frames = 8;
    art.offset = 2;  // the record's positions: inside the "a" segment
    art.pitch = -1200.0f;
    SynTimelineNote& n = rig.Place(art);
    n.hasUnitFrameOffset = flagged ? 1 : 0;
    n.unitFrameOffset = 14;  // inside the "i" segment
    rig.Render(4);
    const CSMSFrame& unit = rig.engine().frameStep()->currentUnitFrame();
    // The frame the read should give, read directly: 14 - 0 + 3, or the position 2 + 3.
    CSMSFrame want;
    rig.engine().frameStep()->ReadNoteFrame(n, flagged ? 17 : 5, want, false, false, 3, false, 0);
    EXPECT_NEAR(FirstResonance(&unit), flagged ? 300.0 : 800.0, 5.0);
    EXPECT_NEAR(FirstResonance(&unit), FirstResonance(&want), 2.0);
  }
}

}  // namespace stage_order_test
