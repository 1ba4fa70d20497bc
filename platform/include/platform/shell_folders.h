// Known folders. Every location can be overridden by the environment for tests.
// - application data: $XDG_DATA_HOME, default ~/.local/share
// - documents: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
//   ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, default ~/Documents
// Relative values of the XDG variables are ignored, as the XDG rules say.
// Returns an empty string when no home folder can be found.
#pragma once

#include <string>

namespace platform {

std::string AppDataFolder();
std::string DocumentsFolder();
std::string HomeFolder();  // $HOME, else the password database entry

}  // namespace platform
