// Registry keys and value names the voice database manager reads and writes.
#pragma once

#include <cstdint>

#include "platform/wide.h"

namespace Osmira4 {

// Machine-wide (root 0) keys of the installed voice libraries, in scan order.
struct VoiceLibraryKey {
  const platform::wchar* path;
  std::uint32_t generation;
};
inline constexpr VoiceLibraryKey kVoiceLibraryKeys[] = {
    {u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE2", 2},
    {u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE3", 3},
    {u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE", 4},
    {u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE41", 4},
};

// Machine-wide key of the cross-synthesis groups.
inline constexpr const platform::wchar* kXSynthKey =
    u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\COMMON\\X-SYNTH";
// Machine-wide key holding ROOT_PATH, the runtime folder.
inline constexpr const platform::wchar* kCommonKey = u"SOFTWARE\\CantavisApi4\\COMMON";
// Folder of the expression library under ROOT_PATH.
inline constexpr const platform::wchar* kExpLibSubfolder = u"expdbdir/vexp1";

// Per-user (root 1) keys, under kUserBaseKey + "\" + host application id.
inline constexpr const platform::wchar* kUserBaseKey = u"Software\\CantavisApi4";
inline constexpr const platform::wchar* kUVoiceConfName = u"UVOICE_UCONF";
inline constexpr const platform::wchar* kRegisteredPresetsName = u"RegisteredPresets";

// Value length limits when read, in UTF-16 units.
inline constexpr std::uint32_t kMaxIdUnits = 16;
inline constexpr std::uint32_t kMaxDrpUnits = 6;
inline constexpr std::uint32_t kMaxPathUnits = 4096;
inline constexpr std::uint32_t kMaxNumberUnits = 5;
inline constexpr std::uint32_t kMaxNameUnits = 260;
inline constexpr std::uint32_t kMaxPresetSecondaryIdUnits = 17;

// Highest bank select and program change.
inline constexpr std::int32_t kMaxBankSelect = 127;
inline constexpr std::int32_t kMaxProgramChange = 127;

}  // namespace Osmira4
