// The description of a library the builder makes, passed through the database tools' text
// formats: a singer definition naming the library's database and note definitions, the
// database definition with the singer and folder names, a note definition with the
// vibrato entry, and a parameter text with the analysis settings. The builder writes the
// texts, loads them with the definition-file reader and the parameter-text parser, and
// builds from what they give back, so every build exercises both readers.
//
// The texts are written to a private temporary folder that is removed afterwards: the
// library's own files stay exactly what the engine reads.
#pragma once

#include <string>
#include <vector>

class CDBDataPhUPart;

namespace voicelib {

struct VibratoEntry {
  int id = 0;
  int depthCents = 0;
  int rateTenthsHz = 0;
  std::string name;
};

struct LibraryDescription {
  std::string singerName;
  std::string folderName;
  int sampleRate = 0;  // Hz
  int frameSize = 0;   // samples per analysis frame
  std::vector<VibratoEntry> vibratos;
};

// Writes and reads back the description of a library named `singerName` in `folder`
// (names of letters, digits and '_'). Throws std::runtime_error when a text cannot be
// written or read back.
LibraryDescription DescribeLibrary(const std::string& singerName, const std::string& folder);

// Marks the steady ranges of an articulation part (already in its singer's tree) with the
// segmentation routine on its "EpR" track, and gives its "RES" track the same ranges.
void SegmentArticulationPart(CDBDataPhUPart& part);

}  // namespace voicelib
