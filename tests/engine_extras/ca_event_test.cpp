// CAEvent decoders on a table of system-exclusive and meta messages, each also cut short
// at every length: a message shorter than a decoder needs must read as foreign and never
// be read beyond its end (the sanitizers watch each cut copy).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "extras/ca_event.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kId = CAEvent::kManufacturerId;

// A 13-byte message with the engine's header; value bytes 0x12, 0x34 (value 6,674).
Bytes SysEx(std::uint8_t typeAndChannel, std::uint8_t b7 = 0, std::uint8_t b8 = 0, std::uint8_t b9 = 0) {
  // Byte 4 carries the type in its high nibble and the channel in its low nibble. The value is
  // byte 6 × 128 + byte 5, which is 0x34 × 128 + 0x12 = 6,656 + 18 = 6,674.
  return {0xF0, kId, 0x50, 0x7F, typeAndChannel, 0x12, 0x34, b7, b8, b9, 0x00, 0x05, 0x02};
}

struct SysExCase {
  const char* what;
  Bytes bytes;
  // This is 5 for a bare type, 8 with a sub byte (b7), 9 with a group (b8), and 10 with a
  // controller or selector (b9).
  std::size_t needed;  // bytes the decoders read for this message
  int channel;         // -1: not accepted
  double value;
  // A code or category of -1 means that decoder yields nothing for this message.
  int code;
  int category;
};

// Kind 1 is needed: a default-constructed event (kind 0) decodes nothing, as KindAndCopies checks.
CAEvent Decodable() {
  CAEvent e;
  e.SetKind(1);
  return e;
}

