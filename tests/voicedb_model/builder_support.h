// The builder's library, written once per test program into a temporary folder.
#pragma once

#include <memory>
#include <string>

#include "library_writer.h"
#include "synthetic_voice.h"
#include "support/temp_dir.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"

namespace buildertest {

// The folder holding "voice.ddi"/"voice.ddb" and "exp.ddi"/"exp.ddb".
const std::string& LibraryFolder();
// A singer opened from the folder (timbre and voice ensured).
std::unique_ptr<CDBSinger> OpenSinger(const std::string& folderName);
// The part of a unit of the synthetic singer, or null.
CDBDataPhUPart* FindPart(CDBSinger& singer, const voicelib::UnitSpec& spec);

}  // namespace buildertest
