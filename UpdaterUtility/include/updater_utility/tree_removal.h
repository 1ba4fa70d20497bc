// Removal of everything inside a folder, reached through an open descriptor of that folder.
//
// Every step works relative to a descriptor: a sub-folder is opened without following a
// link and entered, and its parent is found again through ".." (checked against the device
// and inode recorded on the way down), so neither the length of the paths nor the depth of
// the tree matters and no more than two descriptors are open at any time. Links are
// removed, never followed.
//
// Threads: any thread; two calls must not work on the same tree.
#pragma once

#include <string>

namespace updater_utility {

// Removes every entry inside the folder open as folder_fd (the folder itself stays, and
// folder_fd is neither moved nor closed). On failure returns false with a reason in error
// (the system's message and what was being done); entries removed before it stay removed.
bool empty_folder_at(int folder_fd, std::string& error);

}  // namespace updater_utility
