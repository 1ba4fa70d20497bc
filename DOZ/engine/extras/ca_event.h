// CAEvent: one event of a standard MIDI stream with three values carried alongside, and
// decoders that inspect the event's bytes: meta events (end of track, text, tempo) and
// the engine's own system-exclusive messages, from which they take a MIDI channel, a
// 14-bit value, a parameter code and a category.
//
// System-exclusive layout (byte: meaning):
//   0 0xF0; 1 the manufacturer id kManufacturerId; 2 high nibble 5; 3 0x7F;
//   4 high nibble the address type (0x00, 0x20, 0x30, 0x50, 0x70), low nibble the channel;
//   5, 6 the value (byte6 x 128 + byte5);
//   7 the sub-address of the types 0x20, 0x30 and 0x50;
//   8, 9 the sub-address of type 0x70 (8 the group; 9 the controller of group 11 or the
//        selector of group 15);
//   11, 12 the second value of type 0x70 group 9 (byte12 x 128 + byte11).
// Meta events: 0xFF, the type (0x2F end of track, 0x01 .. 0x04 text, 0x51 tempo), then
// the length byte and the data; a tempo event is FF 51 03 t1 t2 t3 (microseconds per
// quarter note, most significant byte first).
//
// Every decoder takes the event's bytes and their count and reads nothing beyond that
// count: a message shorter than the bytes a decoder needs counts as foreign. Decoders
// never fail; a foreign or malformed message gives -1, 0.0, false or the default tempo.
// A record decodes only while its kind is 1.
//
// Records are plain values: no lock, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

class CAEvent {
 public:
  static constexpr std::uint8_t kManufacturerId = 0x7D;  // the non-commercial id
  static constexpr std::uint32_t kDecodable = 1;
  static constexpr std::int32_t kDefaultTempo = 500000;  // 120 quarter notes per minute

  CAEvent() = default;
  virtual ~CAEvent();

  // Every field 0. Returns 0.
  std::uint32_t Clear();
  // 1 when `other` is null or its kind is not 1; else copies kind and values and returns 0.
  std::uint32_t CopyFrom(const CAEvent* other);

  std::uint32_t Kind() const { return kind_; }
  std::uint32_t Value1() const { return value1_; }
  std::uint32_t Value2() const { return value2_; }
  std::uint32_t Value3() const { return value3_; }
  void SetKind(std::uint32_t kind) { kind_ = kind; }
  void SetValues(std::uint32_t v1, std::uint32_t v2, std::uint32_t v3) {
    value1_ = v1;
    value2_ = v2;
    value3_ = v3;
  }

  // System-exclusive decoders (see the layout above).
  // The channel (low nibble of byte 4) of an accepted message; -1 otherwise.
  std::int32_t GetChannel(const std::uint8_t* bytes, std::size_t length) const;
  // byte6 x 128 + byte5 for an accepted message of type 0x20, 0x30, 0x50 or 0x70; else 0.0.
  double GetValue(const std::uint8_t* bytes, std::size_t length) const;
  // byte12 x 128 + byte11 for type 0x70 group 9; else 0.0.
  double GetSecondValue(const std::uint8_t* bytes, std::size_t length) const;
  // Parameter code and category of the types 0x50 and 0x70; -1 for anything else.
  std::int32_t GetParameterCode(const std::uint8_t* bytes, std::size_t length) const;
  std::int32_t GetCategory(const std::uint8_t* bytes, std::size_t length) const;
  // The sub-address test of one address type on its own: the channel when the message
  // has that type and an accepted sub-address, else -1 (always -1 for type 0x00, which
  // has no sub-address, and for unknown types).
  std::int32_t SubAddressChannel(std::uint8_t type, const std::uint8_t* bytes, std::size_t length) const;
  // The value when SubAddressChannel accepts the message, else 0.0.
  double SubAddressValue(std::uint8_t type, const std::uint8_t* bytes, std::size_t length) const;

  // Meta-event tests: byte 0 is 0xFF and byte 1 the type.
  bool IsMeta(const std::uint8_t* bytes, std::size_t length) const;
  bool IsEndOfTrack(const std::uint8_t* bytes, std::size_t length) const;
  bool IsTextMeta(const std::uint8_t* bytes, std::size_t length) const;
  bool IsTempoMeta(const std::uint8_t* bytes, std::size_t length) const;
  // The tempo of a tempo event whose length byte is 3 and whose three data bytes are
  // present; kDefaultTempo otherwise.
  std::int32_t GetTempo(const std::uint8_t* bytes, std::size_t length) const;

 private:
  bool Valid(const std::uint8_t* bytes) const { return bytes != nullptr && kind_ == kDecodable; }
  // The address type (high nibble of byte 4) of a message with the engine's header, or -1.
  std::int32_t HeaderType(const std::uint8_t* bytes, std::size_t length) const;

  std::uint32_t kind_ = 0;
  std::uint32_t value1_ = 0;
  std::uint32_t value2_ = 0;
  std::uint32_t value3_ = 0;
};
