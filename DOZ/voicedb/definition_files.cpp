/*
 * Reads a singer's definition text, and the files it names, into CDBParams records.
 * ReadSingerDefinition loads the singer file and turns its "[SingerDB]" and "[Common]" lines into
 * records. It then opens the file of each kind-3 record to set that record's names and append a
 * singer entry, and last parses each kind-4 file's note sections into more records. All loads
 * share one text buffer, so every step copies the text into a string before parsing it. Line
 * walking, header matching, number parsing and field splitting are the helpers in the anonymous
 * namespace.
 */
#include "voicedb/definition_files.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "voicedb/db_params.h"

namespace {

bool IsFieldSeparator(char c) {
  return c == '.' || c == ',' || c == ';' || c == ' ' || c == '=' || c == '\r' || c == '\n';
}

// The whole part of a field's leading number (sign, digits), saturated to 32 bits; 0 when
// the field starts with no number.
std::int64_t WholeNumber(const std::string& field) {
  // Leading spaces and tabs are skipped before the optional sign.
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  // Only one sign is read, right after the blanks; '+' leaves the value positive.
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  std::int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    // Accumulation stops once the value reaches 2^31, so a long digit run cannot overflow; the
    // remaining digits are still consumed.
    if (value < 0x80000000LL) value = value * 10 + (field[i] - '0');
  }
  // Saturation: "99999999999" gives 2147483647 and "-99999999999" gives magnitude 0x80000000,
  // negated to -2147483648.
  if (value > 0x7FFFFFFFLL) value = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  return negative ? -value : value;
}

std::uint8_t ValueByte(const std::vector<std::string>& fields, std::size_t i) {
  // A missing field gives 0; otherwise the low byte is kept, so "300" gives 44 and "-1" gives 255.
  return i < fields.size() ? static_cast<std::uint8_t>(WholeNumber(fields[i]) & 0xFF) : 0;
}

// Lines of a text as a C runtime line reader gives them: at most kLineLimit characters,
// the line feed included when it fits.
class LineCursor {
 public:
  explicit LineCursor(const char* text) : p_(text) {}
  bool Next(std::string& line) {
    // A null text, or one already at its terminator, ends the walk; a returned line always holds
    // at least one character.
    if (p_ == nullptr || *p_ == '\0') return false;
    line.clear();
    // A line of exactly 255 characters followed by LF comes back as two lines, the second being
    // the LF alone, which then ends a section.
    while (*p_ != '\0' && line.size() < DefinitionFileReader::kLineLimit) {
      const char c = *p_++;
      line += c;
      if (c == '\n') break;
    }
    return true;
  }

 private:
  const char* p_;
};

bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }
// Since LineCursor never returns an empty line, in practice only a line starting with CR or LF
// ends a section.
bool EndsSection(const std::string& line) { return line.empty() || line[0] == '\n' || line[0] == '\r'; }

// The line without its line break, compared with a header.
bool IsHeader(const std::string& line, const char* header) {
  // Trailing CR and LF are ignored, so "[Common]\r\n" matches "[Common]", but a trailing space or
  // text after the header does not.
  std::size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.compare(0, n, header) == 0 && std::strlen(header) == n;
}

bool ReadWholeFile(const std::string& path, std::vector<char>& text) {
  // The buffer is zeroed before every load, also one that then fails, so a failed load leaves an
  // empty text behind.
  std::fill(text.begin(), text.end(), '\0');
  if (path.empty() || path.size() >= DefinitionFileReader::kPathSize) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // text_ is built with kTextSize + 1 bytes, so text[n] has room for the terminator even after a
  // full read.
  const std::size_t n = std::fread(text.data(), 1, DefinitionFileReader::kTextSize, f);
  std::fclose(f);
  text[n] = '\0';
  return true;
}

struct SectionHeader {
  const char* text;
  std::int32_t section;
};

// Walks the lines of a definition text: comments are skipped, a header line opens its
// section, a line that ends a section closes it, and every other line inside a section goes
// to onLine(section, line).
template <class OnLine>
void ForEachSectionLine(const char* text, std::initializer_list<SectionHeader> headers,
                        OnLine&& onLine) {
  LineCursor lines(text);
  std::string line;
  // Section 0 is outside any section: only headers are looked for there, and every other line is
  // dropped.
  std::int32_t section = 0;
  while (lines.Next(line)) {
    if (IsComment(line)) continue;
    if (section == 0) {
      for (const SectionHeader& header : headers) {
        if (IsHeader(line, header.text)) {
          section = header.section;
          break;
        }
      }
      continue;
    }
    // Inside a section a header line is not recognised; it goes to onLine as data. Only a line
    // that ends the section returns to state 0.
    if (EndsSection(line)) {
      section = 0;
      continue;
    }
    onLine(section, line);
  }
}

}  // namespace

