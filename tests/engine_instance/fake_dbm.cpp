/*
 * Serves voice database manager queries for engine tests from in-memory lists. FakeDBM owns every
 * voice library, the expression library and each UVoice it creates, and deletes them in its
 * destructor or when they are replaced, so pointers it hands out go stale at that point. Voice
 * libraries and vibrato presets are handed out through heap-allocated ListIter objects, which copy
 * the pointer list and delete themselves on Release. Optional hooks run at the start of GetUVoice
 * and CreateVoiceLibIterator.
 */
#include "fake_dbm.h"


namespace enginetest {
namespace {

// Widens each byte to one UTF-16 unit on its own, so only ASCII keeps its meaning; a multi-byte
// UTF-8 character becomes several units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Walks a copied list of pointers it does not own, so the items must outlive it. Next yields the
// items in order and then nullptr. Release deletes the iterator itself, so it must not be used or
// deleted afterwards.
template <class Item, class Base>
class ListIter final : public Base {
 public:
  explicit ListIter(std::vector<Item*> items) : items_(std::move(items)) {}
  void Release() override { delete this; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void Reset() override { next_ = 0; }
  std::int32_t HasNext() override { return next_ < items_.size() ? 1 : 0; }
  Item* Next() override { return next_ < items_.size() ? items_[next_++] : nullptr; }

 private:
  std::vector<Item*> items_;
  std::size_t next_ = 0;
};

}  // namespace

class FakeVoiceLib final : public Osmira4::IVoiceLib {
 public:
  FakeVoiceLib(const std::string& id, const std::string& path, std::uint32_t language)
      : id_(Wide(id)), path_(Wide(path)), language_(language) {}
  const platform::wchar* GetID() override { return id_.c_str(); }
  const platform::wchar* GetDRP() override { return u""; }
  std::uint32_t GetLanguageID() override { return language_; }
  std::uint32_t GetGeneration() override { return 4; }
  const platform::wchar* GetName() override { return id_.c_str(); }
  const platform::wchar* GetPath() override { return path_.c_str(); }
  std::int32_t GetDefaultParameter(std::uint32_t) override { return 64; }
  const std::u16string& id() const { return id_; }

 private:
  std::u16string id_, path_;
  std::uint32_t language_;
};

class FakeVibrato final : public Osmira4::IExpVibrato {
 public:
  FakeVibrato(std::uint32_t id, const std::string& name) : id_(id), name_(Wide(name)) {}
  std::uint32_t GetID() override { return id_; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetFileName() override { return u""; }
  Osmira4::IExpVibratoBPList* GetBPList(std::int32_t) override { return nullptr; }

 private:
  std::uint32_t id_;
  std::u16string name_;
};

class FakeExpLib final : public Osmira4::IExpLib {
 public:
  FakeExpLib(const std::string& path, std::vector<std::pair<std::uint32_t, std::string>> presets) : path_(Wide(path)) {
    for (auto& p : presets) vibratos_.push_back(new FakeVibrato(p.first, p.second));
  }
  ~FakeExpLib() {
    for (auto* v : vibratos_) delete v;
  }
  const platform::wchar* GetName() override { return u"exp"; }
  const platform::wchar* GetPath() override { return path_.c_str(); }
  // Each call returns a new iterator that the caller must Release; the vibratos stay owned by this
  // library and die with it.
  Osmira4::IExpVibratoIter* CreateVibratoIterator() override {
    return new ListIter<Osmira4::IExpVibrato, Osmira4::IExpVibratoIter>(
        std::vector<Osmira4::IExpVibrato*>(vibratos_.begin(), vibratos_.end()));
  }

 private:
  std::u16string path_;
  std::vector<FakeVibrato*> vibratos_;
};

class FakeUVoice final : public Osmira4::IUVoice {
 public:
  FakeUVoice(std::int32_t bank, std::int32_t program, const std::string& id)
      : bank_(bank), program_(program), id_(Wide(id)) {}
  std::int32_t GetBankSelect() override { return bank_; }
  std::int32_t GetProgramChange() override { return program_; }
  std::int32_t GetParameter(std::uint32_t) override { return 64; }
  std::int32_t IsDefault() override { return 0; }
  const platform::wchar* GetName() override { return id_.c_str(); }
  const platform::wchar* GetVoiceLibName() override { return id_.c_str(); }
  const platform::wchar* GetVoiceLibID() override { return id_.c_str(); }

 private:
  std::int32_t bank_, program_;
  std::u16string id_;
};

FakeDBM::FakeDBM() = default;

FakeDBM::~FakeDBM() {
  for (auto* l : libraries_) delete l;
  delete expression_;
  for (auto& [k, u] : uvoices_) delete u;
}

void FakeDBM::AddVoiceLibrary(const std::string& id, const std::string& dataPath, std::uint32_t language) {
  libraries_.push_back(new FakeVoiceLib(id, dataPath, language));
}

void FakeDBM::SetExpressionLibrary(const std::string& dataPath,
                                   std::vector<std::pair<std::uint32_t, std::string>> presets) {
  // Replacing frees the previous library and its vibratos, which leaves any earlier GetExpLib
  // result or vibrato item dangling.
  delete expression_;
  expression_ = new FakeExpLib(dataPath, std::move(presets));
}

void FakeDBM::RemoveExpressionLibrary() {
  delete expression_;
  expression_ = nullptr;
}

void FakeDBM::AddUVoice(std::int32_t bank, std::int32_t program, const std::string& libraryId) {
  // operator[] inserts a null slot for a new key, so the delete does nothing then; for a repeated
  // key the old UVoice is freed. For example, AddUVoice(0, 3, "x") then AddUVoice(0, 3, "y")
  // leaves one entry that reads "y".
  auto*& slot = uvoices_[{bank, program}];
  delete slot;
  slot = new FakeUVoice(bank, program, libraryId);
}

Osmira4::IUVoice* FakeDBM::GetUVoice(std::int32_t bank, std::int32_t program) {
  // The hook runs before the search, so UVoices it adds or replaces are already visible to this
  // same call.
  if (uvoiceHook_) uvoiceHook_(bank, program);
  auto it = uvoices_.find({bank, program});
  return it == uvoices_.end() ? nullptr : it->second;
}

Osmira4::IVoiceLib* FakeDBM::GetVoiceLib(const platform::wchar* id) {
  // Compares for exact equality in insertion order, so when ids repeat the first library added
  // wins.
  if (id == nullptr) return nullptr;
  for (auto* l : libraries_) {
    if (l->id() == id) return l;
  }
  return nullptr;
}

Osmira4::IVoiceLibIter* FakeDBM::CreateVoiceLibIterator() {
  // The hook runs before the count goes up and before the list is copied, so libraries it adds
  // appear in the returned iterator.
  if (iteratorHook_) iteratorHook_();
  ++iteratorsCreated_;
  return new ListIter<Osmira4::IVoiceLib, Osmira4::IVoiceLibIter>(
      std::vector<Osmira4::IVoiceLib*>(libraries_.begin(), libraries_.end()));
}

// This is nullptr before any SetExpressionLibrary and after RemoveExpressionLibrary.
Osmira4::IExpLib* FakeDBM::GetExpLib() { return expression_; }

}  // namespace enginetest
