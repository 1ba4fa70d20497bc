// Definition text files: the scrambled key=value files that voice libraries (".uvd") and
// the expression library (".ved") carry, and the plain text files of vibrato presets.
//
// Stored form: every byte above 32 is XORed with kDefinitionScrambleMask; bytes 0 to 32
// (control characters, line ends, the blank) are stored as they are. After unscrambling
// the bytes are text in the ANSI code page (UTF-8 on this platform).
// Lines end at LF; reading stops at the first line that holds no character at all.
// Key lines: key '=' value, split at the first '='; both sides are trimmed of blanks and
// lose every double quote; the key is upper-cased. The first line of a key wins; lines
// whose key or value ends up empty add nothing.
//
// Thread safety: pure functions over their arguments (file reads only), any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/wide.h"

namespace Osmira4 {

// The one scrambling mask of every definition file this system reads (and of whatever
// prepares them). Above 0x7F so that ASCII text never scrambles into a byte of 32 or less.
inline constexpr unsigned char kDefinitionScrambleMask = 0xCE;
// Bytes at or below this value are never scrambled.
inline constexpr unsigned char kDefinitionScrambleLimit = 32;
// Definition and vibrato texts are small; a larger file is refused as unreadable.
inline constexpr std::size_t kMaxDefinitionFileBytes = std::size_t{16} << 20;

using DefinitionKeyMap = std::map<platform::wstring, platform::wstring>;

struct DefinitionText {
  std::vector<platform::wstring> lines;  // in file order, up to the first empty line
  DefinitionKeyMap keys;                 // built from every line
};

// XORs every byte above kDefinitionScrambleLimit with the mask (its own inverse).
void UnscrambleDefinitionBytes(std::string* bytes);

// Splits text at LF up to (not including) the first line without any character.
std::vector<platform::wstring> SplitDefinitionLines(const platform::wstring& text);

// True when a file name taken from a definition text names a file inside the folder it is
// joined to: relative, no empty or ".." component, no drive colon ('/' and '\' both
// separate).
bool IsNameInsideFolder(const platform::wstring& name);

// Blanks (space, tab, LF, CR) trimmed on both sides.
platform::wstring TrimBlanks(const platform::wstring& text);
// Blanks trimmed, then every double quote removed.
platform::wstring TrimAndUnquote(const platform::wstring& text);
// True when the first character after leading blanks is '['.
bool StartsSection(const platform::wstring& line);
// True when the line, trimmed and upper-cased, is exactly `header` (e.g. u"[VIBRATO]").
bool IsSectionHeader(const platform::wstring& line, const platform::wstring& header);

// Adds one key line to the map (first key wins; empty keys or values add nothing).
void AddDefinitionKeyLine(const platform::wstring& line, DefinitionKeyMap* keys);

// Reads a text file into lines: the whole file up to its first NUL byte, unscrambled when
// `scrambled`, converted from the ANSI code page (text that does not convert gives no
// line), split by SplitDefinitionLines. False when the file cannot be read.
bool ReadTextFileLines(const platform::wchar* path, bool scrambled,
                       std::vector<platform::wstring>* lines);

// Reads a scrambled definition file: its lines and the key map of all of them.
bool ReadDefinitionText(const platform::wchar* path, DefinitionText* out);

}  // namespace Osmira4