// Runs of separators count as one, so "a,,b" gives two fields. A line made only of separators
// gives no fields.
std::vector<std::string> SplitDefinitionFields(const char* line) {
  std::vector<std::string> fields;
  if (line == nullptr) return fields;
  const char* p = line;
  while (*p != '\0') {
    while (*p != '\0' && IsFieldSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsFieldSeparator(*p)) ++p;
    if (p > start) fields.emplace_back(start, p);
  }
  return fields;
}

DefinitionFileReader::DefinitionFileReader(const char* path, std::uint8_t fileKind)
    : fileKind_(fileKind), text_(kTextSize + 1, '\0') {
  // A path that does not fit leaves path_ empty; LoadFile then fails, and Resolve returns the
  // paths it is given unchanged.
  if (path != nullptr && std::strlen(path) < kPathSize) path_ = path;
}

std::string DefinitionFileReader::Resolve(const char* path) const {
  if (path == nullptr) return std::string();
  // Example: path_ "db/singer.txt" and "alto.def" resolve to "db/alto.def". A path_ without any
  // slash leaves the path as given.
  if (path[0] == '/' || path_.empty()) return path;
  const std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos) return path;
  return path_.substr(0, slash + 1) + path;
}

std::uint32_t DefinitionFileReader::LoadFile() { return ReadWholeFile(path_, text_) ? 0 : 1; }

std::uint32_t DefinitionFileReader::LoadFileFrom(const char* path) {
  if (path == nullptr) return 1;
  return ReadWholeFile(Resolve(path), text_) ? 0 : 1;
}

std::uint32_t DefinitionFileReader::ReadSingerDefinition(CDBParamsArray* array) {
  if (fileKind_ != kSingerDefinition || array == nullptr) return 1;
  if (LoadFile() != 0) return 1;
  // The text buffer is reused by the later steps: parse from a copy.
  const std::string text(text_.data());
  // Each step returns 1 on failure and the later steps are skipped; records already added stay in
  // the array.
  if (ParseSingerDefinition(text.c_str(), array) != 0) return 1;
  if (ReadReferencedDefinitions(array) != 0) return 1;
  return ReadNoteDefinitions(array) != 0 ? 1 : 0;
}

std::uint32_t DefinitionFileReader::ParseSingerDefinition(const char* text, CDBParamsArray* array) {
  ForEachSectionLine(text, {{"[SingerDB]", kSectionSingerDB}, {"[Common]", kSectionCommon}},
                     [&](std::int32_t section, const std::string& line) {
                       ParseDefinitionLine(array, section, line.c_str());
                     });
  // The status of each line is dropped, so a line that fails does not stop the parse.
  return 0;
}

std::uint32_t DefinitionFileReader::ParseDefinitionLine(CDBParamsArray* array, std::int32_t section,
                                                        const char* line) {
  if (array == nullptr || line == nullptr) return 4;
  const std::vector<std::string> fields = SplitDefinitionFields(line);
  if (section == kSectionSingerDB) {
    if (array->AddNew() != 0) return 4;
    CDBParams* record = array->Current();
    record->SetKind(kSectionSingerDB);
    // Example: "1,2,alto" gives key1 1, key2 2 and path "alto.def".
    record->key1 = ValueByte(fields, 0);
    record->key2 = ValueByte(fields, 1);
    if (fields.size() > 2) record->SetPath((fields[2] + ".def").c_str());
    return 0;
  }
  if (section == kSectionCommon) {
    std::uint32_t kind = 0;
    std::string path;
    // Every pair on the line is scanned, and the last recognised key wins: "MusicalDB=m PelvoDB=p"
    // gives kind 5 with path "p.def". A key in the last field has no value and is ignored.
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      if (fields[i] == "MusicalDB") {
        kind = 4;
        path = fields[i + 1] + ".def";
      } else if (fields[i] == "PelvoDB") {
        kind = 5;
        path = fields[i + 1] + ".def";
      }
    }
    if (kind == 0) return 3;
    if (array->AddNew() != 0) return 4;
    array->Current()->SetKind(kind);
    array->Current()->SetPath(path.c_str());
    return 0;
  }
  return 0;
}

