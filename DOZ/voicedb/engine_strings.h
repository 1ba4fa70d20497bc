// Small string and directory services of the engine library.
//
// The engine's build of the shared wide-string and path functions (SplitAtFirst,
// ToLowerString, TrimLeft, JoinPath, ...) is the shared utilities' code; it is not repeated.
// Thread safety: every function may run on any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/wide.h"

// Filter for ScanDirectory: non-zero keeps a name.
using ScanFilter = int (*)(const char* name);
// Comparison for ScanDirectory: negative, zero or positive like strcmp.
using ScanCompare = int (*)(const char* a, const char* b);

// Lists the names a directory search finds. '\' is taken as '/'. An empty path or "."
// searches "./*"; a path ending in '/' gets "*" appended; a path of two or more
// characters ending in "/." has its "." replaced by "*"; a final component with '*' or
// '?' lists the matching entries of its directory ("." and ".." included); any other path
// names the entry itself. Names come in the platform's listing order (case-insensitive,
// then ordinal), then pass the filter, then are sorted with `compare` when given.
// Returns the number of names; 0 (and an empty list) when nothing is found.
int ScanDirectory(const char* path, std::vector<std::string>& names, ScanFilter filter = nullptr,
                  ScanCompare compare = nullptr);

// Replaces every occurrence of `find` (non-overlapping, left to right). A null argument
// gives an empty result; an empty `find` returns the text unchanged.
platform::wstring ReplaceAll(const platform::wchar* text, const platform::wchar* find,
                             const platform::wchar* replacement);

// 1 when a unit below 32 occurs, else 0 (also for null or empty text).
int HasControlCharacter(const platform::wchar* text);
