// Iterators over copies of the voice database's items.
//
// Every iterator copies the items when it is created (under the voice database's data
// lock), so a reader can walk them while the voice database changes. The creator puts the
// cursor on the first item.
//
// Ownership: the caller releases an iterator with Release (slot 0). Items returned by Next
// belong to the iterator and stay valid, unchanged, until it is released.
// Thread safety: an iterator has no lock; one thread at a time may use it.
//
// The four typed iterators share slots 0 to 3 of IDBMItemIter and declare slot 4, Next,
// with their own item type, so the layout is that of IDBMItemIter with a typed Next.
#pragma once

#include <cstdint>

#include "osmira/exp_lib.h"
#include "osmira/uvoice.h"
#include "osmira/voice_lib.h"
#include "osmira/xsynth_group.h"

namespace Osmira4 {

class IDBMItemIter {
 public:
  // Slot 0: deletes the copies and the iterator.
  virtual void Release() = 0;
  // Slot 1: number of copied items.
  virtual std::int32_t GetCount() = 0;
  // Slot 2: puts the cursor back on the first item.
  virtual void Reset() = 0;
  // Slot 3: 1 while the cursor is not past the last item, else 0.
  // (Slot 4, Next, is declared by each typed iterator: it returns the item at the cursor
  // and advances, or null once the cursor is past the last item.)
  virtual std::int32_t HasNext() = 0;

 protected:
  ~IDBMItemIter() = default;
};

// UVoices ordered by (bank select, program change). The items are IUVoice2 objects.
class IUVoiceIter : public IDBMItemIter {
 public:
  // Slot 4.
  virtual IUVoice* Next() = 0;

 protected:
  ~IUVoiceIter() = default;
};

// Voice libraries ordered by id (plain UTF-16 code-unit comparison).
class IVoiceLibIter : public IDBMItemIter {
 public:
  // Slot 4.
  virtual IVoiceLib* Next() = 0;

 protected:
  ~IVoiceLibIter() = default;
};

// Vibrato presets (deep copies, curves included) in library order.
class IExpVibratoIter : public IDBMItemIter {
 public:
  // Slot 4.
  virtual IExpVibrato* Next() = 0;

 protected:
  ~IExpVibratoIter() = default;
};

// Cross-synthesis groups in their order.
class IXSynthGroupIter : public IDBMItemIter {
 public:
  // Slot 4.
  virtual IXSynthGroup* Next() = 0;

 protected:
  ~IXSynthGroupIter() = default;
};

}  // namespace Osmira4
