// Dotted version texts ("3.0.2.0038") and their comparison.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

// A parsed version: how many pieces the text had, and four parts. Comparisons ignore the
// count and compare all four parts, so parts a short text leaves out count as 0.
struct version_record {
  std::int32_t part_count = 4;
  std::int32_t parts[4] = {0, 0, 0, 0};
};

// Splits the text at every '.' (empty pieces count; an empty text is one empty piece) and
// stores the piece count. With one to four pieces, converts them last piece first: a piece
// converts when it is an optional sign and decimal digits that fit a signed 32-bit integer
// ("0038" gives 38). The first piece that does not convert stops the work: error_text
// becomes "bad lexical cast: source type value could not be interpreted as target", the
// result is false, and the higher parts converted before it keep their new values. With
// five or more pieces nothing is converted and the result is true.
bool split_version_(version_record& record, const std::string& text, std::string& error_text);
// split_version_ with the error text thrown away.
bool parse_version_(version_record& record, const std::string& text);
// The first n parts (1..4) joined by '.', without leading zeros; empty for any other n.
std::string version_text_(const version_record& record, int n);

// Compares the four parts in order as signed integers: <0, 0 or >0.
int compare_versions(const version_record& a, const version_record& b);
// True when candidate's parts are greater than installed's (the first unequal part decides).
inline bool is_newer(const version_record& candidate, const version_record& installed) {
  return compare_versions(candidate, installed) > 0;
}

}  // namespace updater
