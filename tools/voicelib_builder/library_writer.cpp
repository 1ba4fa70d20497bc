/*
 * Builds voice database trees in memory from the unit specs and writes each one with
 * SaveIndexedLibrary. NewSinger runs first: it attaches the phonetic dictionary, checks the
 * described analysis settings against kSampleRate and kHop, and creates the timbre and voice. Each
 * spec then becomes one part holding an EpR track of synthesized frames, an RES track of empty
 * regions with the same timing, and its rendered SND samples. The Add helpers look kinds up by
 * name and units by id before creating them, so specs that share a path add parts to one unit.
 */
#include "library_writer.h"

#include <stdexcept>
#include <vector>

#include "build_description.h"
#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "synthetic_voice.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace voicelib {

namespace {

// Duration of one frame in seconds; region end times and vibrato section times are frame counts
// times this.
constexpr double kHopSeconds = static_cast<double>(kHop) / kSampleRate;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("voice library builder: ") + what);
}

// Names the child only when a name is given. If AddChild reports failure, the child is deleted
// here before throwing; on success it comes back with its own type so the caller can keep filling
// it.
template <typename T>
T* Append(CChunkArray* parent, T* child, const char* name) {
  if (name != nullptr) child->SetName(name);
  if (parent->AddChild(child) < 0) {
    delete child;
    Check(false, "cannot append a chunk");
  }
  return child;
}

// A region of `n` frames; frames come from `make` (null: an empty region).
template <typename Make>
CSMSRegion* MakeRegion(int n, const UnitSpec* spec, int r, Make make) {
  auto* region = new CSMSRegion();
  region->SetPeriod(kHopSeconds);
  if (spec != nullptr) {
    for (int f = 0; f < n; ++f) region->AddFrame(make(*spec, r, f).release());
  }
  // The end time is set even for an empty region, so the RES track spans the same time as the EpR
  // track.
  region->SetEndTime(n * kHopSeconds);
  return region;
}

CSMSGenericTrack* MakeTrack(const UnitSpec& spec, bool withFrames, const char* name) {
  auto* track = new CSMSGenericTrack();
  track->SetName(name);
  for (int r = 0; r < spec.RegionCount(); ++r) {
    // Region r of the track is region r of the spec; frames are synthesized only for the EpR
    // track.
    CSMSRegion* region = MakeRegion(spec.FramesInRegion(r), withFrames ? &spec : nullptr, r, MakeUnitFrame);
    if (r > 0 && r < spec.RegionCount() - 1 && spec.kind != UnitKind::kArticulation) {
      // The steady range of a middle region (block 24 with its two values); articulation
      // parts get theirs from the segmentation routine (SegmentArticulationPart).
      std::uint32_t s = 0, e = 0;
      spec.SteadyRange(r, &s, &e);
      // Bit 0x20 marks the zero-filled block 24 as present. A 24-frame stationary region gets [2,
      // 22), counted from the region's first frame; regions of four frames or fewer keep all their
      // frames.
      region->presence |= 0x20;
      region->block24.reset(new std::uint8_t[24]());
      region->block24Values[0] = s;
      region->block24Values[1] = e;
    }
    Check(track->AddRegion(region, -1) == 0, "cannot add a region");
  }
  return track;
}

void FillPart(CDBDataPhUPart* part, const UnitSpec& spec) {
  part->partTag = spec.partTag;
  // Region 1 is the first middle region; region 0 holds the lead frames.
  part->defaultRegionIndex = 1;
  part->pitchKey = spec.pitchCents;
  part->orderKey = spec.orderKey;
  part->dynamicsKey = spec.dynamicsKey;
  // The EpR track is added under that name; the vibrato helpers look it up by name to read region
  // start times.
  Append(part, MakeTrack(spec, true, "EpR"), nullptr);
  Append(part, MakeTrack(spec, false, "RES"), nullptr);
  auto* samples = new CDBPartSamples();
  samples->sampleRate = kSampleRate;
  samples->samples = RenderUnitSamples(spec);
  Append(part, samples, "SND");
}

