// IUVoiceEditorListener: how the UVoice editor reports to the singleton that created it.
// Internal to the voice database manager.
#pragma once

#include <cstdint>

#include "osmira/uvoice_editor.h"

namespace Osmira4 {

class IUVoiceEditorListener {
 public:
  // Slot 0: an edit was ended; with committed != 0 the change callbacks run. Called on the
  // thread that ended the edit, with no lock held.
  virtual void OnEditFinished(IUVoiceEditor* editor, std::int32_t committed) = 0;
  // Slot 1: the editor is being released; a new editor may be created from now on.
  virtual void OnEditorReleased(IUVoiceEditor* editor) = 0;
  // Slot 2: gives back the hold the editor kept on its creator; called last, after the
  // editor is gone (the creator may be destroyed by it).
  virtual void ReleaseEditorHold() = 0;

 protected:
  ~IUVoiceEditorListener() = default;
};

}  // namespace Osmira4
