// The timbre container's editing and query operations that the engine does not call:
// making the per-phoneme models, marking frames deleted in every form, removing a model
// with its index rebuild, an axis's key range and sorting an axis.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_timbre.h"
#include "voicedb/phonetic_dictionary.h"

// One namespace per file: the test program is compiled as one translation unit.
namespace timbre_editing_test {

// A dictionary of the given phonemes; a code other than 0 marks a phoneme that gets no model.
CPhoneticDictionary* Dictionary(std::initializer_list<std::pair<const char*, std::uint32_t>> phonemes) {
  auto* dictionary = new CPhoneticDictionary();
  for (auto [name, code] : phonemes) dictionary->AddPhoneme(name, 1)->code = code;
  return dictionary;
}

// A singer (no files) owning the dictionary, with an empty "timbre" child.
struct SingerWithTimbre {
  explicit SingerWithTimbre(CPhoneticDictionary* dictionary)
      : singer(std::make_unique<CDBSinger>(dictionary, "/nonexistent", "T", 44100.0f, 0)) {
    timbre = new CDBTimbre();
    timbre->SetName("timbre");
    singer->AddChild(timbre);
  }
  std::unique_ptr<CDBSinger> singer;
  CDBTimbre* timbre = nullptr;
};

// A timbre frame whose keys are written straight into its analysis block: the pitch, the
// dynamics at bytes 540-543 and the opening at bytes 536-539.
CDBTimbreFrame* Frame(float pitch, float dynamics = 0.0f, float opening = 0.0f) {
  auto* frame = new CSMSFrame();
  frame->pitch = pitch;
  EXPECT_TRUE(frame->analysisBlock.Reserve(kAnalysisBlockWords));
  auto* bytes = reinterpret_cast<unsigned char*>(frame->analysisBlock.data());
  std::memcpy(bytes + 540, &dynamics, 4);
  std::memcpy(bytes + 536, &opening, 4);
  return new CDBTimbreFrame(frame);
}

CDBTimbreModel* Model(const char* name, std::int32_t phoneme) {
  auto* model = new CDBTimbreModel(phoneme);
  model->SetName(name);
  return model;
}

// Models for every phoneme whose dictionary code is 0, in phoneme order, appended after the
// models that exist; the table maps each phoneme to its model.
TEST(TimbreEditing, EnsureTimbreModelsMakesTheMissingModels) {
  SingerWithTimbre s(Dictionary({{"a", 0}, {"k", 7}, {"i", 0}, {"u", 0}}));
  CDBTimbreModel* existing = Model("i", 2);
  ASSERT_EQ(existing->AddFrame("pitch", Frame(100.0f)), 0u);
  s.timbre->AddChild(existing);

  s.timbre->EnsureTimbreModels();
  ASSERT_EQ(s.timbre->GetChildCount(), 3);
  EXPECT_EQ(s.timbre->GetModel(0), existing);  // kept, with its frame
  EXPECT_EQ(existing->GetFrameCount("pitch"), 1);
  struct Made {
    std::int32_t child;
    const char* name;
    std::int32_t phoneme;
  } made[] = {{1, "a", 0}, {2, "u", 3}};
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    CDBTimbreModel* model = s.timbre->GetModel(m.child);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), m.name);
    EXPECT_EQ(model->phonemeIndex, m.phoneme);
    EXPECT_EQ(model->GetParentChunk(), s.timbre);
    EXPECT_EQ(model->GetFrameCount("pitch"), 0);
  }
  EXPECT_EQ(s.timbre->GetTableEntry(0), 1);
  EXPECT_EQ(s.timbre->GetTableEntry(1), -1);  // "k": no model
  EXPECT_EQ(s.timbre->GetTableEntry(2), 0);
  EXPECT_EQ(s.timbre->GetTableEntry(3), 2);
  EXPECT_EQ(s.timbre->GetModelOfPhoneme(3), s.timbre->GetModel(2));

  // A second call finds every model and makes none.
  s.timbre->EnsureTimbreModels();
  EXPECT_EQ(s.timbre->GetChildCount(), 3);
  EXPECT_EQ(s.timbre->GetTableEntry(0), 1);

  // Without a singer, or with an empty dictionary, nothing is made.
  CDBTimbre orphan;
  orphan.EnsureTimbreModels();
  EXPECT_EQ(orphan.GetChildCount(), 0);
  SingerWithTimbre empty(new CPhoneticDictionary());
  empty.timbre->EnsureTimbreModels();
  EXPECT_EQ(empty.timbre->GetChildCount(), 0);
}

