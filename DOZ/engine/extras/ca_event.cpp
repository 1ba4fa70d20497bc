/*
 * Reads SysEx and meta messages for CAEvent straight from their bytes. HeaderType checks a SysEx
 * message's five-byte header and returns the high nibble of byte 4 as its type. DecodeSubAddress
 * then checks that type's sub-address bytes and maps them to a channel, a parameter code and a
 * category. Every getter reruns the header check and the decoding and reads one field, so the
 * getters keep no state between calls and may be called in any order. Values are 14 bits, from
 * bytes 5 and 6. Meta helpers test byte 0 for 0xFF and read the meta kind from byte 1.
 */
#include "extras/ca_event.h"

namespace {

constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::size_t kHeaderBytes = 5;  // bytes 0 .. 4

// What one accepted message decodes to.
struct Decoded {
  // A message that is not accepted keeps -1 for channel, code and category.
  bool accepted = false;
  std::int32_t channel = -1;
  std::int32_t code = -1;
  std::int32_t category = -1;
};

// Parameter code of a type-0x50 sub-address, or -1 when it is not accepted.
std::int32_t Type50Code(std::uint8_t sub) {
  // Examples: 0x32 gives 19, 0x51 gives 27 and 0x62 gives 32; several sub-addresses share code 23
  // or 24.
  if (sub >= 0x30 && sub <= 0x35) return 17 + (sub - 0x30);
  if (sub == 0x36 || sub == 0x40 || sub == 0x41) return 23;
  if (sub == 0x37 || sub == 0x42) return 24;
  if (sub == 0x43) return 25;
  if (sub >= 0x50 && sub <= 0x53) return 26 + (sub - 0x50);
  if (sub >= 0x60 && sub <= 0x63) return 30 + (sub - 0x60);
  if (sub == 0x70) return 34;
  return -1;
}

// Parameter code of a group-11 controller (1 .. 12 in table order), or -1.
std::int32_t Group11Code(std::uint8_t controller) {
  constexpr std::uint8_t kControllers[] = {0, 6, 7, 10, 11, 32, 38, 76, 77, 92, 100, 101};
  // sizeof counts elements here because the table holds single bytes; controller 7 gives 3 and 101
  // gives 12.
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(sizeof(kControllers)); ++i) {
    if (kControllers[i] == controller) return i + 1;
  }
  return -1;
}

// Decodes the sub-address of a message of `type` whose header was checked.
Decoded DecodeSubAddress(std::int32_t type, const std::uint8_t* b, std::size_t length) {
  Decoded d;
  // The low nibble of byte 4; it is copied into the result only for an accepted message.
  const std::int32_t channel = b[4] & 0x0F;
  switch (type) {
    // Type 0x00 is accepted without reading any sub-address byte and carries no code or category.
    case 0x00:
      d.accepted = true;
      break;
    case 0x20:
      // Each length test guards the byte it reads: b[7] exists only when length is above 7.
      d.accepted = length > 7 && b[7] <= 3;
      break;
    case 0x30:
      // Type 0x30 accepts 0, 1, 16, 17 and every type-0x50 sub-address, but gives no code or
      // category.
      d.accepted = length > 7 && (b[7] == 0 || b[7] == 1 || b[7] == 16 || b[7] == 17 || Type50Code(b[7]) >= 0);
      break;
    case 0x50:
      if (length > 7 && Type50Code(b[7]) >= 0) {
        d.accepted = true;
        d.code = Type50Code(b[7]);
        d.category = 5;
      }
      break;
    case 0x70: {
      // Byte 8 is the group, and for groups 11 and 15 byte 9 selects further; the -1 channel in
      // these initialisers is replaced at the end.
      if (length <= 8) break;
      const std::uint8_t group = b[8];
      if (group == 9) {
        d = {true, -1, 0, 0};
      } else if (group == 12) {
        d = {true, -1, 15, 3};
      } else if (group == 14) {
        d = {true, -1, 16, 4};
      } else if (group == 11 && length > 9 && Group11Code(b[9]) >= 0) {
        d = {true, -1, Group11Code(b[9]), 1};
      } else if (group == 15 && length > 9 && (b[9] == 10 || b[9] == 12)) {
        // A byte 9 of 10 gives code 13, and 12 gives code 14.
        d = {true, -1, b[9] == 10 ? 13 : 14, 2};
      }
      break;
    }
    default:
      break;
  }
  if (d.accepted) d.channel = channel;
  return d;
}

}  // namespace

CAEvent::~CAEvent() = default;

