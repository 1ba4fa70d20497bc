/*
 * Builds test installations on disk and in the registry from plain spec structs. Each install
 * function lays out its files before writing its registry rows, so a failure while writing files
 * throws before any row is written. LibraryRows gathers a library's rows for one FillHive call,
 * while the expression library's ROOT_PATH and each cross-synthesis member each get their own
 * FillHive call. Definition texts (.uvd, .ved) go through WriteDefinitionFile and are scrambled;
 * .ddb, .ddi and vibrato preset files are written plain.
 */
#include "dbmkit/installation.h"

#include <filesystem>
#include <stdexcept>

#include "dbmkit/definition_writer.h"
#include "dbmkit/xsynth_encoder.h"

namespace dbmkit {

namespace {

std::string IdOf(const LibrarySpec& spec) { return spec.id; }

void MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // An existing folder is not an error; only a failure to create one sets ec.
  if (ec) throw std::runtime_error("cannot create " + path);
}

}  // namespace

std::string LibraryKey(const LibrarySpec& spec) {
  // Generations 2 and 3 each have their own key; any other value, not only 4, gets a generation-4
  // key.
  switch (spec.generation) {
    case 2:
      return "SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE2";
    case 3:
      return "SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE3";
    default:
      return spec.database41 ? "SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE41"
                             : "SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE";
  }
}

std::string UVoiceDefinitionText(const std::string& name, const std::int32_t (&d)[5]) {
  // The five defaults go out in order, with d[3] as GENDER FACTOR and d[4] as OPENING.
  return "VOICENAME=" + name + "\nBREATHINESS=" + std::to_string(d[0]) +
         "\nBRIGHTNESS=" + std::to_string(d[1]) + "\nCLEARNESS=" + std::to_string(d[2]) +
         "\nGENDER FACTOR=" + std::to_string(d[3]) + "\nOPENING=" + std::to_string(d[4]) + "\n";
}

std::vector<HiveRow> LibraryRows(const LibrarySpec& spec, const std::string& voicesFolder) {
  // The library's subkey is spec.subkey, or the id when that is empty, under its generation's key.
  const std::string key = LibraryKey(spec) + "\\" + (spec.subkey.empty() ? IdOf(spec) : spec.subkey);
  std::vector<HiveRow> rows{Dword(0, key, "INSTALLED", spec.installed)};
  if (spec.generation == 2) rows.push_back(Text(0, key, "ORGID", spec.orgId.empty() ? spec.id : spec.orgId));
  if (spec.writeDrp) rows.push_back(Text(0, key, "DRP", "DRP001"));
  // PATH names the voices folder plus the suffix, not the library's own folder inside it.
  if (spec.writePath) rows.push_back(Text(0, key, "PATH", voicesFolder + spec.pathSuffix));
  if (spec.writeLanguageId) rows.push_back(Dword(0, key, "LANGID", spec.languageId));
  for (const PresetSpec& p : spec.presets) {
    const std::string presetKey = key + "\\Presets\\" + p.key;
    rows.push_back(Text(0, presetKey, "UVOICE_NAME", p.name));
    rows.push_back(Text(0, presetKey, "ID2", p.secondaryId));
    const char* names[] = {"BRE", "BRI", "CLE", "GEN", "VOL"};
    for (int i = 0; i < 4; ++i) {
      // vPrm takes the first four names and vPrm2 all five. A negative parameter is stored as its
      // unsigned 32-bit value, so -1 becomes 4294967295.
      rows.push_back(Dword(0, presetKey + "\\vPrm", names[i], static_cast<std::uint32_t>(p.parameter[i])));
    }
    for (int i = 0; i < 5; ++i) {
      rows.push_back(Dword(0, presetKey + "\\vPrm2", names[i], static_cast<std::uint32_t>(p.parameter2[i])));
    }
  }
  return rows;
}