// Looks the kind up by name first, so every spec with the same name shares one kind node; the
// phoneme index is stored only on articulation kinds.
CDBData* FindOrMakeKind(CChunkArray* array, const std::string& name, DBVoiceKind kind, std::int32_t phonemeIndex) {
  if (auto* existing = dynamic_cast<CDBData*>(array->FindChild(name.c_str()))) return existing;
  CDBData* made = CDBVoice::CreateKind(kind);
  if (auto* art = dynamic_cast<CDBVArticulation*>(made)) art->phonemeIndex = phonemeIndex;
  return Append(array, made, name.c_str());
}

// Matches an existing unit by unit id, not by name, and creates and names a new one only when no
// unit has that id.
CDBDataPhU* FindOrMakeUnit(CDBData* kind, const std::string& name, DBVoiceKind kindIndex, std::uint32_t unitId) {
  if (CDBDataPhU* existing = kind->FindPhoneticUnit(unitId)) return existing;
  CDBDataPhU* unit = CDBVoice::CreateUnit(kindIndex);
  unit->unitId = unitId;
  return Append(kind, unit, name.c_str());
}

void AddStationary(CDBVoice* voice, const UnitSpec& spec) {
  // All stationary units sit under the one kind "normal": SingerUnits' three "a" specs at -1200,
  // -700 and -200 cents become three parts of the single unit "a".
  CDBData* normal = FindOrMakeKind(voice->GetStationaryArray(), "normal", kKindStationary, -1);
  const std::string& phoneme = spec.phonemes.front();
  CDBDataPhU* unit = FindOrMakeUnit(normal, phoneme, kKindStationary, static_cast<std::uint32_t>(PhonemeIndex(phoneme)));
  CDBDataPhUPart* part = CDBVoice::CreatePart(kKindStationary);
  FillPart(part, spec);
  Append(unit, part, nullptr);  // named by number
}

void AddArticulation(CDBVoice* voice, const UnitSpec& spec) {
  CChunkArray* node = voice->GetArticulationArray();
  const auto& ph = spec.phonemes;
  // Example {"Sil", "k", "a"}: kind "Sil", then nested kind "^k", then unit "a"; {"Sil", "a"}
  // reaches unit "a" straight under kind "Sil".
  CDBData* kind = FindOrMakeKind(node, ph[0], kKindArticulation, PhonemeIndex(ph[0]));
  // Longer articulations continue through "^q" nodes.
  for (std::size_t i = 1; i + 1 < ph.size(); ++i) {
    kind = FindOrMakeKind(kind, "^" + ph[i], kKindArticulation, PhonemeIndex(ph[i]));
  }
  const std::string& last = ph.back();
  CDBDataPhU* unit = FindOrMakeUnit(kind, last, kKindArticulation, static_cast<std::uint32_t>(PhonemeIndex(last)));
  CDBDataPhUPart* part = CDBVoice::CreatePart(kKindArticulation);
  FillPart(part, spec);
  // The child count is read before the part is appended, so a unit's first part is named "0" and
  // its second "1"; each articulation in SingerUnits gets two parts, at -1200 and -500 cents.
  Append(unit, part, std::to_string(unit->GetChildCount()).c_str());
  // This runs after FillPart, once the EpR frames exist; MakeTrack left articulation regions
  // without block 24.
  SegmentArticulationPart(*part);  // steady ranges from the segmentation routine
}

void AddGrowl(CDBVoice* voice, const UnitSpec& spec) {
  // The first growl spec creates the vqm node and its single GROWL unit (unit id 0); each later
  // growl only adds a numbered part, so SingerUnits' two growls give two parts.
  auto* vqm = dynamic_cast<CDBVVQM*>(voice->FindChild("vqm"));
  if (vqm == nullptr) vqm = Append(voice, new CDBVVQM(), "vqm");
  auto* growl = dynamic_cast<CDBVVQMPhU*>(vqm->FindChild("GROWL"));
  if (growl == nullptr) {
    growl = new CDBVVQMPhU();
    growl->unitId = 0;
    Append(vqm, growl, "GROWL");
  }
  auto* part = new CDBVVQMPhUPart();
  FillPart(part, spec);
  Append(growl, part, nullptr);  // named by number
}

