// Path functions of the engine's database code: extensions, directory tests, sorted
// directory listings in natural number order, absolute paths, variable expansion and
// wildcard matching. Paths are narrow (UTF-8) strings; '/' and '\' both separate.
// Thread safety: every function may run on any thread (MakeAbsolutePath and
// ExpandPathVariables read the environment).
#pragma once

#include <string>
#include <vector>

bool IsPathSeparator(char c);

// The last '.' after the last separator, or the path's terminating NUL when there is none
// (the path itself when it is empty). Null for a null path.
const char* FindPathExtension(const char* path);
char* FindPathExtension(char* path);
// Overwrites the path from its extension with `extension`, or cuts the extension off when
// `extension` is null. Returns `path`.
std::string& ReplacePathExtension(std::string& path, const char* extension);

// 1 when the path names an existing directory.
int IsDirectoryPath(const char* path);

// Every entry of a directory (the path names the directory and ends with a separator, or
// is the directory itself), "." and ".." included, sorted with CompareNaturalOrder.
// Returns the count.
int ListDirectoryEntries(const char* directory, std::vector<std::string>& names);

// Natural order: digit runs compare by numeric value (leading zeros skipped), other
// characters after ASCII lower-casing. -1, 0 or 1.
int CompareNaturalOrder(const char* a, const char* b);

// Makes a relative path absolute against $PWD (at most 256 characters) or the current
// directory: leading "./" parts are skipped, each leading "../" drops one component of the
// base. Returns 1 when it joined, 0 when the path was already absolute (copied unchanged)
// or the base cannot be found (nothing written).
int MakeAbsolutePath(std::string& out, const char* path);

// Replaces components "$NAME" by the environment variable NAME (when set) and "~" by
// $HOME; an absolute replacement restarts the result; '\' separators become '/'.
// Returns the number of replacements and converted separators.
int ExpandPathVariables(std::string& out, const char* path);

// 1 when the whole text matches the pattern: '*' any run, '?' one character, "[...]" a
// set with ranges ("a-z") and negation ('!' or '^' first), '\' makes the next pattern
// character literal, "{a,b|c}" alternatives; letters match without regard to case.
int WildcardMatch(const char* text, const char* pattern);

// Removes a directory with everything below it. Returns true when it is gone.
bool RemoveDirectoryTree(const char* path);
