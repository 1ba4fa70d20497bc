#include "voicedb/db_singer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/wide.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_voice.h"
#include "voicedb/path_functions.h"
#include "voicedb/phonetic_text_files.h"

namespace {

// The extension of the data file beside the index file "<name>.ddi".
constexpr char kDataFileExtension[] = ".ddb";

const std::uint32_t kIdDBS = MakeChunkId("DBS ");
const std::uint32_t kIdDBSe = MakeChunkId("DBSe");

bool EndsWithSeparator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// Restores a stream's index flag when it goes out of scope.
class IndexFlagCleared {
 public:
  explicit IndexFlagCleared(CChunkStream& stream) : stream_(stream), saved_(stream.indexMode) { stream.indexMode = 0; }
  ~IndexFlagCleared() { stream_.indexMode = saved_; }

 private:
  CChunkStream& stream_;
  std::uint32_t saved_;
};

// The file "<base><extension>" as written when it exists; else a file of the same
// directory found as the voice database manager finds a library's files: by its extension
// in any case ("voice.DDI", "VOICE.ddi"), whatever the case of its name. Of those, the one
// named like the base in any case comes first ("VOICE.DDI" beside "voice.ddb"), else the
// first in the directory's listing order, which is the manager's. As written when there is
// none.
std::string LocateFile(const std::string& base, const char* extension) {
  const std::string exact = base + extension;
  struct stat info {};
  if (::stat(exact.c_str(), &info) == 0) return exact;
  const std::size_t slash = base.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  const std::string stem = base.substr(directory.size());
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(directory.empty() ? "." : directory, &entries, "*")) return exact;
  const std::string* byExtension = nullptr;
  for (const platform::DirEntry& entry : entries) {
    const std::string_view name = entry.name;
    const std::size_t dot = name.find_last_of('.');
    if (entry.isDirectory || dot == std::string_view::npos || platform::StrICmp(name.substr(dot), extension) != 0) {
      continue;
    }
    if (platform::StrICmp(name.substr(0, dot), stem) == 0) return directory + entry.name;
    if (byExtension == nullptr) byExtension = &entry.name;
  }
  return byExtension != nullptr ? directory + *byExtension : exact;
}

}  // namespace

CSingerAttachment::~CSingerAttachment() = default;

CDBSinger::CDBSinger(CPhoneticDictionary* dictionary, const char* directory, const char* folderName,
                     float samplingRate, std::uint8_t language)
    : CChunkArray(kIdDBS, 1, 0, 4), language_(language), samplingRate_(samplingRate), dictionary_(dictionary) {
  storageKind_ = 1;
  lazy_ = 0;
  std::string dir = directory ? directory : "";
  std::string folder = folderName ? folderName : "";
  std::string name = dir;
  if (!EndsWithSeparator(name)) name += '/';
  name += folder;
  SetName(name.c_str());
  // Without a directory or a folder name there is no library to open: never "/.ddi".
  usableName_ = !dir.empty() && !folder.empty() && name.size() < kChunkNameCapacity;

  keywords_.AddString("Name", &singerName_, "Undefined");
  keywords_.AddFloat("SamplingRate", &samplingRate_, samplingRate);
  static const char* const kLanguages[] = {"japanese", "english", "spanish", "catalan"};
  if (language <= kCatalan) {
    keywords_.AddString("Language", &languageText_, kLanguages[language]);
    hasLanguage_ = true;
  }
  if (dictionary_) templates_ = dictionary_->GetResonanceTemplates();
}

CDBSinger::~CDBSinger() {
  dataStream_.reset();
  dataFile_.reset();
  RemoveAllChildren();  // children may look at the dictionary while they go
}

CDBTimbre* CDBSinger::GetTimbre() const { return dynamic_cast<CDBTimbre*>(FindChild("timbre")); }

CDBVoice* CDBSinger::GetVoice() const { return dynamic_cast<CDBVoice*>(FindChild("voice")); }

CSingerAttachment* CDBSinger::GetAttachment(int slot) const {
  return (slot >= 0 && slot < kAttachmentCount) ? published_[slot].load(std::memory_order_acquire) : nullptr;
}

