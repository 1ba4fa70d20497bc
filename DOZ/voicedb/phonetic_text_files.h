// The indented phonetic text formats of a voice library (indentation = leading tabs;
// every line is read with ReadTextLine, so '#' starts a comment):
//
// "epr_templates.txt" (resonance templates):
//   epr_resonances_templates:
//   <tab>template(phoneme="a"):
//   <tab><tab>500.000000, -3.000000
//   (one empty line at the end)
//
// Phonetic group files: header lines "phonetic_group(name="Vowels", voiced=true):" each
// followed by member lines at one tab, and an optional section
// "default_epr_resonances_templates:" read like a template file.
// Numbers are written and read independently of the process locale; negative values
// (gains in dB) read back with their sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voicedb/phonetic_dictionary.h"

class CTextReader;

struct ResonanceTemplate {
  std::string name;
  ResonanceTemplatePairs pairs;
};

struct PhoneticGroup {
  std::string name;
  std::uint8_t voiced = 0;
  std::vector<std::string> members;
};

// Writes the template file; false when it cannot be created (nothing is written).
bool WriteEpRResonanceTemplates(const char* path, const ResonanceTemplateMap& templates);
// Adds the templates of every "epr_resonances_templates" section; 1 when the file was
// opened, else 0.
int ReadEpRResonanceTemplates(const char* path, ResonanceTemplateMap& templates);
// Reads one template block at indentation `level`; false when there is none (the reader
// is left before the first line that does not belong to it).
bool ParseTemplateBlock(CTextReader& reader, int level, ResonanceTemplate& out);
// Reads the lines at indentation exactly `level` (without their tabs).
void ReadIndentedLines(CTextReader& reader, int level, std::vector<std::string>& out);
// Reads the groups and templates of a phonetic group file; false when it cannot be opened.
bool ReadPhoneticGroupFile(const char* path, std::vector<PhoneticGroup>& groups, ResonanceTemplateMap& templates);
