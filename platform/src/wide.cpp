// Wide (UTF-16) text functions with the behaviour of the C runtime functions they replace,
// independent of the process locale.
#include "platform/wide.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace platform {
namespace {

template <typename Char>
bool IsBlank(Char c) {
  // These are the six characters isspace accepts in the "C" locale, checked directly so the
  // process locale has no effect.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
bool IsDigit(Char c) {
  // Only ASCII 0-9 count, whatever the character type.
  return c >= '0' && c <= '9';
}

// Decimal integer with leading blanks and an optional sign, saturating at 32 bits.
template <typename Char>
std::int32_t ParseInt32(const Char* p) {
  // A null pointer parses as 0.
  if (!p) return 0;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  // Accumulate the magnitude in 64 bits and stop growing once past the 32-bit range.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    // Once the magnitude passes kLimit it stops growing, so it never exceeds kLimit * 10 + 9 and
    // cannot overflow 64 bits, while the remaining digits are still consumed.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) {
    // "-2147483648" reaches exactly kLimit and gives the minimum; "-99999999999" saturates to it
    // too.
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                               : static_cast<std::int32_t>(-magnitude);
  }
  // "2147483648" or anything larger saturates to the maximum 2147483647.
  return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(magnitude);
}

// The longest prefix that forms a decimal number ([sign] digits [. digits] [e [sign] digits]),
// converted with from_chars (which never consults the locale).
template <typename Char>
double ParseDouble(const Char* p) {
  if (!p) return 0.0;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  std::string text;
  std::size_t mantissaDigits = 0;
  // Decimal exponent of the first significant digit, used to tell overflow from underflow.
  long long leadExponent = 0;
  bool seenSignificant = false;
  long long integerDigitsAfterLead = 0;
  for (; IsDigit(*p); ++p) {
    text.push_back(static_cast<char>(*p));
    ++mantissaDigits;
    // Leading zeros do not count as significant: "007" gives integerDigitsAfterLead 1.
    if (seenSignificant || *p != '0') {
      seenSignificant = true;
      ++integerDigitsAfterLead;
    }
  }
  // For "123.4" leadExponent is 3; a value below one is set later from the zeros after the point.
  leadExponent = integerDigitsAfterLead;
  if (*p == '.') {
    const Char* q = p + 1;
    std::string fraction;
    long long zerosBeforeLead = 0;
    for (; IsDigit(*q); ++q) {
      fraction.push_back(static_cast<char>(*q));
      if (!seenSignificant) {
        if (*q == '0') {
          ++zerosBeforeLead;
        } else {
          seenSignificant = true;
          // For "0.005" two zeros come before the first nonzero digit, so leadExponent is -2.
          leadExponent = -zerosBeforeLead;
        }
      }
    }
    // A lone "." with no digits on either side is not consumed, so nothing is parsed and the next
    // check returns 0.
    if (mantissaDigits + fraction.size() > 0) {
      text.push_back('.');
      text += fraction;
      mantissaDigits += fraction.size();
      p = q;
    }
  }
  // No digits at all means no conversion, giving 0.0.
  if (mantissaDigits == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const Char* q = p + 1;
    std::string exponent = "e";
    // The exponent, sign included, is only appended when digits follow, so "1e" and "1e+" parse as
    // 1.
    if (*q == '+' || *q == '-') exponent.push_back(static_cast<char>(*q++));
    if (IsDigit(*q)) {
      long long expValue = 0;
      for (; IsDigit(*q); ++q) {
        exponent.push_back(static_cast<char>(*q));
        // The exponent value stops growing near 10^6, which cannot overflow yet stays far beyond
        // the double range, so the overflow-or-underflow choice below still comes out right.
        if (expValue < 100000) expValue = expValue * 10 + (*q - '0');
      }
      text += exponent;
      leadExponent += (exponent.size() > 1 && exponent[1] == '-') ? -expValue : expValue;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // "1e400" gives leadExponent 1 + 400 > 0 and becomes HUGE_VAL; "1e-400" gives 1 - 400 < 0 and
    // becomes 0.
    value = (seenSignificant && leadExponent > 0) ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    // Any other conversion error yields 0.
    value = 0.0;
  }
  // The sign is applied last, so "-1e400" yields -HUGE_VAL.
  return negative ? -value : value;
}

template <typename Char>
int CompareFolded(const Char* a, std::size_t aLen, const Char* b, std::size_t bLen) {
  // Units are compared after ToLowerUnit; when the common prefix is equal, the shorter text sorts
  // first.
  const std::size_t n = aLen < bLen ? aLen : bLen;
  for (std::size_t i = 0; i < n; ++i) {
    // Going through the unsigned type first keeps char bytes of 0x80 and above from turning
    // negative before widening.
    const unsigned ca = ToLowerUnit(static_cast<wchar>(static_cast<std::make_unsigned_t<Char>>(a[i])));
    const unsigned cb = ToLowerUnit(static_cast<wchar>(static_cast<std::make_unsigned_t<Char>>(b[i])));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (aLen == bLen) return 0;
  return aLen < bLen ? -1 : 1;
}

}  // namespace

std::size_t WcsLen(const wchar* text) noexcept {
  if (!text) return 0;
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::size_t WcsNLen(const wchar* text, std::size_t maxUnits) noexcept {
  if (!text) return 0;
  std::size_t n = 0;
  while (n < maxUnits && text[n]) ++n;
  return n;
}

int WcsCmp(const wchar* a, const wchar* b) noexcept {
  const wstring_view va = View(a), vb = View(b);
  const int c = va.compare(vb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int WcsICmp(const wchar* a, const wchar* b) noexcept { return WcsICmp(View(a), View(b)); }

int WcsICmp(wstring_view a, wstring_view b) noexcept {
  return CompareFolded(a.data(), a.size(), b.data(), b.size());
}

int WcsNICmp(const wchar* a, const wchar* b, std::size_t n) noexcept {
  // A null pointer counts as an empty string, and at most n units of each side are compared.
  return CompareFolded(a ? a : u"", WcsNLen(a, n), b ? b : u"", WcsNLen(b, n));
}

int StrICmp(std::string_view a, std::string_view b) noexcept {
  return CompareFolded(a.data(), a.size(), b.data(), b.size());
}

std::size_t WcsCopy(wchar* dest, std::size_t capacity, const wchar* src) noexcept {
  // With zero capacity nothing is written, not even a terminator.
  if (!dest || capacity == 0) return 0;
  std::size_t n = 0;
  if (src) {
    // n + 1 < capacity keeps room for the terminator; capacity 4 with "hello" writes "hel" and
    // returns 3.
    while (n + 1 < capacity && src[n]) {
      dest[n] = src[n];
      ++n;
    }
  }
  dest[n] = 0;
  return n;
}

std::int32_t Wtoi(const wchar* text) noexcept { return ParseInt32(text); }
std::int32_t Atoi(const char* text) noexcept { return ParseInt32(text); }

double Wtof(const wchar* text) noexcept {
  // The string built in ParseDouble can throw on allocation, so exceptions are caught here to
  // honour noexcept.
  try {
    return ParseDouble(text);
  } catch (...) {
    return 0.0;
  }
}

double Atof(const char* text) noexcept {
  try {
    return ParseDouble(text);
  } catch (...) {
    return 0.0;
  }
}

wstring ToWide(std::int64_t value) {
  // 32 characters hold any 64-bit decimal, which needs at most 20 including the sign.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes only ASCII, so each character widens to one unit.
  return wstring(buffer, result.ptr);
}

std::string FormatDouble(double value, int precision) {
  // A negative precision falls back to 6, as printf does.
  if (precision < 0) precision = 6;
  // NaN and infinity get fixed spellings before to_chars, which would spell them its own way.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Enough room for the largest double in fixed notation plus the requested digits.
  std::string buffer(static_cast<std::size_t>(precision) + 330, '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  return buffer;
}

bool SplitPath(const wchar* path, wstring* drive, wstring* dir, wstring* name, wstring* ext) {
  // All outputs are emptied first, so every false return leaves them empty.
  for (wstring* part : {drive, dir, name, ext}) {
    if (part) part->clear();
  }
  if (!path) return false;
  const wstring_view text = View(path);
  // The directory runs up to and including the last separator.
  std::size_t nameStart = 0;
  // Scans from the end for either '/' or '\\'; for "a/b\\c.txt" the name starts after the
  // backslash.
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == u'/' || text[i - 1] == u'\\') {
      nameStart = i;
      break;
    }
  }
  const wstring_view dirPart = text.substr(0, nameStart);
  const wstring_view fileName = text.substr(nameStart);
  // The extension starts at the last '.' of the file name.
  const std::size_t dot = fileName.rfind(u'.');
  const wstring_view namePart = dot == wstring_view::npos ? fileName : fileName.substr(0, dot);
  const wstring_view extPart = dot == wstring_view::npos ? wstring_view() : fileName.substr(dot);
  // A part whose length reaches its limit fails the whole split, and no outputs are assigned.
  if (dirPart.size() >= kMaxDirUnits || namePart.size() >= kMaxPartUnits ||
      extPart.size() >= kMaxPartUnits) {
    return false;
  }
  if (dir) dir->assign(dirPart);
  if (name) name->assign(namePart);
  if (ext) ext->assign(extPart);
  return true;
}

}  // namespace platform