TEST(CAEvent, SystemExclusiveTable) {
  // Group 9 in b8 makes this a type 70 message that is accepted once byte 2 passes.
  Bytes header5A = SysEx(0x72, 0, 9);
  header5A[2] = 0x5A;  // the low nibble of byte 2 is free
  // Each of these variants changes one header byte of an otherwise valid message, so only that
  // byte's check can refuse it.
  Bytes badManufacturer = SysEx(0x05);
  badManufacturer[1] = 0x43;
  Bytes badNibble = SysEx(0x05);
  badNibble[2] = 0x45;
  Bytes badByte3 = SysEx(0x05);
  badByte3[3] = 0x7E;
  Bytes notSysEx = SysEx(0x05);
  notSysEx[0] = 0xF1;

  // Every accepted channel is the low nibble of byte 4. Within one type, some sub bytes, groups,
  // controllers and selectors are accepted and their neighbours refused (for example, group 10 or
  // controller 8).
  const std::vector<SysExCase> cases = {
      {"type 00", SysEx(0x03), 5, 3, 0.0, -1, -1},
      {"type 20 sub 2", SysEx(0x21, 2), 8, 1, 6674.0, -1, -1},
      {"type 20 sub 4", SysEx(0x21, 4), 8, -1, 0.0, -1, -1},
      {"type 30 sub 17", SysEx(0x3F, 17), 8, 15, 6674.0, -1, -1},
      {"type 30 sub 0x41", SysEx(0x32, 0x41), 8, 2, 6674.0, -1, -1},
      {"type 30 sub 2", SysEx(0x32, 2), 8, -1, 0.0, -1, -1},
      {"type 50 sub 0x30", SysEx(0x50, 0x30), 8, 0, 6674.0, 17, 5},
      {"type 50 sub 0x35", SysEx(0x50, 0x35), 8, 0, 6674.0, 22, 5},
      {"type 50 sub 0x36", SysEx(0x54, 0x36), 8, 4, 6674.0, 23, 5},
      {"type 50 sub 0x41", SysEx(0x54, 0x41), 8, 4, 6674.0, 23, 5},
      {"type 50 sub 0x42", SysEx(0x54, 0x42), 8, 4, 6674.0, 24, 5},
      {"type 50 sub 0x43", SysEx(0x54, 0x43), 8, 4, 6674.0, 25, 5},
      {"type 50 sub 0x52", SysEx(0x54, 0x52), 8, 4, 6674.0, 28, 5},
      {"type 50 sub 0x63", SysEx(0x54, 0x63), 8, 4, 6674.0, 33, 5},
      {"type 50 sub 0x70", SysEx(0x54, 0x70), 8, 4, 6674.0, 34, 5},
      {"type 50 sub 0x38", SysEx(0x54, 0x38), 8, -1, 0.0, -1, -1},
      {"type 70 group 9", SysEx(0x79, 0, 9), 9, 9, 6674.0, 0, 0},
      {"type 70 group 11 controller 0", SysEx(0x7A, 0, 11, 0), 10, 10, 6674.0, 1, 1},
      {"type 70 group 11 controller 7", SysEx(0x7A, 0, 11, 7), 10, 10, 6674.0, 3, 1},
      {"type 70 group 11 controller 101", SysEx(0x7A, 0, 11, 101), 10, 10, 6674.0, 12, 1},
      {"type 70 group 11 controller 8", SysEx(0x7A, 0, 11, 8), 10, -1, 0.0, -1, -1},
      {"type 70 group 12", SysEx(0x70, 0, 12), 9, 0, 6674.0, 15, 3},
      {"type 70 group 14", SysEx(0x70, 0, 14), 9, 0, 6674.0, 16, 4},
      {"type 70 group 15 selector 10", SysEx(0x7B, 0, 15, 10), 10, 11, 6674.0, 13, 2},
      {"type 70 group 15 selector 12", SysEx(0x7B, 0, 15, 12), 10, 11, 6674.0, 14, 2},
      {"type 70 group 15 selector 11", SysEx(0x7B, 0, 15, 11), 10, -1, 0.0, -1, -1},
      {"type 70 group 10", SysEx(0x7B, 0, 10), 9, -1, 0.0, -1, -1},
      {"type 40", SysEx(0x41), 5, -1, 0.0, -1, -1},
      {"byte 2 low nibble set", header5A, 9, 2, 6674.0, 0, 0},
      {"other manufacturer", badManufacturer, 5, -1, 0.0, -1, -1},
      {"byte 2 high nibble 4", badNibble, 5, -1, 0.0, -1, -1},
      {"byte 3 not 0x7F", badByte3, 5, -1, 0.0, -1, -1},
      {"not system exclusive", notSysEx, 5, -1, 0.0, -1, -1},
  };

  const CAEvent e = Decodable();
  for (const SysExCase& c : cases) {
    // Every prefix is tried, from the empty one to the whole message.
    for (std::size_t length = 0; length <= c.bytes.size(); ++length) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << length << " bytes");
      // An exact-size copy, so that any read past `length` is caught.
      auto cut = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
      std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length), cut.get());
      // A prefix shorter than needed must read as foreign to every decoder, with channel and codes
      // -1 and value 0.
      const bool whole = length >= c.needed;
      EXPECT_EQ(e.GetChannel(cut.get(), length), whole ? c.channel : -1);
      EXPECT_EQ(e.GetValue(cut.get(), length), whole ? c.value : 0.0);
      EXPECT_EQ(e.GetParameterCode(cut.get(), length), whole ? c.code : -1);
      EXPECT_EQ(e.GetCategory(cut.get(), length), whole ? c.category : -1);
      // Only the cases with code 0 and category 0 carry a second value. It needs all 13 bytes:
      // byte 12 × 128 + byte 11 = 2 × 128 + 5 = 261.
      const bool group9 = c.channel >= 0 && c.code == 0 && c.category == 0;
      EXPECT_EQ(e.GetSecondValue(cut.get(), length), group9 && length >= 13 ? 2.0 * 128 + 5 : 0.0);
      // The per-type sub-address tests agree with the decoders (type 00 has none).
      const std::uint8_t type = c.bytes[4] & 0xF0;
      const int expectedSub = whole && type != 0x00 ? c.channel : -1;
      EXPECT_EQ(e.SubAddressChannel(type, cut.get(), length), expectedSub);
      EXPECT_EQ(e.SubAddressValue(type, cut.get(), length), expectedSub >= 0 ? c.value : 0.0);
      // Asking for a type other than the message's own, such as 0x70 for a type 50 message, finds
      // nothing.
      EXPECT_EQ(e.SubAddressChannel(type ^ 0x20, cut.get(), length), -1);
    }
  }
}

struct MetaCase {
  const char* what;
  Bytes bytes;
  // These are the expected answers of IsMeta, IsEndOfTrack, IsTextMeta and IsTempoMeta.
  bool meta, end, text, tempoMeta;
  int tempo;
};