void AddVibrato(CDBVoice* voice, const UnitSpec& spec) {
  const std::string& phoneme = spec.phonemes.front();
  CDBData* kind = FindOrMakeKind(voice->GetVibratoArray(), phoneme, kKindVibrato, -1);
  CDBDataPhU* unit = FindOrMakeUnit(kind, phoneme, kKindVibrato, static_cast<std::uint32_t>(PhonemeIndex(phoneme)));
  auto* part = new CDBVVibratoPhUPart();
  FillPart(part, spec);
  auto* track = dynamic_cast<CSMSGenericTrack*>(part->FindChild("EpR"));
  const std::uint8_t kinds[3] = {CDBVVibratoSection::kAttack, CDBVVibratoSection::kBody, CDBVVibratoSection::kRelease};
  // Sections cover regions 1, 2 and 3 with values 0.25, 0.5 and 0.75; each starts where its EpR
  // region starts and ends that region's frame count later.
  for (int s = 0; s < 3; ++s) {
    auto* section = new CDBVVibratoSection();
    section->kind = kinds[s];
    section->value = 0.25f * static_cast<float>(s + 1);
    section->regionIndex = s + 1;
    section->startTime = track->GetStart(s + 1);
    section->secondTime = section->startTime + spec.FramesInRegion(s + 1) * kHopSeconds;
    section->s[0] = static_cast<std::uint32_t>(spec.vibratoDepthCents);
    // Cycle times: ascending times (seconds) that divide the section into vibrato cycles.
    const double period = 1.0 / spec.vibratoRateHz;
    // One time per period from the section start, plus one more: a 0.5 s section at 5.5 Hz gets
    // trunc(2.75) + 1 = 3 cycles and 4 times, the last one past the section end.
    const int cycles = static_cast<int>((section->secondTime - section->startTime) / period) + 1;
    section->envelope->Configure(2, 1, 1, 0.0f, 1000.0f, 0.0f, cycles + 1, 1, 0);
    for (int c = 0; c <= cycles; ++c) section->envelope->SetValue(c, static_cast<float>(section->startTime + c * period));
    Check(part->AddSection(section) == 0, "cannot add a vibrato section");
  }
  Append(unit, part, "0");
}

// The long vibrato (see CycledVibratoUnit) under the kind `kindName`: one body section
// with a cycle time at every cycle boundary of its region, played back and forth.
void AddCycledVibrato(CDBVoice* voice, const UnitSpec& spec, const std::string& kindName) {
  // Each call adds one part to the unit with id kCycledVibratoUnitId under the named kind,
  // creating the kind and the unit if they are absent.
  CDBData* kind = FindOrMakeKind(voice->GetVibratoArray(), kindName, kKindVibrato, -1);
  CDBDataPhU* unit = FindOrMakeUnit(kind, "cycled", kKindVibrato, kCycledVibratoUnitId);
  auto* part = new CDBVVibratoPhUPart();
  FillPart(part, spec);
  auto* track = dynamic_cast<CSMSGenericTrack*>(part->FindChild("EpR"));
  auto* section = new CDBVVibratoSection();
  section->kind = CDBVVibratoSection::kBody;
  // Unlike AddVibrato's fixed 0.25 steps, the body's value is the unit's pitch in cents.
  section->value = spec.pitchCents;
  section->regionIndex = 1;
  section->startTime = track->GetStart(1);
  section->secondTime = section->startTime + spec.FramesInRegion(1) * kHopSeconds;
  section->s[0] = static_cast<std::uint32_t>(spec.vibratoDepthCents);
  section->s[1] = 1;  // turn flag: walk the cycles back and forth
  // CycledVibratoUnit gives region 1 exactly kCycledVibratoCycles times kCycledVibratoCycleFrames
  // frames, so the last boundary falls on secondTime. With 4 cycles of 20 frames, the times fall
  // at frames 0, 20, 40, 60 and 80.
  const int times = kCycledVibratoCycles + 1;
  section->envelope->Configure(2, 1, 1, 0.0f, 1000.0f, 0.0f, times, 1, 0);
  for (int c = 0; c < times; ++c) {
    const double t = section->startTime + static_cast<double>(c * kCycledVibratoCycleFrames) * kHopSeconds;
    section->envelope->SetValue(c, static_cast<float>(t));
  }
  Check(part->AddSection(section) == 0, "cannot add a vibrato section");
  Append(unit, part, "0");
}

