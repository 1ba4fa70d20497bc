// Known folders. Every location can be overridden by the environment for tests.
// - application data: $XDG_DATA_HOME, default ~/.local/share
// - documents: $XDG_DOCUMENTS_DIR, default ~/Documents
// Returns an empty string when no home folder can be found.
#pragma once

#include <string>

namespace platform {

std::string AppDataFolder();
std::string DocumentsFolder();
std::string HomeFolder();  // $HOME, else the password database entry

}  // namespace platform
