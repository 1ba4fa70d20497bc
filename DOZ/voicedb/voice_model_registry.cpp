/*
 * Pairs four-character chunk ids with factories that default-construct their class and passes each
 * pair to the chunk class registry. A second function runs the four group registrations in turn.
 */
#include "voicedb/voice_model_registry.h"

#include <new>

#include "sms/sms_chunk_classes.h"
#include "sms/sms_frame.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"

namespace {

// The argument is ignored. Nothrow new yields null instead of throwing when allocation fails.
template <typename T>
CChunk* Make(std::uint32_t) {
  return new (std::nothrow) T();
}

// One row of the class table: the id text and its factory.
struct Registration {
  const char* id;
  ChunkFactory factory;
};

}  // namespace

void RegisterVoiceModelChunkClasses() {
  // "ARTp" and "ARTx" share one class. The trailing spaces belong to the ids.
  static const Registration kClasses[] = {
      {"VQM ", Make<CDBVVQM>},
      {"VQMu", Make<CDBVVQMPhU>},
      {"VQMp", Make<CDBVVQMPhUPart>},
      {"TDB ", Make<CDBTimbre>},
      {"TMF ", Make<CDBTimbreFrame>},
      {"TMM ", Make<CDBTimbreModel>},
      {"ART ", Make<CDBVArticulation>},
      {"ARTu", Make<CDBVArticulationTargetPhU>},
      {"ARTp", Make<CDBVArticulationTargetPhUPart>},
      {"ARTx", Make<CDBVArticulationTargetPhUPart>},
      {"NAT ", Make<CDBVNoteAttack>},
      {"NATu", Make<CDBVNoteAttackPhU>},
      {"NATp", Make<CDBVNoteAttackPhUPart>},
      {"NRL ", Make<CDBVNoteRelease>},
      {"NRLu", Make<CDBVNoteReleasePhU>},
      {"NRLp", Make<CDBVNoteReleasePhUPart>},
      {"NTN ", Make<CDBVNoteToNote>},
      {"NTNu", Make<CDBVNoteToNotePhU>},
      {"NTNp", Make<CDBVNoteToNotePhUPart>},
      {"DBV ", Make<CDBVoice>},
      {"STA ", Make<CDBVStationary>},
      {"STAu", Make<CDBVStationaryPhU>},
      {"STAp", Make<CDBVStationaryPhUPart>},
      {"VIB ", Make<CDBVVibrato>},
      {"VIBu", Make<CDBVVibratoPhU>},
      {"VIBp", Make<CDBVVibratoPhUPart>},
      {"VIs ", Make<CDBVVibratoSection>},
  };
  // There is one static entry per table row, so each address given to RegisterChunkClass stays
  // valid for the whole program.
  static ChunkClassEntry entries[sizeof(kClasses) / sizeof(kClasses[0])];
  for (std::size_t i = 0; i < sizeof(kClasses) / sizeof(kClasses[0]); ++i) {
    const char* id = kClasses[i].id;
    // Each table id has exactly four characters and is copied into a NUL-terminated buffer for
    // MakeChunkId.
    const char text[5] = {id[0], id[1], id[2], id[3], '\0'};
    RegisterChunkClass(&entries[i], MakeChunkId(text), kClasses[i].factory);
  }
}

void RegisterAllVoiceLibraryChunkClasses() {
  // The voice database classes come first and the voice model classes last.
  RegisterVoiceDbChunkClasses();
  RegisterEnvelopeChunkClasses();
  RegisterSMSChunkClasses();
  RegisterVoiceModelChunkClasses();
}
