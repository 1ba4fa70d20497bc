/*
 * Reads and writes the tab-indented phonetic text formats and builds a dictionary from a group
 * file. The readers walk a CTextReader line by line. The block readers note the position before
 * each line and seek back to it when a line's indentation ends their block, so the caller reads
 * that line next. ParseTemplateBlock parses one template, and ReadTemplateSection collects the
 * templates into a name-keyed map. BuildFromPhoneticGroupText turns the parsed groups first into
 * phoneme records and then into unit-group classes.
 */
#include "voicedb/phonetic_text_files.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "voicedb/phonetic_unit_group.h"
#include "voicedb/text_line.h"
#include "voicedb/text_reader.h"

namespace {

// Only leading tabs count; spaces do not indent.
int Indentation(const std::string& line) {
  int tabs = 0;
  while (static_cast<std::size_t>(tabs) < line.size() && line[static_cast<std::size_t>(tabs)] == '\t') ++tabs;
  return tabs;
}

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// std::to_chars ignores the process locale, so 500 is written as "500.000000". The 400-byte buffer
// holds large magnitudes in fixed notation, and zeros are written if conversion fails.
void AppendFixed(std::string& out, double value) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
  else out += "0.000000";
}

// Reads level-1 template blocks until one fails; operator[] makes a later block with the same name
// replace an earlier one. A template without pairs ends the section.
void ReadTemplateSection(CTextReader& reader, ResonanceTemplateMap& templates) {
  ResonanceTemplate t;
  for (;;) {
    t.name.clear();
    t.pairs.clear();
    if (!ParseTemplateBlock(reader, 1, t)) break;
    templates[t.name] = t.pairs;
  }
}

}  // namespace