void AddTimbre(CDBSinger* singer, const std::vector<TimbrePoint>& grid) {
  // Creates one model per phoneme on first use. Every point adds a pitch frame, points at -700
  // cents also add a dynamics frame, and those also at 0.4 dynamics add an opening frame. The full
  // TimbreGrid therefore gives each of a and i six pitch frames, two dynamics frames and one
  // opening frame.
  CDBTimbre* timbre = singer->GetTimbre();
  Check(timbre != nullptr, "no timbre");
  for (const TimbrePoint& point : grid) {
    auto* model = dynamic_cast<CDBTimbreModel*>(timbre->FindChild(point.phoneme.c_str()));
    if (model == nullptr) {
      model = new CDBTimbreModel(PhonemeIndex(point.phoneme));
      model->SetName(point.phoneme.c_str());
      Check(timbre->AddChild(model) >= 0, "cannot add a timbre model");
    }
    Check(model->AddFrame("pitch", new CDBTimbreFrame(MakeTimbreFrame(point).release())) == 0, "timbre frame");
    if (point.pitchCents == -700.0f) {
      Check(model->AddFrame("dynamics", new CDBTimbreFrame(MakeTimbreFrame(point).release())) == 0, "timbre frame");
    }
    if (point.pitchCents == -700.0f && point.dynamics == 0.4f) {
      Check(model->AddFrame("opening", new CDBTimbreFrame(MakeTimbreFrame(point).release())) == 0, "timbre frame");
    }
  }
}

std::unique_ptr<CDBSinger> NewSinger(const std::string& directory, const std::string& folder,
                                     LibraryDescription* described = nullptr) {
  // The singer receives the raw dictionary pointer released from MakeDictionary's unique_ptr. The
  // description is named Expression only for the expression file base, and Synthetic otherwise.
  auto singer = std::make_unique<CDBSinger>(MakeDictionary().release(), directory.c_str(), folder.c_str(),
                                            static_cast<float>(kSampleRate), kJapanese);
  // Names and analysis settings pass through the database tools' text formats.
  LibraryDescription description = DescribeLibrary(folder == kExpressionFileBase ? "Expression" : "Synthetic", folder);
  // The settings read back from the text formats must match the constants that the frames and
  // samples were made with, or the build stops.
  Check(description.sampleRate == kSampleRate && description.frameSize == kHop, "analysis settings read back differ");
  singer->SetSingerName(description.singerName.c_str());
  singer->EnsureTimbreAndVoice();
  if (described != nullptr) *described = std::move(description);
  return singer;
}

}  // namespace

std::unique_ptr<CPhoneticDictionary> MakeDictionary() {
  auto dictionary = std::make_unique<CPhoneticDictionary>();
  for (const PhonemeModel& p : Phonemes()) dictionary->AddPhoneme(p.name, p.voiced ? 1 : 0);
  auto* group = new CPhoneticUnitGroup(dictionary.get());
  const std::vector<std::pair<const char*, std::vector<const char*>>> classes = {
      {"Vowels", {"a", "i"}},
      {"Nasals", {"m"}},
      {"UnvoicedPlosives", {"k"}},
      {"UnvoicedFricatives", {"s"}},
      {"Silence", {"Sil"}},
  };
  // AddMember refers to a group by its position c, so the groups must be added in the order of
  // this list.
  for (std::size_t c = 0; c < classes.size(); ++c) {
    group->AddGroup(classes[c].first);
    for (const char* member : classes[c].second) group->AddMember(static_cast<std::int32_t>(c), member);
  }
  dictionary->SetUnitGroup(group);
  dictionary->SetFlags(dictionary->GetFlags() | CPhoneticDictionary::kHasUnitGroup);
  // One resonance template per vowel: its formants as (frequency, gain) pairs.
  for (const PhonemeModel& p : Phonemes()) {
    if (!p.voiced) continue;
    ResonanceTemplatePairs pairs;
    for (const Formant& f : p.formants) pairs.emplace_back(f.frequency, f.gain);
    dictionary->GetResonanceTemplates()[p.name] = pairs;
  }
  return dictionary;
}