void LayOutLibraryFolder(const LibrarySpec& spec, const std::string& voicesFolder) {
  const std::string dir = voicesFolder + "/" + spec.id;
  MakeFolder(dir);
  const std::string base = dir + "/" + spec.fileBase;
  // The .ddb and .ddi files hold only three ASCII bytes each.
  if (spec.ddb) WritePlainFile(base + spec.ddbExtension, "DDB");
  if (spec.ddi) WritePlainFile(base + ".ddi", "DDI");
  if (spec.uvd) {
    // The .uvd uses the id as its name when spec.name is empty.
    WriteDefinitionFile(base + ".uvd",
                        spec.uvdText.empty()
                            ? UVoiceDefinitionText(spec.name.empty() ? spec.id : spec.name, spec.defaults)
                            : spec.uvdText);
  }
}

void InstallLibrary(const LibrarySpec& spec, const std::string& voicesFolder) {
  LayOutLibraryFolder(spec, voicesFolder);
  FillHive(LibraryRows(spec, voicesFolder));
}

std::string VibratoPresetText(int startDepth, int startRate, const std::string& depthX,
                              const std::string& depthY, const std::string& rateX,
                              const std::string& rateY) {
  std::string text = "[PARAMETER]\nSTARTDEPTH=" + std::to_string(startDepth) +
                     "\nSTARTRATE=" + std::to_string(startRate) + "\n";
  if (!depthX.empty()) text += "DEPTHBPX=" + depthX + "\n";
  if (!depthY.empty()) text += "DEPTHBPY=" + depthY + "\n";
  if (!rateX.empty()) text += "RATEBPX=" + rateX + "\n";
  if (!rateY.empty()) text += "RATEBPY=" + rateY + "\n";
  return text;
}

ExpLibSpec DefaultExpLib() {
  ExpLibSpec spec;
  spec.vibratos.push_back(
      {"a,1,Normal,vib1.txt,vib1", "vib1.txt", VibratoPresetText(64, 50, "0.5", "80")});
  return spec;
}

std::string ExpLibIndexText(const ExpLibSpec& spec) {
  std::string text = "EXPDBNAME=" + spec.name + "\n[VIBRATO]\n";
  for (const VibratoSpec& v : spec.vibratos) text += v.line + "\n";
  return text;
}

void InstallExpressionLibrary(const std::string& rootPath, const ExpLibSpec& spec) {
  const std::string dir = rootPath + "/expdbdir/vexp1";
  MakeFolder(dir);
  if (spec.ddb) WritePlainFile(dir + "/exp.ddb", "DDB");
  if (spec.ddi) WritePlainFile(dir + "/exp.ddi", "DDI");
  if (spec.ved) WriteDefinitionFile(dir + "/exp.ved", spec.vedText.empty() ? ExpLibIndexText(spec) : spec.vedText);
  for (const VibratoSpec& v : spec.vibratos) {
    if (!v.file.empty()) WritePlainFile(dir + "/" + v.file, v.content);
  }
  // ROOT_PATH is written only after every file, so a failed file write throws before this call
  // writes it.
  FillHive({Text(0, "SOFTWARE\\CantavisApi4\\COMMON", "ROOT_PATH", rootPath)});
}

void AddXSynthMember(const std::string& group, const std::string& member, const std::string& third) {
  // Each member is written in its own FillHive batch. Note that the encoder takes the member
  // before the group.
  FillHive({Key(0, "SOFTWARE\\Wow6432Node\\CANTAVIS4\\COMMON\\X-SYNTH\\" +
                       EncodeXSynthSubkeyName(member, group, third))});
}

void AddXSynthGroup(const std::string& group, const std::vector<std::string>& members) {
  for (const std::string& m : members) AddXSynthMember(group, m);
}

std::string UserAppKey(const std::string& applicationId) {
  // Only builds the path; nothing is written to the registry.
  return "Software\\CantavisApi4\\" + applicationId;
}

}  // namespace dbmkit