std::uint32_t DefinitionFileReader::ReadReferencedDefinitions(CDBParamsArray* array) {
  if (array == nullptr) return 1;
  for (std::int32_t i = 0; i < array->GetCount(); ++i) {
    CDBParams* record = array->At(i);
    if (record->GetKind() != static_cast<std::uint32_t>(kSectionSingerDB)) continue;
    // The first kind-3 record with no path or with a file that does not open ends the pass with 1.
    // Records handled earlier keep their names.
    if (record->Path() == nullptr) return 1;
    if (LoadFileFrom(record->Path()) != 0) return 1;
    const std::string text(text_.data());
    ParseCommonNames(text.c_str(), array, i);
    array->AppendSingerEntry(i);
  }
  return 0;
}

std::uint32_t DefinitionFileReader::ParseCommonNames(const char* text, CDBParamsArray* array,
                                                     std::int32_t recordIndex) {
  if (array == nullptr || text == nullptr) return 0;
  LineCursor lines(text);
  std::string line;
  bool inCommon = false;
  std::string singerName, folderName;
  while (lines.Next(line)) {
    if (IsComment(line)) continue;
    // Lines before the first "[Common]" header are skipped, and the walk stops at the line that
    // ends that section, so a later "[Common]" is never read.
    if (!inCommon) {
      inCommon = IsHeader(line, "[Common]");
      continue;
    }
    if (EndsSection(line)) break;
    const std::vector<std::string> fields = SplitDefinitionFields(line.c_str());
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      // The last occurrence of a key wins.
      if (fields[i] == "SingerName") singerName = fields[i + 1].substr(0, kLineLimit);
      else if (fields[i] == "FolderName") folderName = fields[i + 1].substr(0, kLineLimit);
    }
  }
  CDBParams* record = array->At(recordIndex);
  if (record == nullptr) return 0;
  // A key that is missing or empty leaves the record's current name untouched.
  if (!singerName.empty()) record->SetName(singerName.c_str());
  if (!folderName.empty()) record->SetFolderName(folderName.c_str());
  return 0;
}

std::uint32_t DefinitionFileReader::ReadNoteDefinitions(CDBParamsArray* array) {
  if (array == nullptr || array->GetCount() == 0) return 1;
  // result stays 1 when no kind-4 record has a path, the "no note definition" status. Otherwise it
  // is the status of the last note file parsed, which ParseNoteDefinition always returns as 0.
  std::uint32_t result = 1;
  // Note definitions add records: only the records present at the start are visited.
  const std::int32_t count = array->GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    CDBParams* record = array->At(i);
    if (record->GetKind() != 4 || record->Path() == nullptr) continue;
    // A note file that does not open stops the pass with 1, after the records of earlier note
    // files were added.
    if (LoadFileFrom(record->Path()) != 0) return 1;
    const std::string text(text_.data());
    result = ParseNoteDefinition(text.c_str(), array);
  }
  return result;
}

std::uint32_t DefinitionFileReader::ParseNoteDefinition(const char* text, CDBParamsArray* array) {
  ForEachSectionLine(text,
                     {{"[NoteAttack]", kSectionNoteAttack},
                      {"[NoteTransition]", kSectionNoteTransition},
                      {"[NoteRelease]", kSectionNoteRelease},
                      {"[Vibrato]", kSectionVibrato}},
                     [&](std::int32_t section, const std::string& line) {
                       ParseNoteLine(array, section, line.c_str());
                     });
  return 0;
}

std::uint32_t DefinitionFileReader::ParseNoteLine(CDBParamsArray* array, std::int32_t section,
                                                  const char* line) {
  if (array == nullptr || line == nullptr) return 4;
  const std::vector<std::string> fields = SplitDefinitionFields(line);
  if (array->AddNew() != 0) return 4;
  CDBParams* record = array->Current();
  // The section code becomes the record's kind, so "[Vibrato]" lines make kind-9 records.
  record->SetKind(static_cast<std::uint32_t>(section));
  // Fields are positional: "3,60,72,soft" gives value 3, key1 60, key2 72 and name "soft". A
  // number with a point splits into two fields and shifts every field after it.
  record->value = ValueByte(fields, 0);
  record->key1 = ValueByte(fields, 1);
  record->key2 = ValueByte(fields, 2);
  if (fields.size() > 3) record->SetName(fields[3].c_str());
  return 0;
}
