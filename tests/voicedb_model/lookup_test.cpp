// Part, note-to-note and timbre bracketing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sms/sms_frame.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

// Each pitch becomes one part, added in the order given, so part i in the cases below is the part
// built from the i-th pitch.
std::unique_ptr<CDBVStationaryPhU> UnitWithPitches(std::initializer_list<float> pitches) {
  auto unit = std::make_unique<CDBVStationaryPhU>();
  for (float p : pitches) {
    auto* part = new CDBVStationaryPhUPart();
    part->pitchKey = p;
    unit->AddChild(part);
  }
  return unit;
}

}  // namespace

TEST(Bracketing, PartsAroundAPitch) {
  auto unit = UnitWithPitches({0.0f, 100.0f, 200.0f});
  // p is the pitch asked for, a and b are the indices of the expected parts (b is -1 when none is
  // expected), and w is the weight toward b. For example, 175 lies between 100 and 200, so w =
  // (175 - 100) / (200 - 100) = 0.75. Below the lowest pitch (-20) the result still holds parts 0
  // and 1 with w 0. At or above the highest pitch (200, 250) it holds the last part alone.
  struct Case {
    float p;
    int a;
    int b;  // -1: none
    float w;
  } cases[] = {{50.0f, 0, 1, 0.5f}, {100.0f, 1, 2, 0.0f}, {250.0f, 2, -1, 0.0f},
               {-20.0f, 0, 1, 0.0f}, {0.0f, 0, 1, 0.0f}, {200.0f, 2, -1, 0.0f}, {175.0f, 1, 2, 0.75f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    PartBracket r = FindPartsBracketing(unit.get(), c.p);
    EXPECT_EQ(r.a, unit->GetPart(c.a));
    EXPECT_EQ(r.b, c.b < 0 ? nullptr : unit->GetPart(c.b));
    EXPECT_FLOAT_EQ(r.w, c.w);
  }
  // A unit without parts has nothing to bracket with, so a comes back null.
  CDBVStationaryPhU empty;
  PartBracket none = FindPartsBracketing(&empty, 10.0f);
  EXPECT_EQ(none.a, nullptr);
  // Equal pitches on both sides give weight 0, never NaN.
  auto flat = UnitWithPitches({100.0f, 100.0f});
  PartBracket f = FindPartsBracketing(flat.get(), 100.0f);
  EXPECT_EQ(f.w, 0.0f);
}

namespace {

// A voice whose "note" / "notetonote" / "x" holds one unit (id 0) with the given pitch pairs.
std::unique_ptr<CDBVoice> VoiceWithNoteToNote(std::initializer_list<std::pair<float, float>> pairs) {
  auto voice = std::make_unique<CDBVoice>();
  voice->EnsureKinds(nullptr);
  auto* kind = new CDBVNoteToNote();
  kind->SetName("x");
  voice->AddNoteToNote(kind);
  auto* unit = new CDBVNoteToNotePhU();
  // FindNoteToNoteParts looks the unit up by this id, so asking for id 0 finds it and asking for
  // id 5 does not.
  unit->unitId = 0;
  kind->AddChild(unit);
  for (auto [p1, p2] : pairs) {
    auto* part = new CDBVNoteToNotePhUPart();
    part->pitchKey = p1;
    part->secondPitch = p2;
    unit->AddChild(part);
  }
  return voice;
}

}  // namespace

// The parts hold the pitch pairs (0, 200), (0, 100) and (500, 700), at indices 0, 1 and 2.
TEST(Bracketing, NoteToNoteNearestParts) {
  auto voice = VoiceWithNoteToNote({{0.0f, 200.0f}, {0.0f, 100.0f}, {500.0f, 700.0f}});
  // Walks from kind "x" to its unit 0, so that returned part pointers can be compared with the
  // unit's children.
  CChunkArray* unit = dynamic_cast<CChunkArray*>(
      dynamic_cast<CChunkArray*>(voice->GetNoteToNoteArray()->FindChild("x"))->GetChild(0));
  PartBracket r;
  // Exact match: that part alone, w 0.
  voice->FindNoteToNoteParts("x", 0, 0.0f, 200.0f, &r);
  EXPECT_EQ(r.a, unit->GetChild(0));
  EXPECT_EQ(r.b, nullptr);
  EXPECT_EQ(r.w, 0.0f);
  // Between: dA = 0.2*25 + 0.8*50 = 45 (part 1), dB = 0.2*25+0.8*50 = 45 (part 0): first wins.
  voice->FindNoteToNoteParts("x", 0, 0.0f, 150.0f, &r);
  EXPECT_EQ(r.a, unit->GetChild(0));
  EXPECT_EQ(r.b, unit->GetChild(1));
  EXPECT_FLOAT_EQ(r.w, 0.25f);
  // Missing unit: nothing.
  voice->FindNoteToNoteParts("x", 5, 0.0f, 150.0f, &r);
  EXPECT_EQ(r.a, nullptr);

  // Two parts both matching exactly: equal zero distances give weight 0, never NaN.
  auto twins = VoiceWithNoteToNote({{0.0f, 100.0f}, {0.0f, 100.0f}});
  twins->FindNoteToNoteParts("x", 0, 0.0f, 100.0f, &r);
  EXPECT_FALSE(std::isnan(r.w));
  EXPECT_EQ(r.w, 0.0f);
  EXPECT_EQ(r.b, nullptr);
}

TEST(Bracketing, TimbreFramesOnAnAxis) {
  // Frames on the "pitch" axis are named by their index, "0" and "1", as checked after the cases;
  // AddFrame returns 0 when it succeeds.
  CDBTimbreModel model(1);
  for (float pitch : {100.0f, 200.0f}) {
    auto* frame = new CSMSFrame();
    frame->pitch = pitch;
    ASSERT_EQ(model.AddFrame("pitch", new CDBTimbreFrame(frame)), 0u);
  }
  // Unlike FindPartsBracketing, a value outside the axis range gives only the nearest frame. Both
  // 50 and 300 leave b null with w 0. Between the frames, 150 gives w = (150 - 100) / (200 - 100)
  // = 0.5.
  struct Case {
    float v;
    int a;
    int b;
    float w;
  } cases[] = {{150.0f, 0, 1, 0.5f}, {200.0f, 1, -1, 0.0f}, {50.0f, 0, -1, 0.0f}, {300.0f, 1, -1, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    CDBTimbreFrame* a = nullptr;
    CDBTimbreFrame* b = nullptr;
    // w starts at -1 so each case shows that the call wrote a weight.
    float w = -1.0f;
    model.FindFramesBracketing("pitch", c.v, &a, &b, &w);
    EXPECT_EQ(a, model.GetFrame("pitch", c.a));
    EXPECT_EQ(b, c.b < 0 ? nullptr : model.GetFrame("pitch", c.b));
    EXPECT_FLOAT_EQ(w, c.w);
  }
  EXPECT_STREQ(model.GetFrame("pitch", 0)->GetName(), "0");
  EXPECT_STREQ(model.GetFrame("pitch", 1)->GetName(), "1");
  EXPECT_EQ(model.GetFrameCount("opening"), 0);
  float key = 0.0f;
  // Status 1 means the axis is unknown, and status 2 means the axis exists but the index is past
  // its frames.
  EXPECT_EQ(model.GetFrameKey("nope", 0, &key), 1u);
  EXPECT_EQ(model.GetFrameKey("pitch", 5, &key), 2u);
  // A new axis is made by AddFrame.
  model.RemoveChild(model.IndexOfChild(model.FindChild("opening")));
  EXPECT_EQ(model.AddFrame("opening", new CDBTimbreFrame(new CSMSFrame())), 0u);
  EXPECT_EQ(model.GetFrameCount("opening"), 1);
  // A null axis name with a null frame is refused with status 1.
  EXPECT_EQ(model.AddFrame(nullptr, nullptr), 1u);
}
