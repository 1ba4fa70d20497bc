// The voice database manager's singletons as handed out: IMutableDBM (from CreateDBM) and
// IMutableDBM2 (from CreateDBM2), which add the creation of the UVoice editor.
//
// Slot 13 is CreateUVoiceEditor in IMutableDBM but CreateXSynthGroupIterator in
// IMutableDBM2 (whose CreateUVoiceEditor is slot 15).
//
// Ownership and thread safety: as IDBM (dbm.h). The editor returned is released by its
// creator with IUVoiceEditor::Release.
#pragma once

#include "osmira/dbm.h"
#include "osmira/uvoice_editor.h"

namespace Osmira4 {

class IMutableDBM : public IDBM {
 public:
  // Slot 13: the process's single editor, or null (0x83100481 while an editor is open,
  // 0x83100421 while not initialised).
  virtual IUVoiceEditor* CreateUVoiceEditor() = 0;

 protected:
  ~IMutableDBM() = default;
};

class IMutableDBM2 : public IDBM2 {
 public:
  // Slot 15: as IMutableDBM::CreateUVoiceEditor.
  virtual IUVoiceEditor2* CreateUVoiceEditor() = 0;

 protected:
  ~IMutableDBM2() = default;
};

}  // namespace Osmira4
