// IOsmira: the host's entry object, obtained with the API library's CreateOsmira export.
//
// It reports the last error of its own calls, gives the message of any ResultCode, creates
// registry-access objects and lyric converters, and hands out the module wrappers that
// Initialize loaded.
//
// Ownership: a process-wide reference-counted singleton; every CreateOsmira is given back
// with one Release. Settings objects and converters are released by the caller; module
// wrappers (slots 8 to 13) belong to the API library and are valid until Terminate.
// Thread safety: slots 0 and 6 to 13 serialise on the API library's lock (the lock of
// Initialize and Terminate); slots 1 to 3 take no lock, so a last error read on one thread
// may change under a call on another.
// Errors: slots 6 to 13 clear the last error first; a failure stores its code and message.
#pragma once

#include <cstdint>

#include "osmira/dbm_module.h"
#include "osmira/dse_module.h"
#include "osmira/g2pa_converter.h"
#include "osmira/g2pa_module.h"
#include "osmira/settings.h"
#include "osmira/udm_module.h"

namespace Osmira4 {

class IOsmira {
 public:
  // Slot 0: gives back one reference; the last one destroys the object.
  virtual void Release() = 0;
  // Slot 1: the code of the last failed call (0 after a successful one).
  virtual std::uint32_t GetLastErrorCode() = 0;
  // Slot 2: its message ("" after success), valid until the next call on this object.
  virtual const char16_t* GetLastErrorMessage() = 0;
  // Slot 3: the message of any code (constant text); the last error is not touched.
  virtual const char16_t* GetErrorMessage(std::uint32_t code) = 0;
  // Slots 4 and 5: reserved; they do nothing.
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  // Slot 6: a new registry-access object, released by the caller; null when it cannot be
  // allocated.
  virtual ISettings* CreateSettings() = 0;
  // Slot 7: a new converter of the language, released by the caller; null on failure
  // (0x83100102 when the language has no lyric module).
  virtual IG2PAConverter* CreateR2ERConverter(std::int32_t languageId) = 0;
  // Slot 8: the lyric module wrapper of the language, or null (0x83100102).
  virtual IG2PAModule* GetR2ERModule(std::int32_t languageId) = 0;
  // Slot 9: the user dictionary wrapper of the language, the same object as slot 10, or
  // null (0x83100202).
  virtual IUDMModule* GetUDMModule(std::int32_t languageId) = 0;
  // Slot 10: the user dictionary wrapper of the language, or null (0x83100202).
  virtual IMutableUDMModule* GetMutableUDMModule(std::int32_t languageId) = 0;
  // Slot 11: the engine wrapper, or null (0x83100302).
  virtual IDSEModule2* GetDOZModule() = 0;
  // Slot 12: the voice database wrapper, or null (0x83100402).
  virtual IDBMModule* GetDBMModule() = 0;
  // Slot 13: the same object as slot 12, as IDBMModule2.
  virtual IDBMModule2* GetDBMModule2() = 0;

 protected:
  ~IOsmira() = default;
};

}  // namespace Osmira4