std::unique_ptr<CDBSinger> BuildSyntheticSinger(const std::string& directory, const std::string& folder) {
  std::unique_ptr<CDBSinger> singer = NewSinger(directory, folder);
  CDBVoice* voice = singer->GetVoice();
  for (const UnitSpec& spec : SingerUnits()) {
    switch (spec.kind) {
      case UnitKind::kStationary: AddStationary(voice, spec); break;
      case UnitKind::kArticulation: AddArticulation(voice, spec); break;
      case UnitKind::kGrowl: AddGrowl(voice, spec); break;
      case UnitKind::kVibrato: AddVibrato(voice, spec); break;
    }
  }
  AddTimbre(singer.get(), TimbreGrid());
  return singer;
}

std::unique_ptr<CDBSinger> BuildExpressionSinger(const std::string& directory, const std::string& folder) {
  LibraryDescription description;
  std::unique_ptr<CDBSinger> singer = NewSinger(directory, folder, &description);
  for (const UnitSpec& spec : ExpressionUnits()) AddVibrato(singer->GetVoice(), spec);
  const UnitSpec& cycled = CycledVibratoUnit();
  AddCycledVibrato(singer->GetVoice(), cycled, cycled.phonemes.front());
  // The engine asks for a preset's vibrato by the preset's name and unit key 0: each
  // vibrato preset of the library has the long vibrato filed under its name.
  for (const VibratoEntry& preset : description.vibratos) AddCycledVibrato(singer->GetVoice(), cycled, preset.name);
  // The expression library keeps only the "a" points at 0.4 dynamics: three pitch frames, plus one
  // dynamics frame and one opening frame at -700 cents.
  std::vector<TimbrePoint> grid;
  for (const TimbrePoint& p : TimbreGrid()) {
    if (p.phoneme == "a" && p.dynamics == 0.4f) grid.push_back(p);
  }
  AddTimbre(singer.get(), grid);
  return singer;
}

std::unique_ptr<CDBSinger> BuildSecondSinger(const std::string& directory, const std::string& folder) {
  std::unique_ptr<CDBSinger> singer = NewSinger(directory, folder);
  CDBVoice* voice = singer->GetVoice();
  // SecondVoiceUnits holds only stationary specs and two-phoneme articulations, so every other
  // spec here is an articulation; no growl or timbre is added.
  for (const UnitSpec& spec : SecondVoiceUnits()) {
    if (spec.kind == UnitKind::kStationary) AddStationary(voice, spec);
    else AddArticulation(voice, spec);
  }
  return singer;
}

std::uint32_t WriteSecondSinger(const std::string& directory, const std::string& folder) {
  return BuildSecondSinger(directory, folder)->SaveIndexedLibrary();
}

std::uint32_t WriteSyntheticSinger(const std::string& directory, const std::string& folder) {
  return BuildSyntheticSinger(directory, folder)->SaveIndexedLibrary();
}

std::uint32_t WriteExpressionLibrary(const std::string& directory, const std::string& folder) {
  return BuildExpressionSinger(directory, folder)->SaveIndexedLibrary();
}

std::string VoicesFolder(const std::string& root) { return root + "/voices"; }
std::string VoiceLibraryFolder(const std::string& root) { return VoicesFolder(root) + "/" + kVoiceLibraryId; }
std::string SecondVoiceLibraryFolder(const std::string& root) {
  return VoicesFolder(root) + "/" + kSecondVoiceLibraryId;
}
std::string ExpressionLibraryFolder(const std::string& root) { return root + "/expdbdir/vexp1"; }

}  // namespace voicelib