// The whole text is built before the file is opened, so nothing is written when fopen fails; the
// map's order writes the templates sorted by name.
bool WriteEpRResonanceTemplates(const char* path, const ResonanceTemplateMap& templates) {
  std::string text = "epr_resonances_templates:\n";
  for (const auto& [name, pairs] : templates) {
    text += "\ttemplate(phoneme=\"";
    text += name;
    text += "\"):\n";
    for (const auto& pair : pairs) {
      text += "\t\t";
      AppendFixed(text, pair.first);
      text += ", ";
      AppendFixed(text, pair.second);
      text += '\n';
    }
  }
  text += '\n';
  std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (file == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return true;
}

// Returns true only when at least one pair was read.
bool ParseTemplateBlock(CTextReader& reader, int level, ResonanceTemplate& out) {
  std::string line;
  std::size_t mark = reader.Tell();
  if (!ReadTextLine(reader, line)) return !out.pairs.empty();
  // A shallower line belongs to the caller, so the reader seeks back for it to be read again.
  if (Indentation(line) < level) {
    reader.Seek(mark);
    return !out.pairs.empty();
  }
  // "template" must start right after the tabs; "\ttemplate(phoneme="a"):" passes at level 1.
  if (line.compare(static_cast<std::size_t>(level), 8, "template") != 0) return false;
  if (!ReadQuotedAttribute(line, "phoneme", out.name)) return false;
  for (;;) {
    mark = reader.Tell();
    if (!ReadTextLine(reader, line)) return !out.pairs.empty();
    int indentation = Indentation(line);
    // Pair lines sit one tab deeper, and the first shallower line ends the block.
    if (indentation < level + 1) {
      reader.Seek(mark);
      return !out.pairs.empty();
    }
    double first = 0.0, second = 0.0;
    // The first number is parsed just after the tabs and the second from where the first ended;
    // either failure fails the block.
    std::size_t next = ParseNumberAt(line, static_cast<std::size_t>(indentation), first);
    if (next == kNoTextPosition) return false;
    if (ParseNumberAt(line, next, second) == kNoTextPosition) return false;
    out.pairs.emplace_back(first, second);
  }
}

int ReadEpRResonanceTemplates(const char* path, ResonanceTemplateMap& templates) {
  CTextReader reader;
  if (!reader.Open(path)) return 0;
  std::string line;
  while (ReadTextLine(reader, line)) {
    // 24 is the length of "epr_resonances_templates"; only the prefix is matched.
    if (line.size() >= 24 && StartsWith(line, "epr_resonances_templates")) ReadTemplateSection(reader, templates);
  }
  // Returns 1 whenever the file opened, even if no section was found.
  return 1;
}

void ReadIndentedLines(CTextReader& reader, int level, std::vector<std::string>& out) {
  std::string line;
  for (;;) {
    std::size_t mark = reader.Tell();
    if (!ReadTextLine(reader, line)) return;
    // The match is exact, so a deeper line stops the read just as a shallower one does.
    if (Indentation(line) != level) {
      reader.Seek(mark);
      return;
    }
    out.push_back(line.substr(static_cast<std::size_t>(level)));
  }
}

bool ReadPhoneticGroupFile(const char* path, std::vector<PhoneticGroup>& groups, ResonanceTemplateMap& templates) {
  CTextReader reader;
  if (!reader.Open(path)) return false;
  std::string line;
  while (ReadTextLine(reader, line)) {
    if (StartsWith(line, "phonetic_group")) {
      PhoneticGroup group;
      bool hasName = false, hasVoiced = false;
      std::size_t start = 0;
      // The header is split at commas, and each field is searched for "name" with a quoted value
      // and for "voiced" followed by "true" or "false". For phonetic_group(name="Vowels",
      // voiced=true): the fields are phonetic_group(name="Vowels" and voiced=true):.
      while (start <= line.size()) {
        std::size_t comma = line.find(',', start);
        std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t key = field.find("name");
        std::size_t open = field.find('"');
        std::size_t close = open == std::string::npos ? std::string::npos : field.find('"', open + 1);
        if (key != std::string::npos && close != std::string::npos) {
          group.name = field.substr(open + 1, close - open - 1);
          hasName = true;
        }
        std::size_t voiced = field.find("voiced");
        if (voiced != std::string::npos) {
          if (field.find("true", voiced + 6) != std::string::npos) {
            group.voiced = 1;
            hasVoiced = true;
          } else if (field.find("false", voiced + 6) != std::string::npos) {
            group.voiced = 0;
            hasVoiced = true;
          }
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // A header missing either attribute is skipped without reading its members; those lines
      // start with a tab, so they match no prefix in the main loop.
      if (hasName && hasVoiced) {
        ReadIndentedLines(reader, 1, group.members);
        groups.push_back(std::move(group));
      }
    } else if (line.size() >= 32 && StartsWith(line, "default_epr_resonances_templates")) {
      ReadTemplateSection(reader, templates);
    }
  }
  return true;
}

std::int32_t CPhoneticDictionary::BuildFromPhoneticGroupText(const char* path) {
  std::vector<PhoneticGroup> groups;
  // The read result is not checked, and parsed templates merge directly into templates_.
  ReadPhoneticGroupFile(path, groups, templates_);
  Clear();
  for (const PhoneticGroup& group : groups) {
    for (const std::string& member : group.members) {
      // Phonemes are added before classes because AddMember resolves names against the records.
      // Names compare on their first 17 characters, the length AddPhoneme keeps, so a phoneme
      // listed in two groups takes the first group's voicing.
      if (FindPhonemeExact(std::string(member, 0, 17).c_str()) < 0) AddPhoneme(member.c_str(), group.voiced);
    }
  }
  // Classes are built only when no unit group exists yet, and bit 2 is set only then.
  if (!unitGroup_) {
    unitGroup_ = std::make_unique<CPhoneticUnitGroup>(this);
    flags_ |= kHasUnitGroup;
    for (const PhoneticGroup& group : groups) {
      unitGroup_->AddGroup(group.name.c_str());
      // AddGroup appends, so the new class is the last one.
      std::int32_t classIndex = unitGroup_->GetClassCount() - 1;
      for (const std::string& member : group.members) unitGroup_->AddMember(classIndex, member.c_str());
    }
  }
  return 0;
}