CSingerAttachment* CDBSinger::AttachOnce(int slot,
                                         const std::function<std::unique_ptr<CSingerAttachment>()>& make) {
  if (slot < 0 || slot >= kAttachmentCount) return nullptr;
  if (CSingerAttachment* present = GetAttachment(slot)) return present;
  std::lock_guard<std::mutex> guard(attachMutex_);
  if (CSingerAttachment* present = published_[slot].load(std::memory_order_relaxed)) return present;
  std::unique_ptr<CSingerAttachment> made = make();
  if (!made) return nullptr;
  attachments_[slot] = std::move(made);
  published_[slot].store(attachments_[slot].get(), std::memory_order_release);
  return attachments_[slot].get();
}

void CDBSinger::SetAttachment(int slot, std::unique_ptr<CSingerAttachment> attachment) {
  if (slot < 0 || slot >= kAttachmentCount) return;
  std::lock_guard<std::mutex> guard(attachMutex_);
  attachments_[slot] = std::move(attachment);
  published_[slot].store(attachments_[slot].get(), std::memory_order_release);
}

bool CDBSinger::GetBasePath(std::string& out) const {
  out.clear();
  if (!usableName_) return false;
  if (!GetChunkPath(out) || out.empty()) return false;
  out.pop_back();
  // The longest name the singer appends is an extension of four characters.
  if (out.size() + 4 >= kChunkPathCapacity) {
    out.clear();
    return false;
  }
  return true;
}

void CDBSinger::ReadName(CChunkStream&) {}

void CDBSinger::WriteName(CChunkStream&) {}

// ---------------------------------------------------------------------------------------
// Reading

std::uint32_t CDBSinger::Read(CChunkStream&) {
  RemoveAllChildren();
  readProblem_.clear();
  indexPath_.clear();
  std::string base;
  if (!GetBasePath(base)) {
    dataStream_.reset();
    dataFile_.reset();
    dataStream_ = std::make_unique<CChunkStream>(nullptr, 0);
    readProblem_ = "the library's path is empty or too long";
    return kChunkOk;
  }
  std::uint32_t status = kChunkOk;
  indexPath_ = LocateFile(base, ".ddi");
  if (std::unique_ptr<CDataFile> index = CDataFile::Open(indexPath_, CDataFile::Mode::kRead)) {
    CChunkStream stream(index.get(), 0);
    stream.indexMode = 1;
    status = ReadIndex(stream);
    if (status != kChunkOk) readProblem_ = indexPath_ + " is damaged (its chunk tree cannot be read)";
  } else {
    readProblem_ = indexPath_ + " cannot be opened as a regular file";
  }
  const std::string dataPath = OpenDataFile(base);
  if (readProblem_.empty()) readProblem_ = CheckDataFile(dataPath);
  return status;
}

std::string CDBSinger::CheckDataFile(const std::string& path) const {
  if (!dataFile_) return path + " cannot be opened as a regular file";
  // The data file holds exactly the root chunk in data mode: u32 id, u32 size, body.
  std::uint8_t header[8] = {};
  const std::int64_t size = dataFile_->Size();
  if (size < static_cast<std::int64_t>(sizeof header) ||
      dataFile_->ReadAt(header, sizeof header, 0) != static_cast<std::int64_t>(sizeof header)) {
    return path + " is empty or shorter than a chunk header";
  }
  auto word = [&header](int at) {
    return static_cast<std::uint32_t>(header[at]) | static_cast<std::uint32_t>(header[at + 1]) << 8 |
           static_cast<std::uint32_t>(header[at + 2]) << 16 | static_cast<std::uint32_t>(header[at + 3]) << 24;
  };
  const std::uint32_t id = word(0), rootSize = word(4);
  if (id != GetId() || rootSize != GetSize() || static_cast<std::int64_t>(rootSize) != size) {
    return path + " does not hold the data of its index (" + std::to_string(size) + " bytes)";
  }
  return {};
}

std::uint32_t CDBSinger::ReadIndex(CChunkStream& index) {
  index.indexMode = 1;
  std::uint32_t status = CChunkArray::Read(index);
  if (status != kChunkOk || index.Failed()) {
    // A half-read tree would pass for a smaller library: keep none of it.
    RemoveAllChildren();
    dictionary_.reset();
    return status != kChunkOk ? status : kChunkBadData;
  }
  return kChunkOk;
}

bool CDBSinger::GetDataFilePath(std::string& out) const {
  if (!GetBasePath(out)) return false;
  out = LocateFile(out, kDataFileExtension);
  return true;
}

std::string CDBSinger::OpenDataFile(const std::string& base) {
  dataStream_.reset();
  std::string path = LocateFile(base, kDataFileExtension);
  dataFile_ = CDataFile::Open(path, CDataFile::Mode::kRead);
  dataStream_ = std::make_unique<CChunkStream>(dataFile_.get(), 0);
  return path;
}

std::uint32_t CDBSinger::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  if (id_ == kIdDBS || id_ == kIdDBSe) {
    stream.Read32(formatVersion_);
  } else {
    formatVersion_ = 2;
  }
  if (stream.Failed()) return kChunkBadData;
  stream.formatVersion = formatVersion_;
  dictionary_ = std::make_unique<CPhoneticDictionary>();
  std::uint32_t status;
  {
    IndexFlagCleared dataLayout(stream);
    status = dictionary_->Read(stream);
  }
  if (status != kChunkOk || stream.Failed()) return status != kChunkOk ? status : kChunkBadData;
  return kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Writing

std::uint32_t CDBSinger::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  std::uint32_t result = SaveSingerTextFiles();
  if (stream.formatVersion > 2) stream.Write32(formatVersion_);
  if (dictionary_) {
    IndexFlagCleared dataLayout(stream);
    std::uint32_t status = dictionary_->Write(stream);
    if (status != kChunkOk) return status;
  } else {
    // A singer without a dictionary stores an empty one, so that readers find the chunk.
    CPhoneticDictionary empty;
    IndexFlagCleared dataLayout(stream);
    std::uint32_t status = empty.Write(stream);
    if (status != kChunkOk) return status;
  }
  if (stream.Failed()) return kChunkBadData;
  return result;
}

bool CDBSinger::MakeFolder() const {
  std::string base;
  if (!GetBasePath(base)) return false;
  if (::mkdir(base.c_str(), 0755) == 0) return true;
  return errno == EEXIST && IsDirectoryPath(base.c_str());
}

std::uint32_t CDBSinger::SaveSingerTextFiles() {
  std::string base;
  if (!GetBasePath(base)) return 1;
  keywords_.error = 0;
  keywords_.Write((base + "/singer.inf").c_str());
  if (keywords_.error != 0) return 1;
  WriteEpRResonanceTemplates((base + "/epr_templates.txt").c_str(), templates_);
  return 0;
}

