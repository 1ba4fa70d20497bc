// Installations of the voice database manager (the fixtures of its tests, the synthetic
// installation of voicelib_builder): voice library folders with their registry subkeys,
// the expression library under a runtime folder, cross-synthesis groups.
// Everything is written into the current registry folder (OSMIRA_REGISTRY_DIR) and the
// folders given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbmkit/hive_table.h"

namespace dbmkit {

// A host application id of the required 38 characters.
inline constexpr char kTestApplicationId[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

// A preset of a generation-4 library (machine hive, under <key>\<id>\Presets\<key>).
struct PresetSpec {
  std::string key;
  std::string name;
  std::string secondaryId;
  std::int32_t parameter[4] = {};   // BRE BRI CLE GEN
  std::int32_t parameter2[5] = {};  // BRE BRI CLE GEN VOL
};

struct LibrarySpec {
  std::string id;                  // folder name below the voices folder
  int generation = 4;              // 2, 3 or 4
  bool database41 = false;         // generation 4 under DATABASE41 instead of DATABASE
  std::string subkey;              // registry subkey name; the id when empty
  std::string orgId;               // generation 2 ORGID; the id when empty
  std::uint32_t languageId = 0;
  bool writeLanguageId = true;     // write the LANGID value
  std::uint32_t installed = 1;     // the INSTALLED value
  bool writeDrp = true;
  bool writePath = true;
  std::string pathSuffix;          // appended to the voices folder in PATH (e.g. "/")
  std::string name;                // VOICENAME; the id when empty
  std::int32_t defaults[5] = {};   // BREATHINESS BRIGHTNESS CLEARNESS GENDER FACTOR OPENING
  std::string fileBase = "voice";  // <fileBase>.ddb / .ddi / .uvd
  std::string ddbExtension = ".ddb";
  bool ddb = true, ddi = true, uvd = true;
  std::string uvdText;             // replaces the generated .uvd text when not empty
  std::vector<PresetSpec> presets;
};

// The registry key of a library's generation.
std::string LibraryKey(const LibrarySpec& spec);
// The .uvd text of a name and five defaults (LF line ends).
std::string UVoiceDefinitionText(const std::string& name, const std::int32_t (&defaults)[5]);
// Machine hive rows of a library whose folder lies under `voicesFolder`.
std::vector<HiveRow> LibraryRows(const LibrarySpec& spec, const std::string& voicesFolder);
// <voicesFolder>/<id>/ with the files the LibrarySpec asks for.
void LayOutLibraryFolder(const LibrarySpec& spec, const std::string& voicesFolder);
// Both of the above.
void InstallLibrary(const LibrarySpec& spec, const std::string& voicesFolder);

struct VibratoSpec {
  std::string line;     // the [VIBRATO] line
  std::string file;     // preset file name in the library folder ("" writes none)
  std::string content;  // the preset file's text
};

struct ExpLibSpec {
  std::string name = "Expression";
  std::vector<VibratoSpec> vibratos;
  bool ddb = true, ddi = true, ved = true;
  std::string vedText;  // replaces the generated index text when not empty
};

// A preset file text: [PARAMETER] with STARTDEPTH, STARTRATE and, when not empty, the lists.
std::string VibratoPresetText(int startDepth, int startRate, const std::string& depthX = "",
                              const std::string& depthY = "", const std::string& rateX = "",
                              const std::string& rateY = "");
// One preset "Normal" (number 1, file vib1.txt, file name text vib1).
ExpLibSpec DefaultExpLib();
// The index text of a spec.
std::string ExpLibIndexText(const ExpLibSpec& spec);
// Writes <rootPath>/expdbdir/vexp1 and sets ROOT_PATH to rootPath.
void InstallExpressionLibrary(const std::string& rootPath, const ExpLibSpec& spec);

// Adds one encoded (member, group) subkey under the X-SYNTH key.
void AddXSynthMember(const std::string& group, const std::string& member,
                     const std::string& third = "");
void AddXSynthGroup(const std::string& group, const std::vector<std::string>& members);

// The per-user key of the test application (relative to the user root).
std::string UserAppKey(const std::string& applicationId = kTestApplicationId);

}  // namespace dbmkit
