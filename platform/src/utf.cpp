// UTF-8 <-> UTF-16 conversion with strict (fail) and lenient (U+FFFD) handling of
// malformed input. Malformed UTF-8 is replaced one maximal subpart at a time, as the
// Unicode standard recommends.
#include "platform/utf.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at in[i]. On success returns true, stores the code point
// and advances i past the sequence. On failure returns false and advances i past the
// maximal subpart of the ill-formed sequence (at least one byte).
bool DecodeUtf8(std::string_view in, std::size_t& i, char32_t* cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *cp = lead;
    ++i;
    return true;
  }
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    ++i;  // stray continuation byte, C0, C1 or F5..FF
    return false;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 1; n < length; ++n, ++k) {
    const unsigned char lo = n == 1 ? low : 0x80;
    const unsigned char hi = n == 1 ? high : 0xBF;
    if (k >= in.size() || byte(k) < lo || byte(k) > hi) {
      i = k;
      return false;
    }
    value = (value << 6) | (byte(k) & 0x3F);
  }
  i = k;
  *cp = value;
  return true;
}

void AppendUtf16(char32_t cp, wstring* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<wchar>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<wchar>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point of UTF-16; a lone surrogate consumes one unit and fails.
bool DecodeUtf16(wstring_view in, std::size_t& i, char32_t* cp) {
  const char32_t unit = in[i++];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *cp = unit;
    return true;
  }
  if (unit <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
    *cp = 0x10000 + ((unit - 0xD800) << 10) + (in[i++] - 0xDC00);
    return true;
  }
  return false;
}

}  // namespace

bool Utf8ToUtf16(std::string_view in, wstring* out) {
  if (!out) return false;
  out->clear();
  wstring result;
  result.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    if (!DecodeUtf8(in, i, &cp)) return false;
    AppendUtf16(cp, &result);
  }
  *out = std::move(result);
  return true;
}

bool Utf16ToUtf8(wstring_view in, std::string* out) {
  if (!out) return false;
  out->clear();
  std::string result;
  result.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    if (!DecodeUtf16(in, i, &cp)) return false;
    AppendUtf8(cp, &result);
  }
  *out = std::move(result);
  return true;
}

wstring Utf8ToUtf16Lenient(std::string_view in) {
  wstring result;
  result.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    AppendUtf16(DecodeUtf8(in, i, &cp) ? cp : kReplacement, &result);
  }
  return result;
}

std::string Utf16ToUtf8Lenient(wstring_view in) {
  std::string result;
  result.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    AppendUtf8(DecodeUtf16(in, i, &cp) ? cp : kReplacement, &result);
  }
  return result;
}

std::size_t Utf8ValidPrefix(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t next = i;
    char32_t cp;
    if (!DecodeUtf8(in, next, &cp)) break;
    i = next;
  }
  return i;
}

std::string Utf16ToLeBytes(wstring_view in) {
  std::string bytes;
  bytes.reserve(in.size() * 2);
  for (const wchar u : in) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

wstring Utf16FromLeBytes(std::string_view bytes) {
  wstring text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

std::size_t Utf16ValidPrefix(wstring_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t next = i;
    char32_t cp;
    if (!DecodeUtf16(in, next, &cp)) break;
    i = next;
  }
  return i;
}

}  // namespace platform