std::uint32_t CAEvent::Clear() {
  kind_ = value1_ = value2_ = value3_ = 0;
  return 0;
}

std::uint32_t CAEvent::CopyFrom(const CAEvent* other) {
  // Only a decodable source is copied; otherwise 1 is returned and this event is left as it was.
  if (other == nullptr || other->kind_ != kDecodable) return 1;
  kind_ = other->kind_;
  value1_ = other->value1_;
  value2_ = other->value2_;
  value3_ = other->value3_;
  return 0;
}

std::int32_t CAEvent::HeaderType(const std::uint8_t* b, std::size_t length) const {
  if (!Valid(b) || length < kHeaderBytes) return -1;
  // Byte 1 must be the manufacturer id, byte 2's high nibble 0x5 and byte 3 0x7F; the type is byte
  // 4's high nibble.
  if (b[0] != kSysEx || b[1] != kManufacturerId || (b[2] & 0xF0) != 0x50 || b[3] != 0x7F) return -1;
  return b[4] & 0xF0;
}

std::int32_t CAEvent::GetChannel(const std::uint8_t* bytes, std::size_t length) const {
  const std::int32_t type = HeaderType(bytes, length);
  if (type < 0) return -1;
  return DecodeSubAddress(type, bytes, length).channel;
}

double CAEvent::GetValue(const std::uint8_t* bytes, std::size_t length) const {
  const std::int32_t type = HeaderType(bytes, length);
  if (type <= 0) return 0.0;  // foreign, or type 0x00 (no value)
  if (!DecodeSubAddress(type, bytes, length).accepted || length < 7) return 0.0;
  // Low seven bits first: bytes 5 = 0x10 and 6 = 0x02 give 2 * 128 + 16 = 272.
  return bytes[6] * 128.0 + bytes[5];
}

double CAEvent::GetSecondValue(const std::uint8_t* bytes, std::size_t length) const {
  // Only type-0x70 messages of group 9 have a second value, from bytes 11 and 12 with byte 12 the
  // high part.
  if (HeaderType(bytes, length) != 0x70 || length < 13 || bytes[8] != 9) return 0.0;
  return bytes[12] * 128.0 + bytes[11];
}

std::int32_t CAEvent::GetParameterCode(const std::uint8_t* bytes, std::size_t length) const {
  const std::int32_t type = HeaderType(bytes, length);
  if (type < 0) return -1;
  return DecodeSubAddress(type, bytes, length).code;
}

std::int32_t CAEvent::GetCategory(const std::uint8_t* bytes, std::size_t length) const {
  const std::int32_t type = HeaderType(bytes, length);
  if (type < 0) return -1;
  return DecodeSubAddress(type, bytes, length).category;
}

std::int32_t CAEvent::SubAddressChannel(std::uint8_t type, const std::uint8_t* bytes, std::size_t length) const {
  // Type 0x00 yields no channel here, although GetChannel returns one for it.
  if (type == 0x00) return -1;
  if (HeaderType(bytes, length) != type) return -1;
  return DecodeSubAddress(type, bytes, length).channel;
}

double CAEvent::SubAddressValue(std::uint8_t type, const std::uint8_t* bytes, std::size_t length) const {
  if (SubAddressChannel(type, bytes, length) < 0 || length < 7) return 0.0;
  return bytes[6] * 128.0 + bytes[5];
}

bool CAEvent::IsMeta(const std::uint8_t* bytes, std::size_t length) const {
  return Valid(bytes) && length >= 2 && bytes[0] == kMeta;
}

bool CAEvent::IsEndOfTrack(const std::uint8_t* bytes, std::size_t length) const {
  return IsMeta(bytes, length) && bytes[1] == 0x2F;
}

bool CAEvent::IsTextMeta(const std::uint8_t* bytes, std::size_t length) const {
  return IsMeta(bytes, length) && bytes[1] >= 0x01 && bytes[1] <= 0x04;
}

bool CAEvent::IsTempoMeta(const std::uint8_t* bytes, std::size_t length) const {
  return IsMeta(bytes, length) && bytes[1] == 0x51;
}

std::int32_t CAEvent::GetTempo(const std::uint8_t* bytes, std::size_t length) const {
  // FF 51 03 t1 t2 t3: the data bytes follow the length byte, which must say 3.
  if (!IsTempoMeta(bytes, length) || length < 6 || bytes[2] != 3) return kDefaultTempo;
  // The three data bytes form a 24-bit big-endian number: 07 A1 20 gives 500,000.
  return (bytes[3] << 16) + (bytes[4] << 8) + bytes[5];
}
