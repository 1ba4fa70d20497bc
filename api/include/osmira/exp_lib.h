// The expression library and its vibrato presets with their breakpoint curves. Read-only
// items of the voice database manager.
//
// Ownership: the IExpLib from IDBM::GetExpLib and everything reached from it belong to the
// voice database and stay valid until Terminate. CreateVibratoIterator returns an iterator
// that the caller releases; presets, lists and points reached through it stay valid until
// that release. Nothing else is released by its receiver.
// Thread safety: the getters only read immutable fields and may be called from any thread.
#pragma once

#include <cstdint>

namespace Osmira4 {

class IExpVibratoIter;

// One breakpoint of a vibrato curve.
class IExpVibratoBP {
 public:
  // Slot 0: position.
  virtual double GetX() = 0;
  // Slot 1: value.
  virtual std::int32_t GetY() = 0;

 protected:
  ~IExpVibratoBP() = default;
};

// An ordered breakpoint curve.
class IExpVibratoBPList {
 public:
  // Slot 0: number of points.
  virtual std::int32_t GetCount() = 0;
  // Slot 1: the index-th point (owned by the list), or null for an index at or above the count.
  virtual IExpVibratoBP* GetBP(std::uint32_t index) = 0;

 protected:
  ~IExpVibratoBPList() = default;
};

// Kinds of breakpoint curves of a vibrato preset.
enum ExpVibratoCurveKind : std::int32_t {
  kExpVibratoDepth = 0,
  kExpVibratoRate = 1,
};

// One vibrato preset.
class IExpVibrato {
 public:
  // Slot 0: the preset number.
  virtual std::uint32_t GetID() = 0;
  // Slot 1: the preset's name.
  virtual const char16_t* GetName() = 0;
  // Slot 2: the preset's file name.
  virtual const char16_t* GetFileName() = 0;
  // Slot 3: the curve of a kind (ExpVibratoCurveKind) owned by the preset, or null when
  // the preset has no curve of that kind.
  virtual IExpVibratoBPList* GetBPList(std::int32_t kind) = 0;

 protected:
  ~IExpVibrato() = default;
};

// The expression library.
class IExpLib {
 public:
  // Slot 0: the library's name.
  virtual const char16_t* GetName() = 0;
  // Slot 1: the path of the library's database (.ddb) file.
  virtual const char16_t* GetPath() = 0;
  // Slot 2: a new iterator over deep copies of the presets, in library order; the caller
  // releases it.
  virtual IExpVibratoIter* CreateVibratoIterator() = 0;

 protected:
  ~IExpLib() = default;
};

}  // namespace Osmira4
