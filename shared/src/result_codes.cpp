/*
 * Pairs result codes with fixed UTF-16 message text and turns a code into its message.
 * GetErrorMessage scans the table from the first row, so when a code appears in more than one row,
 * as 0 does, the earliest row decides the text. The lookup never returns null: an absent code and
 * a row without a message both yield an empty string, so callers can print the result without
 * checking it.
 */
#include "shared/result_codes.h"

namespace Osmira4 {

// Row 43 (0x83100307) carries no message: the code reads as the empty text.
const ErrorMessageEntry ErrorMessageTable[kErrorMessageTableRows] = {
    {0x00000000, u"OK"},
    {0x00000000, u"OK"},
    {0x83100001, u"Not initialized."},
    {0x83100002, u"Cannot initialize unknown reason."},
    {0x83100003, u"Not enough memory."},
    {0x83100004, u"Invalid environment."},
    {0x83100005, u"Invalid instance."},
    {0x83100006, u"Invalid OpenCANTAVIS module path."},
    {0x83100007, u"Cannot load OpenCANTAVIS module."},
    {0x83100008, u"Does not suit OpenCANTAVIS protocol."},
    {0x83100009, u"Invalid parameters."},
    {0x8310000A, u"Invalid API version."},
    {0x8310000B, u"Invalid application ID."},
    {0x83100101, u"No R2ER module is installed."},
    {0x83100102, u"Specified R2ER module is not installed."},
    {0x83100103, u"Invalid R2ER module path."},
    {0x83100104, u"Cannot load R2ER module."},
    {0x83100105, u"R2ER module has been already loaded."},
    {0x83100106, u"Does not suit R2ER protocol."},
    {0x83100107, u"R2ER module has been already unloaded."},
    {0x83100108, u"Cannot create a R2ER instance."},
    {0x83100109, u"R2ER instance does not exist."},
    {0x8310010A, u"R2ER instance is duplicated."},
    {0x83100110, u"No lyrics."},
    {0x83100111, u"No syllables."},
    {0x83100112, u"No phonemes."},
    {0x83100113, u"Cannot put syllables to R2ER."},
    {0x83100114, u"Cannot get phonemes from R2ER."},
    {0x83100201, u"No UDM module is installed."},
    {0x83100202, u"Specified UDM module is not installed."},
    {0x83100203, u"Invalid UDM module path."},
    {0x83100204, u"Cannot load UDM module."},
    {0x83100205, u"UDM module has been already loaded."},
    {0x83100206, u"Does not suit UDM protocol."},
    {0x83100207, u"UDM module has been already unloaded."},
    {0x83100208, u"Initialize UDM failed."},
    {0x83100301, u"Invalid DOZ module directory path."},
    {0x83100302, u"Cannot load DOZ module."},
    {0x83100303, u"Cannot initialize DOZ module."},
    {0x83100304, u"DOZ module has been already loaded."},
    {0x83100305, u"Does not suit DOZ protocol."},
    {0x83100306, u"DOZ module has been already unloaded."},
    {0x83100307, nullptr},
    {0x83100308, u"Cannot create a DOZ instance."},
    {0x83100309, u"Invalid parameter."},
    {0x83100401, u"Invalid DBM module directory path."},
    {0x83100402, u"Cannot load DBM module."},
    {0x83100403, u"Cannot load DBM module."},
    {0x83100404, u"DBM module has been already loaded."},
    {0x83100405, u"Does not suit DBM protocol."},
    {0x83100406, u"DBM module has been already unloaded."},
    {0x83100411, u"No valid voice libraries are not installed."},
    {0x83100412, u"No valid expression library is not installed."},
    {0x83100413, u"Cannot write UVoice user conf."},
    {0x83100421, u"DBM module has not been initialized."},
    {0x83100422, u"Invalid parameter."},
    {0x83100481, u"IUVoiceEditor has been already exist."},
    {0x83100482, u"Inconsistent UVoice user confs exist."},
    {0x83100483, u"Program change is full."},
    {0x83100484, u"Cannot delete default UVoice."},
    {0x83100485, u"Cannot delete unique UVoice."},
    {0x83100486, u"Mismatch Primary/Secondary UVoices."},
    {0x93100401, u"Program change is full."},
};

// The search is linear over kErrorMessageTableRows entries. Every pointer returned is a string
// literal with static storage, so it stays valid for the whole run and the caller never frees it.
const platform::wchar* GetErrorMessage(std::uint32_t code) noexcept {
  for (const ErrorMessageEntry& row : ErrorMessageTable) {
    // The first row whose code matches ends the search, even when that row's message is null;
    // later rows are not consulted.
    if (row.code == code) return row.message ? row.message : u"";
  }
  // A code that no row holds, such as 0x83100500, gets the same empty text as a row without a
  // message, so an empty result cannot tell the two cases apart.
  return u"";
}

}  // namespace Osmira4
