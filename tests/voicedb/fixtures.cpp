/*
 * Builds the chunk bytes that several voice database tests share, by filling real dictionary and
 * envelope objects in memory and serialising them with their own Write method. A helper writes any
 * chunk into a fresh in-memory data file and copies out every byte, header included. The
 * dictionary fixture sets models, envelopes, a codebook, a unit group and resonance templates, so
 * one chunk covers each optional part.
 */
#include "fixtures.h"

#include "sms/envelope.h"
#include "voicedb/codebook.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace voicedbtest {

namespace {

std::string WriteChunk(CChunk& chunk) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  chunk.Write(stream);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

}  // namespace

std::string DictionaryChunkBytes() {
  CPhoneticDictionary dictionary;
  dictionary.SetFlags(CPhoneticDictionary::kHasModels | CPhoneticDictionary::kHasCodebook |
                      CPhoneticDictionary::kHasUnitGroup);
  const char* names[] = {"a", "i", "Sil", "k"};
  const std::int32_t sizes[] = {2, 0};
  for (int i = 0; i < 4; ++i) {
    PhonemeRecord* r = dictionary.AddPhoneme(names[i], i == 3 ? 0 : 1);
    r->code = 100u + static_cast<unsigned>(i);
    // Model i has i+1 states and two streams, and the second stream has size 0. So "a" has 1
    // state, "i" has 2 and "Sil" has 3, which is what the round-trip test checks.
    r->model = new CHMM(i + 1, 2, sizes);
    r->model->GetTransitions()[0] = 0.25 * i;
    if (i < 2) {
      r->firstEnvelope = new CEnvelope(0);
      r->firstEnvelope->SetValue(0.5, 10.0f);
    }
    if (i == 1) r->secondEnvelope = new CEnvelope(3);
  }
  auto* codebook = new CCodebook();
  // Allocate takes a book, a vector length and an entry count. Here book 0 gets length 2 with 3
  // entries and book 2 gets length 1 with 2 entries, leaving book 1 empty between them.
  codebook->Allocate(0, 2, 3);
  codebook->GetEntry(0, 2)[1] = 4.5;
  codebook->Allocate(2, 1, 2);
  dictionary.SetCodebook(codebook);
  // Only "Silence", which is class 1, is given a class envelope.
  auto* group = new CPhoneticUnitGroup(&dictionary);
  group->AddGroup("Vowels");
  group->AddMember(0, "a");
  group->AddMember(0, "i");
  group->AddGroup("Silence");
  group->AddMember(1, "Sil");
  group->SetClassEnvelope(1, new CEnvelope(8));
  dictionary.SetUnitGroup(group);
  dictionary.GetResonanceTemplates()["a"] = {{500.0, -3.0}, {1500.0, -12.5}};
  dictionary.GetResonanceTemplates()["UnvoicedFricativesTemplate"] = {{4000.0, -20.0}};
  return WriteChunk(dictionary);
}

std::string EnvelopeChunkBytes() {
  CEnvelope envelope(0);
  envelope.SetValue(0.25, 50.0f);
  envelope.SetValue(0.75, -150.0f);
  envelope.SetQuantisation(1);
  return WriteChunk(envelope);
}

}  // namespace voicedbtest