// Two models ("a" phoneme 0, "i" phoneme 1), each with two frames on every axis.
struct MarkFixture {
  MarkFixture() : s(Dictionary({{"a", 0}, {"i", 0}})) {
    for (auto [name, phoneme] : {std::pair{"a", 0}, std::pair{"i", 1}}) {
      CDBTimbreModel* model = Model(name, phoneme);
      for (const char* axis : {"pitch", "dynamics", "opening"}) {
        model->AddFrame(axis, Frame(0.0f));
        model->AddFrame(axis, Frame(100.0f));
      }
      s.timbre->AddChild(model);
    }
  }
  // "model/axis/frame" of every frame marked deleted.
  std::vector<std::string> Deleted() const {
    std::vector<std::string> out;
    for (std::int32_t m = 0; m < 2; ++m) {
      for (const char* axis : {"pitch", "dynamics", "opening"}) {
        for (std::int32_t i = 0; i < 2; ++i) {
          if (s.timbre->GetModel(m)->GetFrame(axis, i)->IsMarkedDeleted()) {
            out.push_back(std::string(s.timbre->GetModel(m)->GetName()) + "/" + axis + "/" + std::to_string(i));
          }
        }
      }
    }
    return out;
  }
  // The axis arrays marked changed.
  std::vector<std::string> ChangedAxes() const {
    std::vector<std::string> out;
    for (std::int32_t m = 0; m < 2; ++m) {
      for (const char* axis : {"pitch", "dynamics", "opening"}) {
        if (s.timbre->GetModel(m)->FindChild(axis)->IsChanged()) {
          out.push_back(std::string(s.timbre->GetModel(m)->GetName()) + "/" + axis);
        }
      }
    }
    return out;
  }
  SingerWithTimbre s;
};

