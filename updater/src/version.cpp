/*
 * Splits dotted version text into a version_record, prints it back, and orders two records.
 * split_version_ fills parts and part_count, version_text_ prints the first n parts, and
 * compare_versions compares all four slots.
 */
#include "updater/version.h"

#include <boost/lexical_cast.hpp>
#include <vector>

namespace updater {

bool split_version_(version_record& record, const std::string& text, std::string& error_text) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  record.part_count = static_cast<std::int32_t>(pieces.size());
  if (pieces.size() > 4) return true;
  try {
    // Pieces are parsed from last to first. "1.2.3" gives part_count 3 and parts 1, 2, 3, while an
    // empty piece, as in "1..2", throws and returns false with error_text set.
    for (std::size_t i = pieces.size(); i-- > 0;) {
      record.parts[i] = boost::lexical_cast<std::int32_t>(pieces[i]);
    }
  } catch (const boost::bad_lexical_cast& e) {
    error_text = e.what();
    return false;
  }
  return true;
}

bool parse_version_(version_record& record, const std::string& text) {
  std::string ignored;
  return split_version_(record, text, ignored);
}

std::string version_text_(const version_record& record, int n) {
  if (n < 1 || n > 4) return {};
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += '.';
    out += std::to_string(record.parts[i]);
  }
  return out;
}

int compare_versions(const version_record& a, const version_record& b) {
  // part_count is not consulted; {1,2,0,0} against {1,3,0,0} gives -1 at the second slot.
  for (int i = 0; i < 4; ++i) {
    if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace updater
