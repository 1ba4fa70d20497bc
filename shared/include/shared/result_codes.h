// Result codes of the API library and the voice database manager, and their messages.
//
// A ResultCode is 0 for success. Failures have the form 0x8310GGNN, the group GG in the
// third byte (00 general, 01 lyric-to-phoneme, 02 user dictionary, 03 synthesis engine,
// 04 voice database). Warnings have 0x9310 or 0xA310 as their high 16 bits and do not stop
// a sequence of steps.
//
// Thread safety: every function here is pure over constant data and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

namespace Osmira4 {

using ResultCode = std::uint32_t;

inline constexpr ResultCode kResultOk = 0x00000000;

// General.
inline constexpr ResultCode kResultNotInitialized = 0x83100001;
inline constexpr ResultCode kResultCannotInitialize = 0x83100002;
inline constexpr ResultCode kResultOutOfMemory = 0x83100003;
inline constexpr ResultCode kResultInvalidEnvironment = 0x83100004;
inline constexpr ResultCode kResultInvalidInstance = 0x83100005;
inline constexpr ResultCode kResultInvalidModulePath = 0x83100006;
inline constexpr ResultCode kResultCannotLoadModule = 0x83100007;
inline constexpr ResultCode kResultModuleProtocol = 0x83100008;
inline constexpr ResultCode kResultInvalidParameters = 0x83100009;
inline constexpr ResultCode kResultInvalidApiVersion = 0x8310000A;
inline constexpr ResultCode kResultInvalidApplicationId = 0x8310000B;

// Lyric-to-phoneme (R2ER) modules and converters.
inline constexpr ResultCode kResultNoR2erModule = 0x83100101;
inline constexpr ResultCode kResultR2erModuleNotInstalled = 0x83100102;
inline constexpr ResultCode kResultInvalidR2erModulePath = 0x83100103;
inline constexpr ResultCode kResultCannotLoadR2erModule = 0x83100104;
inline constexpr ResultCode kResultR2erModuleAlreadyLoaded = 0x83100105;
inline constexpr ResultCode kResultR2erProtocol = 0x83100106;
inline constexpr ResultCode kResultR2erModuleAlreadyUnloaded = 0x83100107;
inline constexpr ResultCode kResultCannotCreateR2erInstance = 0x83100108;
inline constexpr ResultCode kResultR2erInstanceMissing = 0x83100109;
inline constexpr ResultCode kResultR2erInstanceDuplicated = 0x8310010A;
inline constexpr ResultCode kResultNoLyrics = 0x83100110;
inline constexpr ResultCode kResultNoSyllables = 0x83100111;
inline constexpr ResultCode kResultNoPhonemes = 0x83100112;
inline constexpr ResultCode kResultCannotPutSyllables = 0x83100113;
inline constexpr ResultCode kResultCannotGetPhonemes = 0x83100114;

// User dictionary (UDM) modules.
inline constexpr ResultCode kResultNoUdmModule = 0x83100201;
inline constexpr ResultCode kResultUdmModuleNotInstalled = 0x83100202;
inline constexpr ResultCode kResultInvalidUdmModulePath = 0x83100203;
inline constexpr ResultCode kResultCannotLoadUdmModule = 0x83100204;
inline constexpr ResultCode kResultUdmModuleAlreadyLoaded = 0x83100205;
inline constexpr ResultCode kResultUdmProtocol = 0x83100206;
inline constexpr ResultCode kResultUdmModuleAlreadyUnloaded = 0x83100207;
inline constexpr ResultCode kResultUdmInitFailed = 0x83100208;

// Synthesis engine (DOZ) module.
inline constexpr ResultCode kResultInvalidDozModulePath = 0x83100301;
inline constexpr ResultCode kResultCannotLoadDozModule = 0x83100302;
inline constexpr ResultCode kResultCannotInitializeDozModule = 0x83100303;
inline constexpr ResultCode kResultDozModuleAlreadyLoaded = 0x83100304;
inline constexpr ResultCode kResultDozProtocol = 0x83100305;
inline constexpr ResultCode kResultDozModuleAlreadyUnloaded = 0x83100306;
inline constexpr ResultCode kResultCannotCreateDozInstance = 0x83100308;
inline constexpr ResultCode kResultDozInvalidParameter = 0x83100309;

// Voice database manager (DBM).
inline constexpr ResultCode kResultInvalidDbmModulePath = 0x83100401;
inline constexpr ResultCode kResultCannotLoadDbmModule = 0x83100402;
inline constexpr ResultCode kResultCannotLoadDbmModule2 = 0x83100403;
inline constexpr ResultCode kResultDbmModuleAlreadyLoaded = 0x83100404;
inline constexpr ResultCode kResultDbmProtocol = 0x83100405;
inline constexpr ResultCode kResultDbmModuleAlreadyUnloaded = 0x83100406;
inline constexpr ResultCode kResultNoVoiceLibraries = 0x83100411;
inline constexpr ResultCode kResultNoExpressionLibrary = 0x83100412;
inline constexpr ResultCode kResultCannotWriteUVoiceConf = 0x83100413;
inline constexpr ResultCode kResultDbmNotInitialized = 0x83100421;
inline constexpr ResultCode kResultDbmInvalidParameter = 0x83100422;
inline constexpr ResultCode kResultEditorExists = 0x83100481;
inline constexpr ResultCode kResultInconsistentUVoiceConfs = 0x83100482;
inline constexpr ResultCode kResultProgramChangeFull = 0x83100483;
inline constexpr ResultCode kResultCannotDeleteDefaultUVoice = 0x83100484;
inline constexpr ResultCode kResultCannotDeleteUniqueUVoice = 0x83100485;
inline constexpr ResultCode kResultUVoiceMismatch = 0x83100486;

// Warnings.
inline constexpr ResultCode kWarningProgramChangeFull = 0x93100401;

// One row of the message table. `message` may be null: such a row has no message.
struct ErrorMessageEntry {
  std::uint32_t code;
  const platform::wchar* message;
};

inline constexpr std::size_t kErrorMessageTableRows = 63;
// The constant code-to-message table, in its fixed order (code 0 stands twice).
extern const ErrorMessageEntry ErrorMessageTable[kErrorMessageTableRows];

// The message of a code: the first row of the table with that code gives its text; no
// such row, or a row without a message, gives "" (never null). The returned text is
// constant and lives as long as the library.
const platform::wchar* GetErrorMessage(std::uint32_t code) noexcept;

// True for a warning: high 16 bits 0x9310 or 0xA310.
constexpr bool IsWarningResult(ResultCode code) noexcept {
  const ResultCode high = code & 0xFFFF0000u;
  return high == 0x93100000u || high == 0xA3100000u;
}

// True when a code stops a sequence of steps: any non-zero code that is not a warning.
// Success (0) is never fatal.
constexpr bool IsFatalResult(ResultCode code) noexcept {
  return code != kResultOk && !IsWarningResult(code);
}

}  // namespace Osmira4