TEST(TimbreEditing, MarkFrameDeletedInEveryForm) {
  using Call = std::function<std::uint32_t(CDBTimbre&)>;
  struct Case {
    const char* name;
    Call call;
    std::uint32_t status;
    const char* deleted;  // null: nothing marked
  } cases[] = {
      {"child index, axis number", [](CDBTimbre& t) { return t.MarkFrameDeleted(1, 1, 0); }, 0, "i/dynamics/0"},
      {"child index, axis name", [](CDBTimbre& t) { return t.MarkFrameDeleted(0, "opening", 1); }, 0, "a/opening/1"},
      {"model, axis number", [](CDBTimbre& t) { return t.MarkFrameDeleted(t.GetModel(0), 2, 0); }, 0, "a/opening/0"},
      {"model, axis name", [](CDBTimbre& t) { return t.MarkFrameDeleted(t.GetModel(1), "pitch", 1); }, 0,
       "i/pitch/1"},
      {"phoneme, axis name", [](CDBTimbre& t) { return t.MarkFrameDeletedOfPhoneme(1, "dynamics", 1); }, 0,
       "i/dynamics/1"},
      {"model itself", [](CDBTimbre& t) { return t.GetModel(0)->MarkFrameDeleted(0, 1); }, 0, "a/pitch/1"},
      // A bad model gives 1 and marks nothing.
      {"child index -1", [](CDBTimbre& t) { return t.MarkFrameDeleted(-1, 0, 0); }, 1, nullptr},
      {"child index past the end", [](CDBTimbre& t) { return t.MarkFrameDeleted(2, "pitch", 0); }, 1, nullptr},
      {"null model", [](CDBTimbre& t) { return t.MarkFrameDeleted(static_cast<CDBTimbreModel*>(nullptr), 0, 0); }, 1,
       nullptr},
      {"phoneme without model", [](CDBTimbre& t) { return t.MarkFrameDeletedOfPhoneme(5, "pitch", 0); }, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkFixture f;
    EXPECT_EQ(c.call(*f.s.timbre), c.status);
    if (c.deleted == nullptr) {
      EXPECT_TRUE(f.Deleted().empty());
      EXPECT_TRUE(f.ChangedAxes().empty());
    } else {
      EXPECT_EQ(f.Deleted(), std::vector<std::string>{c.deleted});
      const std::string axis = std::string(c.deleted).substr(0, std::string(c.deleted).rfind('/'));
      EXPECT_EQ(f.ChangedAxes(), std::vector<std::string>{axis});
    }
  }

  // An unknown axis or a frame index outside the axis marks nothing.
  using NoMark = std::function<void(CDBTimbre&)>;
  const std::pair<const char*, NoMark> nothing[] = {
      {"axis number 3", [](CDBTimbre& t) { t.MarkFrameDeleted(0, 3, 0); }},
      {"axis name", [](CDBTimbre& t) { t.MarkFrameDeleted(0, "volume", 0); }},
      {"frame 2", [](CDBTimbre& t) { t.MarkFrameDeleted(0, "pitch", 2); }},
      {"frame -1", [](CDBTimbre& t) { t.MarkFrameDeleted(t.GetModel(1), 0, -1); }},
  };
  for (const auto& [name, call] : nothing) {
    SCOPED_TRACE(name);
    MarkFixture f;
    call(*f.s.timbre);
    EXPECT_TRUE(f.Deleted().empty());
    EXPECT_TRUE(f.ChangedAxes().empty());
  }
}

// Removing a model rebuilds the phoneme table from the children that remain.
TEST(TimbreEditing, RemoveChildRebuildsThePhonemeTable) {
  SingerWithTimbre s(Dictionary({{"a", 0}, {"i", 0}, {"u", 0}}));
  for (auto [name, phoneme] : {std::pair{"a", 0}, std::pair{"i", 1}, std::pair{"u", 2}}) {
    s.timbre->AddChild(Model(name, phoneme));
  }
  CDBTimbreModel* i = s.timbre->GetModel(1);
  CDBTimbreModel* u = s.timbre->GetModel(2);
  ASSERT_EQ(s.timbre->GetTableEntry(2), 2);

  ASSERT_EQ(s.timbre->RemoveChild(0), 0u);
  EXPECT_EQ(s.timbre->GetTableEntry(0), -1);
  EXPECT_EQ(s.timbre->GetTableEntry(1), 0);
  EXPECT_EQ(s.timbre->GetTableEntry(2), 1);
  EXPECT_EQ(s.timbre->GetModelOfPhoneme(0), nullptr);
  EXPECT_EQ(s.timbre->GetModelOfPhoneme(1), i);
  EXPECT_EQ(s.timbre->GetModelOfPhoneme(2), u);

  EXPECT_NE(s.timbre->RemoveChild(5), 0u);  // nothing there: the table stays
  EXPECT_EQ(s.timbre->GetModelOfPhoneme(2), u);

  ASSERT_EQ(s.timbre->RemoveChild(1), 0u);
  ASSERT_EQ(s.timbre->RemoveChild(0), 0u);
  for (std::int32_t p = 0; p < 3; ++p) EXPECT_EQ(s.timbre->GetModelOfPhoneme(p), nullptr);
}

// The key range of an axis is the keys of its first and last frame, in stored order.
TEST(TimbreEditing, AxisRangeIsTheFirstAndLastKey) {
  CDBTimbreModel model(0);
  const float keys[][3] = {{300.0f, 0.2f, 0.9f}, {100.0f, 0.7f, 0.1f}, {200.0f, 0.5f, 0.4f}};
  for (const auto& k : keys) {
    for (const char* axis : {"pitch", "dynamics", "opening"}) ASSERT_EQ(model.AddFrame(axis, Frame(k[0], k[1], k[2])), 0u);
  }
  struct Case {
    const char* axis;
    float first;
    float last;
  } cases[] = {{"pitch", 300.0f, 200.0f}, {"dynamics", 0.2f, 0.5f}, {"opening", 0.9f, 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    float first = 0.0f, last = 0.0f;
    ASSERT_EQ(model.GetAxisRange(c.axis, &first, &last), 0u);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  float first = -1.0f, last = -1.0f;
  EXPECT_EQ(model.GetAxisRange("volume", &first, &last), 1u);  // no such axis
  CDBTimbreModel bare(0);
  EXPECT_EQ(bare.GetAxisRange("pitch", &first, &last), 2u);  // an axis without frames
  // One frame: first and last are the same key.
  ASSERT_EQ(bare.AddFrame("pitch", Frame(-700.0f)), 0u);
  ASSERT_EQ(bare.GetAxisRange("pitch", &first, &last), 0u);
  EXPECT_EQ(first, -700.0f);
  EXPECT_EQ(last, -700.0f);
}

// SortAxis orders the frames of one axis by that axis's key; other axes and unknown names
// change nothing.
TEST(TimbreEditing, SortAxisOrdersByThatAxissKey) {
  // Frames given as (pitch, dynamics, opening); each axis holds its own three frames.
  const float keys[][3] = {{300.0f, 0.2f, 0.9f}, {100.0f, 0.7f, 0.1f}, {200.0f, 0.5f, 0.4f}};
  struct Case {
    const char* axis;  // the axis sorted
    int order[3];      // stored indices in their new order
  } cases[] = {{"pitch", {1, 2, 0}}, {"dynamics", {0, 2, 1}}, {"opening", {1, 2, 0}}, {"volume", {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    CDBTimbreModel model(0);
    std::vector<CDBTimbreFrame*> pitch, dynamics, opening;
    for (const auto& k : keys) {
      pitch.push_back(Frame(k[0], k[1], k[2]));
      dynamics.push_back(Frame(k[0], k[1], k[2]));
      opening.push_back(Frame(k[0], k[1], k[2]));
      model.AddFrame("pitch", pitch.back());
      model.AddFrame("dynamics", dynamics.back());
      model.AddFrame("opening", opening.back());
    }
    model.SortAxis(c.axis);
    for (const auto& [axis, frames] : {std::pair{"pitch", &pitch}, std::pair{"dynamics", &dynamics},
                                       std::pair{"opening", &opening}}) {
      SCOPED_TRACE(axis);
      const bool sorted = std::strcmp(axis, c.axis) == 0;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.GetFrame(axis, i), (*frames)[sorted ? c.order[i] : i]);
      }
    }
  }
}

}  // namespace timbre_editing_test
