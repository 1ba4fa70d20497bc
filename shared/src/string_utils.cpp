/*
 * Provides UTF-16 code-unit helpers: trimming ASCII blanks, case mapping per unit, replacing
 * units, converting to and from UTF-8, and joining paths with forward slashes. Internal helpers
 * work on string views, so trimming and replacing copy the text only once, into the returned
 * string.
 */
#include "shared/string_utils.h"

#include "platform/utf.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;
using platform::wstring_view;

namespace {

// Only space, tab, LF and CR count as blank; other whitespace, such as U+3000, is kept.
constexpr bool IsBlank(wchar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
constexpr bool IsSeparator(wchar c) { return c == u'\\' || c == u'/'; }

wstring_view TrimLeftView(wstring_view s) {
  std::size_t begin = 0;
  while (begin < s.size() && IsBlank(s[begin])) ++begin;
  return s.substr(begin);
}

wstring_view TrimRightView(wstring_view s) {
  std::size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return s.substr(0, end);
}

// Passing 0 as the replacement deletes each from unit instead of inserting a NUL; for example,
// "a/b" with from '/' and to 0 gives "ab".
wstring ReplaceUnits(wstring_view s, wchar from, wchar to) {
  wstring out;
  out.reserve(s.size());
  for (wchar c : s) {
    if (c != from) {
      out.push_back(c);
    } else if (to != 0) {
      out.push_back(to);
    }
  }
  return out;
}

}  // namespace

std::pair<wstring, wstring> SplitAtFirst(const wchar* text, wchar separator) {
  const wstring_view s = platform::View(text);
  const std::size_t at = s.find(separator);
  if (at == wstring_view::npos) return {wstring(s), wstring()};
  return {wstring(s.substr(0, at)), wstring(s.substr(at + 1))};
}

wstring ToLowerString(const wchar* text) {
  wstring out(platform::View(text));
  for (wchar& c : out) c = platform::ToLowerUnit(c);
  return out;
}

wstring ToUpperString(const wchar* text) {
  wstring out(platform::View(text));
  for (wchar& c : out) c = platform::ToUpperUnit(c);
  return out;
}

wstring ReplaceChar(const wchar* text, wchar from, wchar to) {
  return ReplaceUnits(platform::View(text), from, to);
}

wstring TrimLeft(const wchar* text) { return wstring(TrimLeftView(platform::View(text))); }

wstring TrimRight(const wchar* text) { return wstring(TrimRightView(platform::View(text))); }

std::string WideToAnsi(const wchar* text) {
  std::string out;
  // A failed conversion returns an empty string rather than partial output; AnsiToWide below does
  // the same.
  if (!platform::Utf16ToUtf8(platform::View(text), &out)) out.clear();
  return out;
}

wstring AnsiToWide(const char* text) {
  wstring out;
  if (text == nullptr) return out;
  if (!platform::Utf8ToUtf16(std::string_view(text), &out)) out.clear();
  return out;
}

wstring StripTrailingSeparator(const wchar* path) {
  wstring_view s = platform::View(path);
  // Removes a single trailing slash or backslash only, so "a//" becomes "a/".
  if (!s.empty() && IsSeparator(s.back())) s.remove_suffix(1);
  return wstring(s);
}

// Trims blanks from both parts, drops one trailing separator from base, turns every backslash into
// '/', then joins the parts with one '/' unless relative already starts with one. For example,
// base "a\" with relative "b\c" gives "a/b/c", and base "a" with relative "/b" gives "a/b".
wstring JoinPath(const wchar* base, const wchar* relative) {
  wstring_view b = TrimRightView(TrimLeftView(platform::View(base)));
  if (!b.empty() && IsSeparator(b.back())) b.remove_suffix(1);
  const wstring head = ReplaceUnits(b, u'\\', u'/');
  const wstring tail = ReplaceUnits(TrimRightView(TrimLeftView(platform::View(relative))),
                                    u'\\', u'/');
  // When one side is empty after trimming, the other side is returned unchanged, so no lone '/' is
  // added.
  if (head.empty()) return tail;
  if (tail.empty()) return head;
  return tail.front() == u'/' ? head + tail : head + u'/' + tail;
}

std::int32_t ContainsControlCharacter(const wchar* text) {
  for (wchar c : platform::View(text)) {
    // Only units below 0x20 count, so tab and newline are reported while 0x7F and higher units
    // pass.
    if (c < 0x20) return 1;
  }
  return 0;
}

}  // namespace Osmira4
