// The release interface of objects that a maker hands out but keeps owning (string
// lists, phoneme lists, phonemes). The maker holds each such object in its owned-object
// pool and releases it together with itself; the receiver never calls Release.
#pragma once

namespace Osmira4 {

class IAutoReleaseObject {
 public:
  // Slot 0: destroys the object and frees its memory. Called only by the owning pool.
  virtual void Release() = 0;

 protected:
  ~IAutoReleaseObject() = default;
};

}  // namespace Osmira4
