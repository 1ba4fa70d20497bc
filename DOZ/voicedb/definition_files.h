// Voice database definition files: sectioned text files that describe a voice database
// for the database tools, read into CDBParams records of a CDBParamsArray.
//
//   singer definition   "[SingerDB]" lines "<byte 2>,<byte 3>,<name>": one kind-3 record
//                       per line (path "<name>.def"); "[Common]" lines "MusicalDB=<name>"
//                       (kind 4) and "PelvoDB=<name>" (kind 5), path "<name>.def".
//   database ".def"     "[Common]" lines "SingerName=<name>", "FolderName=<name>": the
//                       name and folder name of the kind-3 record that lists the file.
//   note definition     (the kind-4 files) "[NoteAttack]" (kind 6), "[NoteTransition]" (7),
//                       "[NoteRelease]" (8), "[Vibrato]" (9): lines "<value>,<byte 2>,
//                       <byte 3>,<name>", one record each.
//
// Text rules: lines of at most 255 characters (a longer line continues as the next one);
// ';' starts a comment line; an empty line (or one starting with a carriage return) ends
// a section; a section header is a line that equals the header exactly; fields are split
// at '.', ',', ';', ' ', '=', CR and LF (so a field holds no '.', and a file named with
// its extension is cut at its first point). Numbers take their whole part; a value byte
// keeps the low 8 bits.
//
// Files named by a definition with a relative path are opened relative to the folder of
// the singer definition (the record keeps the path as written). At most 50,000 bytes of a
// file are read; a path of 250 bytes or more does not open.
//
// Statuses: 0 success; 1 a file that does not open, a kind-3 record without a path, no
// note definition, or a reader that is not for a singer definition; 3 a "[Common]" line
// without either key; 4 no array or no line.
// Thread safety: a reader belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBParamsArray;

class DefinitionFileReader {
 public:
  static constexpr std::uint8_t kSingerDefinition = 1;
  static constexpr std::size_t kPathSize = 250;       // bytes, terminator included
  static constexpr std::size_t kTextSize = 50000;     // bytes read of a file
  static constexpr std::size_t kLineLimit = 255;      // characters of a line

  // Section codes (the kinds of the records they make).
  static constexpr std::int32_t kSectionCommon = 1;
  static constexpr std::int32_t kSectionSingerDB = 3;
  static constexpr std::int32_t kSectionNoteAttack = 6;
  static constexpr std::int32_t kSectionNoteTransition = 7;
  static constexpr std::int32_t kSectionNoteRelease = 8;
  static constexpr std::int32_t kSectionVibrato = 9;

  DefinitionFileReader(const char* path, std::uint8_t fileKind);

  // Reads the singer definition (LoadFile) or another file (LoadFileFrom; a relative
  // path is taken relative to the singer definition's folder) into the text buffer. 0, or
  // 1 when the file does not open.
  std::uint32_t LoadFile();
  std::uint32_t LoadFileFrom(const char* path);
  // The text last loaded (NUL-terminated, at most kTextSize bytes).
  const char* Text() const { return text_.data(); }

  // The whole reading: singer definition, referenced ".def" files, note definitions.
  std::uint32_t ReadSingerDefinition(CDBParamsArray* array);

  // The steps of ReadSingerDefinition.
  std::uint32_t ParseSingerDefinition(const char* text, CDBParamsArray* array);
  std::uint32_t ParseDefinitionLine(CDBParamsArray* array, std::int32_t section, const char* line);
  std::uint32_t ReadReferencedDefinitions(CDBParamsArray* array);
  std::uint32_t ParseCommonNames(const char* text, CDBParamsArray* array, std::int32_t recordIndex);
  std::uint32_t ReadNoteDefinitions(CDBParamsArray* array);
  std::uint32_t ParseNoteDefinition(const char* text, CDBParamsArray* array);
  std::uint32_t ParseNoteLine(CDBParamsArray* array, std::int32_t section, const char* line);

 private:
  std::string Resolve(const char* path) const;

  std::uint8_t fileKind_;
  std::string path_;  // empty when the given path did not fit
  std::vector<char> text_;
};

// Splits a definition line into its fields (separators '.', ',', ';', ' ', '=', CR, LF;
// empty fields are skipped).
std::vector<std::string> SplitDefinitionFields(const char* line);
