/*
 * Builds a library description by writing four small definition texts into a scratch folder and
 * reading them back. The singer definition is read with DefinitionFileReader, and the database
 * names and vibrato presets are taken from the records it returns. The sample rate and frame size
 * come from parsing the analysis parameter text. ScratchFolder removes the texts whether the
 * function returns or throws. SegmentArticulationPart segments a part's EpR track, then copies two
 * flagged block values from each EpR region to the RES region at the same index.
 */
#include "build_description.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "params/parameter_text.h"
#include "params/syn_parameter_id.h"
#include "params/syn_parameter_set.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "synthetic_voice.h"
#include "voicedb/db_params.h"
#include "voicedb/db_part.h"
#include "voicedb/definition_files.h"
#include "voicedb/path_functions.h"
#include "voicedb/region_segmentation.h"

namespace voicelib {

namespace {

// Every failure in this file is raised through here as std::runtime_error with a common prefix.
void Fail(const std::string& what) { throw std::runtime_error("voice library builder: " + what); }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open also shows up here, because the flush of an unopened stream reports failure.
  if (!out.flush()) Fail("cannot write " + path);
}

// A private folder removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/voicelib-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so path_ receives the name of the
    // folder actually created.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    path_ = pattern;
  }
  // Runs on normal return and when an exception unwinds, so the scratch texts never outlive the
  // description call.
  ~ScratchFolder() { RemoveDirectoryTree(path_.c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The vibrato entry of the note definition: the expression library's vibrato unit.
VibratoEntry DescribedVibrato() {
  const UnitSpec& unit = ExpressionUnits().front();
  // The cast truncates the depth toward zero, while the rate is rounded to tenths of a hertz, e.g.
  // 5.46 Hz becomes 55.
  return {0, static_cast<int>(unit.vibratoDepthCents), static_cast<int>(unit.vibratoRateHz * 10.0f + 0.5f), "Normal"};
}

}  // namespace

LibraryDescription DescribeLibrary(const std::string& singerName, const std::string& folder) {
  ScratchFolder scratch;
  const VibratoEntry vibrato = DescribedVibrato();
  WriteText(scratch / "singer.def",
            "; The synthetic singer: its database and note definitions\n"
            "[SingerDB]\n"
            "0,0,database\n"
            "\n"
            "[Common]\n"
            "MusicalDB=notes\n"
            "\n");
  // The names are inserted as they are; the values read back below come from this text.
  WriteText(scratch / "database.def", "[Common]\nSingerName=" + singerName + "\nFolderName=" + folder + "\n\n");
  WriteText(scratch / "notes.def", "[Vibrato]\n" + std::to_string(vibrato.id) + "," +
                                       std::to_string(vibrato.depthCents) + "," +
                                       std::to_string(vibrato.rateTenthsHz) + "," + vibrato.name + "\n\n");
  WriteText(scratch / "analysis.txt",
            "/ Analysis settings of the recordings\n"
            "SamplingRate " + std::to_string(kSampleRate) + "\n"
            "FrameSize " + std::to_string(kHop) + "\n");

  LibraryDescription description;
  CDBParamsArray records(1);
  DefinitionFileReader reader((scratch / "singer.def").c_str(), DefinitionFileReader::kSingerDefinition);
  // Exactly one singer entry must come back, the one database listed in the [SingerDB] section.
  if (reader.ReadSingerDefinition(&records) != 0 || records.GetSingerEntryCount() != 1) {
    Fail("the library's definition files do not read back");
  }
  const CDBParams* database = records.At(records.GetSingerEntry(0));
  if (database->Name() == nullptr || database->FolderName() == nullptr) Fail("the database definition has no names");
  description.singerName = database->Name();
  description.folderName = database->FolderName();
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const CDBParams* r = records.At(i);
    if (r->GetKind() == CDBParams::kVibratoPreset && r->Name() != nullptr) {
      // Fields map in order, so value becomes the id, key1 the depth in cents and key2 the rate in
      // tenths of a hertz.
      description.vibratos.push_back({r->value, r->key1, r->key2, r->Name()});
    }
  }

  std::ifstream in(scratch / "analysis.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ParameterSetList sets(ParameterSetList::kParameterSets);
  ParseParameterText(ParameterSetList::kParameterSets, text.c_str(), SynParameterTextNames(), SynParameterTextKinds(),
                     kSynParameterCount, &sets);
  const CSynParameterSet& analysis = *sets.ParameterSet(0);
  description.sampleRate = static_cast<int>(analysis.GetValue(ToId(SynParameterId::SamplingRate), 0.0));
  description.frameSize = static_cast<int>(analysis.GetValue(ToId(SynParameterId::FrameSize), 0.0));
  return description;
}

void SegmentArticulationPart(CDBDataPhUPart& part) {
  auto* epr = dynamic_cast<CSMSGenericTrack*>(FindTrackChild(part, kTrackEpR));
  auto* res = dynamic_cast<CSMSGenericTrack*>(FindTrackChild(part, kTrackRES));
  // A missing EpR track or a negative result from the segmentation routine throws; a missing RES
  // track only skips the copy below.
  if (epr == nullptr || ::SegmentArticulationPart(part, *epr) < 0) Fail("cannot segment an articulation part");
  // Regions are paired by index, up to the shorter of the two tracks.
  for (std::int32_t j = 0; res != nullptr && j < res->GetRegionCount() && j < epr->GetRegionCount(); ++j) {
    const CSMSRegion* from = epr->GetRegion(j);
    CSMSRegion* to = res->GetRegion(j);
    if ((from->presence & 0x20) == 0) continue;
    to->presence |= 0x20;
    // A RES region without the block gets 24 zeroed bytes before the values are copied.
    if (!to->block24) to->block24.reset(new std::uint8_t[24]());
    to->block24Values[0] = from->block24Values[0];
    to->block24Values[1] = from->block24Values[1];
  }
}

}  // namespace voicelib
