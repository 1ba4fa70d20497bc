// Code page conversions: UTF-8 for the platform's own code page, iconv for the East
// Asian double-byte code pages, and a table of our own for Windows-1252.
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <vector>

#include "platform/utf.h"

namespace platform {
namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the
// C1 control of the same number, as the Windows conversion does; every other byte is
// its own code point (ISO 8859-1).
constexpr std::array<char16_t, 32> kWestern80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t WesternByteToUnit(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kWestern80[b - 0x80] : char16_t(b);
}

// The 1252 byte of a unit, or -1 when the code page has none.
int WesternUnitToByte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (std::size_t i = 0; i < kWestern80.size(); ++i) {
    if (kWestern80[i] == u) return static_cast<int>(0x80 + i);
  }
  return -1;
}

const char* IconvName(std::uint32_t codePage, std::string* storage) {
  switch (codePage) {
    case kCodePageShiftJis: return "CP932";
    case kCodePageGbk: return "CP936";
    case kCodePageKorean: return "CP949";
    case kCodePageBig5: return "CP950";
    default:
      *storage = "CP" + std::to_string(codePage);
      return storage->c_str();
  }
}

// Converts bytes with iconv. Stops at the first sequence that cannot be converted (or an
// incomplete one at the end); *out holds what was converted before it.
// Returns true when everything was converted.
bool IconvConvert(const char* from, const char* to, std::string_view in, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  bool complete = true;
  while (true) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t rc = inLeft ? iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft)
                                  : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out->append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    if (rc != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) continue;  // the chunk was appended; convert the rest
    complete = false;              // EILSEQ or EINVAL
    break;
  }
  iconv_close(cd);
  return complete;
}

bool IsUtf8CodePage(std::uint32_t codePage) {
  return codePage == kCodePageAnsi || codePage == kCodePageUtf8;
}

bool WideToUtf8Prefix(wstring_view in, std::string* out) {
  const std::size_t end = Utf16ValidPrefix(in);
  Utf16ToUtf8(in.substr(0, end), out);
  return end == in.size();
}

bool Utf8ToWidePrefix(std::string_view in, wstring* out) {
  const std::size_t end = Utf8ValidPrefix(in);
  Utf8ToUtf16(in.substr(0, end), out);
  return end == in.size();
}

}  // namespace

bool WideToCodePagePrefix(std::uint32_t codePage, wstring_view in, std::string* out) {
  if (!out) return false;
  out->clear();
  if (IsUtf8CodePage(codePage)) return WideToUtf8Prefix(in, out);
  if (codePage == kCodePageWestern) {
    for (const char16_t u : in) {
      const int b = WesternUnitToByte(u);
      if (b < 0) return false;
      out->push_back(static_cast<char>(b));
    }
    return true;
  }
  std::string name;
  return IconvConvert("UTF-16LE", IconvName(codePage, &name), Utf16ToLeBytes(in), out);
}

bool CodePageToWidePrefix(std::uint32_t codePage, std::string_view in, wstring* out) {
  if (!out) return false;
  out->clear();
  if (IsUtf8CodePage(codePage)) return Utf8ToWidePrefix(in, out);
  if (codePage == kCodePageWestern) {
    *out = WesternToWide(in);
    return true;
  }
  std::string name, bytes;
  const bool complete = IconvConvert(IconvName(codePage, &name), "UTF-16LE", in, &bytes);
  *out = Utf16FromLeBytes(bytes);
  return complete;
}

bool WideToCodePage(std::uint32_t codePage, wstring_view in, std::string* out) {
  if (!out) return false;
  if (WideToCodePagePrefix(codePage, in, out)) return true;
  out->clear();
  return false;
}

bool CodePageToWide(std::uint32_t codePage, std::string_view in, wstring* out) {
  if (!out) return false;
  if (CodePageToWidePrefix(codePage, in, out)) return true;
  out->clear();
  return false;
}

std::string WideToWestern(wstring_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t u = in[i];
    // A surrogate pair is one character and becomes one '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      ++i;
    }
    const int b = WesternUnitToByte(u);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

wstring WesternToWide(std::string_view in) {
  wstring out;
  out.reserve(in.size());
  for (const char c : in) out.push_back(WesternByteToUnit(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform
