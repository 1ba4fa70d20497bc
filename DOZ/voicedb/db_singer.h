// CDBSinger "DBS ": the root of a voice library. On disk the library is an index file
// "<name>.ddi" and a data file "<name>.ddb", where the singer's name is its directory, a
// separator and its folder name. Reading builds the whole tree from the index file and
// keeps the data file open (read by position) so that the bulky spectral data of the
// recorded parts are read only when needed.
//
// Body (index file and ".dat"): for the ids "DBS " and "DBSe" a u32 format version (older
// root ids "ARR2", "ARR3", "ARR4": none, version 2); then the phonetic dictionary as one
// data-mode "PHDC" chunk, also inside an index-mode stream. Children: "timbre" (CDBTimbre)
// and "voice" (CDBVoice).
//
// Writing a readable library (SaveIndexedLibrary) is an extension of ours: the data file
// gets the whole tree in data mode (every array inline), and the index file the tree in
// index mode, each recorded part followed by its index block (voicedb/db_part.h).
// The directory form (Save) writes "<name>.dat", "<name>.tree" and a directory per array.
//
// An empty directory or folder name, or a path that does not fit, opens nothing.
// Ownership: the singer owns its dictionary (also one given to the constructor), its
// children, its data file and stream, and its attachments.
// Thread safety: read once under the engine mutex; afterwards the tree, the dictionary and
// the data file are only read (by position), from any thread. Attachments are filled once
// (AttachOnce) and then only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "voicedb/chunk_array.h"
#include "voicedb/keyword_file.h"
#include "voicedb/phonetic_dictionary.h"

class CDataFile;
class CDBTimbre;
class CDBVoice;

// Engine data kept with a singer and destroyed with it (growl profiles, the articulation
// index): the engine derives its own types from this.
class CSingerAttachment {
 public:
  virtual ~CSingerAttachment();
};

enum SingerLanguage : std::uint8_t { kJapanese = 0, kEnglish = 1, kSpanish = 2, kCatalan = 3 };

class CDBSinger : public CChunkArray {
 public:
  // Takes ownership of `dictionary` (may be null) and copies its resonance templates.
  CDBSinger(CPhoneticDictionary* dictionary, const char* directory, const char* folderName, float samplingRate,
            std::uint8_t language);
  ~CDBSinger() override;

  // Slot 3: ignores the stream; opens "<name>.ddi" (the tree) and "<name>.ddb" (kept
  // open). When a file as written does not exist, the directory's file with that extension
  // in any case is taken, as the voice database manager lists a library: the one named
  // "<name>" in any case ("VOICE.DDI" beside "voice.ddb"), else the first in listing
  // order. 0; kChunkBadData when the index file exists but cannot be read (the singer is
  // then left without children, as for a missing index file). ReadProblem says afterwards
  // whether the files make a library.
  std::uint32_t Read(CChunkStream& stream) override;
  // After Read: the index file it opened or tried; empty before.
  const std::string& GetIndexPath() const { return indexPath_; }
  // After Read: why the singer's files do not make a usable library (an index file that
  // cannot be opened or read, a data file that cannot be opened or whose root chunk does
  // not match the index and fill the file exactly); empty when they do.
  const std::string& ReadProblem() const { return readProblem_; }
  void ReadName(CChunkStream& stream) override;   // slot 5: nothing
  void WriteName(CChunkStream& stream) override;  // slot 6: nothing
  std::uint32_t Save(std::uint32_t variant) override;  // slot 7: the directory form
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  // Reads the tree from an index-mode stream (what Read does with the index file).
  std::uint32_t ReadIndex(CChunkStream& index);
  // Writes "<name>.ddb" and "<name>.ddi" so that Read gives this tree back. 0, or 1 when
  // a file cannot be created, or the write's status.
  std::uint32_t SaveIndexedLibrary();

  // Makes "timbre" and "voice" when missing; the timbre rebuilds its index and the voice
  // makes its missing kinds and binds the dictionary.
  void EnsureTimbreAndVoice();
  // "singer.inf" and "epr_templates.txt" in the directory <name>; 1 when the keyword file
  // cannot be written.
  std::uint32_t SaveSingerTextFiles();
  // Creates the directory <name> (one level); true when it exists afterwards.
  bool MakeFolder() const;

  // The path of the singer's files without extension ("<name>"), or false.
  bool GetBasePath(std::string& out) const;
  // The path of the singer's data file ("<name>.ddb", or the existing file of that name
  // whose extension differs only in case), or false.
  bool GetDataFilePath(std::string& out) const;

  CChunkStream* GetDataStream() const { return dataStream_.get(); }
  CPhoneticDictionary* GetDictionary() const { return dictionary_.get(); }
  CDBTimbre* GetTimbre() const;
  CDBVoice* GetVoice() const;
  std::uint8_t GetLanguage() const { return language_; }
  float GetSamplingRate() const { return samplingRate_; }
  const std::string& GetSingerName() const { return singerName_; }
  void SetSingerName(const char* name) { singerName_ = name ? name : ""; }
  // The "Language" keyword's text; null for a language without one.
  const char* GetLanguageText() const { return hasLanguage_ ? languageText_.c_str() : nullptr; }
  std::uint32_t GetFormatVersion() const { return formatVersion_; }
  void SetFormatVersion(std::uint32_t v) { formatVersion_ = v; }
  ResonanceTemplateMap& GetResonanceTemplates() { return templates_; }
  CKeywordFile& GetKeywords() { return keywords_; }

  // Slots for engine data: 0 and 1 the voice-quality profile containers, 2 the
  // articulation index.
  static constexpr int kAttachmentCount = 3;
  // The attachment in `slot`, or null; safe from any thread (an attachment published by
  // AttachOnce is seen whole).
  CSingerAttachment* GetAttachment(int slot) const;
  // The attachment in `slot`; when the slot is empty, `make` builds it first. Each slot is
  // filled once and then never replaced, so every engine instance may read it without a
  // lock: callers that meet an empty slot at the same time wait for the one that builds
  // (the singer's attachment lock, held only while a slot is filled) and all get the same
  // object. A null from `make` leaves the slot empty; an exception from it passes.
  CSingerAttachment* AttachOnce(int slot, const std::function<std::unique_ptr<CSingerAttachment>()>& make);
  // Replaces the attachment of `slot` (the old one is destroyed): only while no engine
  // instance reads the singer (tests, tools).
  void SetAttachment(int slot, std::unique_ptr<CSingerAttachment> attachment);

 private:
  bool HasUsableName() const { return usableName_; }
  // Opens the data file beside `base` and returns its path.
  std::string OpenDataFile(const std::string& base);
  // The data file's root chunk header against the index: same id, and a size that equals
  // the index's and the file's. Empty when it matches, else the reason.
  std::string CheckDataFile(const std::string& path) const;

  std::uint8_t language_;
  float samplingRate_;
  std::string languageText_;
  bool hasLanguage_ = false;
  std::unique_ptr<CPhoneticDictionary> dictionary_;
  CKeywordFile keywords_;
  ResonanceTemplateMap templates_;
  std::unique_ptr<CDataFile> dataFile_;
  std::unique_ptr<CChunkStream> dataStream_;
  std::string singerName_ = "Undefined";
  std::unique_ptr<CSingerAttachment> attachments_[kAttachmentCount];
  std::atomic<CSingerAttachment*> published_[kAttachmentCount] = {};
  std::mutex attachMutex_;  // held while a slot is filled
  std::uint32_t formatVersion_ = 3;
  bool usableName_ = false;
  std::string readProblem_;
  std::string indexPath_;
};