std::uint32_t CDBSinger::Save(std::uint32_t variant) {
  std::string base;
  if (!GetBasePath(base)) return kChunkOk;
  // The body writes "singer.inf" into the directory <name>: make it before the first write.
  MakeFolder();
  CChunkArray::Save(variant);
  if (std::unique_ptr<CDataFile> tree = CDataFile::Open(base + ".tree", CDataFile::Mode::kWrite)) {
    CChunkStream stream(tree.get(), 0);
    stream.indexMode = 1;
    if (formatVersion_ < 3) {
      formatVersion_ = 3;
      id_ = kIdDBS;
    }
    stream.formatVersion = formatVersion_;
    CChunkArray::Write(stream);
  }
  if (dictionary_) {
    if (std::unique_ptr<CDataFile> dat = CDataFile::Open(base + ".dat", CDataFile::Mode::kWrite)) {
      CChunkStream stream(dat.get(), 0);
      stream.variant = variant;
      // The root ".dat" carries the version field exactly when its id announces one.
      stream.formatVersion = (id_ == kIdDBS || id_ == kIdDBSe) ? formatVersion_ : 2;
      CChunkArray::Write(stream);
    }
  }
  return kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Timbre and voice

void CDBSinger::EnsureTimbreAndVoice() {
  auto* timbre = GetTimbre();
  if (timbre == nullptr && FindChild("timbre") == nullptr) {
    timbre = new CDBTimbre();
    timbre->SetName("timbre");
    if (AddChild(timbre) < 0) {
      delete timbre;
      timbre = nullptr;
    }
  }
  if (timbre != nullptr) timbre->RebuildIndex();
  auto* voice = GetVoice();
  if (voice == nullptr && FindChild("voice") == nullptr) {
    voice = new CDBVoice();
    voice->SetName("voice");
    if (AddChild(voice) < 0) {
      delete voice;
      voice = nullptr;
    }
  }
  if (voice != nullptr) voice->EnsureKinds(dictionary_.get());
}

// ---------------------------------------------------------------------------------------
// The indexed library

namespace {

// Every array below (and including) `chunk`, depth first.
void CollectArrays(CChunk* chunk, std::vector<CChunkArray*>& out) {
  auto* array = dynamic_cast<CChunkArray*>(chunk);
  if (array == nullptr) return;
  out.push_back(array);
  for (std::int32_t i = 0; i < array->GetChildCount(); ++i) CollectArrays(array->GetChild(i), out);
}

// Creates (or truncates) a file and writes the bytes; false on any failure.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kWrite);
  if (!file) return false;
  return file->WriteAt(bytes.data(), bytes.size(), 0) == static_cast<std::int64_t>(bytes.size());
}

}  // namespace

std::uint32_t CDBSinger::SaveIndexedLibrary() {
  std::string base;
  if (!GetBasePath(base) || !MakeFolder()) return kChunkNoFile;
  if (formatVersion_ < 3) {
    formatVersion_ = 3;
    id_ = kIdDBS;
  }
  std::vector<CChunkArray*> arrays;
  CollectArrays(this, arrays);

  // 1. The data file: the whole tree in data mode, every array inline. Both files are
  // made in memory and written to disk in one piece.
  std::unique_ptr<CDataFile> ddb = CDataFile::CreateInMemory();
  {
    std::vector<std::uint32_t> kinds;
    for (CChunkArray* a : arrays) {
      kinds.push_back(a->GetStorageKind());
      a->SetStorageKind(0);
    }
    CChunkStream data(ddb.get(), 0);
    data.formatVersion = formatVersion_;
    std::uint32_t status = CChunkArray::Write(data);
    for (std::size_t i = 0; i < arrays.size(); ++i) arrays[i]->SetStorageKind(kinds[i]);
    if (status != kChunkOk) return status;
    if (!WriteWholeFile(base + kDataFileExtension, ddb->Bytes())) return kChunkNoFile;
  }

  // 2. Placeholders get the real ids and sizes; parts get their frame index. Both are
  // read from the data file's bytes still in memory.
  CChunkStream data(ddb.get(), 0);
  arrays.clear();
  CollectArrays(this, arrays);
  for (CChunkArray* a : arrays) {
    for (std::int32_t i = 0; i < a->GetChildCount(); ++i) {
      CChunk* child = a->GetChild(i);
      if (!IsChunkPlaceholder(child) || child->GetOffset() < 0) continue;
      data.Seek(child->GetOffset());
      CDummyChunk header;
      header.Read(data);
      child->SetId(header.GetId());
      child->SetSize(header.GetSize());
    }
    if (auto* part = dynamic_cast<CDBDataPhUPart*>(a)) part->ComputeFrameIndex(&data);
  }
  if (data.Failed()) return kChunkBadData;

  // 3. The index file.
  std::unique_ptr<CDataFile> ddi = CDataFile::CreateInMemory();
  CChunkStream index(ddi.get(), 0);
  index.indexMode = 1;
  index.formatVersion = formatVersion_;
  std::uint32_t status = CChunkArray::Write(index);
  if (status != kChunkOk) return status;
  return WriteWholeFile(base + ".ddi", ddi->Bytes()) ? kChunkOk : kChunkNoFile;
}