TEST(CAEvent, MetaEventsTable) {
  const std::vector<MetaCase> cases = {
      {"end of track", {0xFF, 0x2F, 0x00}, true, true, false, false, 500000},
      {"text 1", {0xFF, 0x01, 0x02, 'h', 'i'}, true, false, true, false, 500000},
      {"text 4", {0xFF, 0x04, 0x00}, true, false, true, false, 500000},
      {"type 5", {0xFF, 0x05, 0x00}, true, false, false, false, 500000},
      {"tempo 1,000,000", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, true, false, false, true, 1000000},
      {"tempo 0x07A121", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x21}, true, false, false, true, 500001},
      // The tempo bytes without their length byte: the length byte reads 7, not 3.
      {"tempo without length byte", {0xFF, 0x51, 0x07, 0xA1, 0x20}, true, false, false, true, 500000},
      {"tempo with length 4", {0xFF, 0x51, 0x04, 0x0F, 0x42, 0x40, 0x00}, true, false, false, true, 500000},
      {"note on", {0x90, 0x3C, 0x40}, false, false, false, false, 500000},
  };
  const CAEvent e = Decodable();
  for (const MetaCase& c : cases) {
    for (std::size_t length = 0; length <= c.bytes.size(); ++length) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << length << " bytes");
      auto cut = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
      std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length), cut.get());
      // The status byte and the meta type byte are both needed before any meta test can succeed.
      const bool typed = length >= 2;
      EXPECT_EQ(e.IsMeta(cut.get(), length), typed && c.meta);
      EXPECT_EQ(e.IsEndOfTrack(cut.get(), length), typed && c.end);
      EXPECT_EQ(e.IsTextMeta(cut.get(), length), typed && c.text);
      EXPECT_EQ(e.IsTempoMeta(cut.get(), length), typed && c.tempoMeta);
      // A tempo is only read from a complete message whose length byte is 3. For example, 0x0F4240
      // = 1,000,000 and 0x07A121 = 500,001. Any other message, prefix or length gives the 500,000
      // default.
      EXPECT_EQ(e.GetTempo(cut.get(), length), length == c.bytes.size() ? c.tempo : 500000);
      // A sys-ex decoder on a meta event finds nothing.
      EXPECT_EQ(e.GetChannel(cut.get(), length), -1);
    }
  }
}

TEST(CAEvent, KindAndCopies) {
  const Bytes message = SysEx(0x7A, 0, 11, 7);
  const Bytes tempo = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  CAEvent none;  // kind 0: nothing decodes
  EXPECT_EQ(none.GetChannel(message.data(), message.size()), -1);
  EXPECT_EQ(none.GetValue(message.data(), message.size()), 0.0);
  EXPECT_EQ(none.GetParameterCode(message.data(), message.size()), -1);
  EXPECT_EQ(none.GetCategory(message.data(), message.size()), -1);
  EXPECT_FALSE(none.IsTempoMeta(tempo.data(), tempo.size()));
  EXPECT_EQ(none.GetTempo(tempo.data(), tempo.size()), 500000);
  const CAEvent e = Decodable();
  // A null pointer reads as foreign even with a nonzero length.
  EXPECT_EQ(e.GetChannel(nullptr, 13), -1);
  EXPECT_FALSE(e.IsMeta(nullptr, 3));

  CAEvent copy;
  // CopyFrom returns 1 and copies nothing from a null source or a kind-0 source. It returns 0
  // after copying the kind and the three values.
  EXPECT_EQ(copy.CopyFrom(nullptr), 1u);
  EXPECT_EQ(copy.CopyFrom(&none), 1u);
  CAEvent source = Decodable();
  source.SetValues(5, 6, 7);
  EXPECT_EQ(copy.CopyFrom(&source), 0u);
  EXPECT_EQ(copy.Kind(), 1u);
  EXPECT_EQ(copy.Value1(), 5u);
  EXPECT_EQ(copy.Value2(), 6u);
  EXPECT_EQ(copy.Value3(), 7u);
  // Clear returns 0 and resets the kind and the values to 0.
  EXPECT_EQ(copy.Clear(), 0u);
  EXPECT_EQ(copy.Kind(), 0u);
  EXPECT_EQ(copy.Value3(), 0u);
}

}  // namespace
