// File operations of the update that must never leave a half-copied product behind:
// checks of source paths, a single-file copy that refuses to overwrite, a folder-tree copy
// that undoes itself on failure, a folder-tree move that copies first, deletes the sources
// afterwards and rolls back when a deletion fails, and a file copy that replaces its
// destination atomically.
//
// A file copy keeps the source's permission bits and works between any two file systems:
// the kernel's in-kernel copy goes first, plain reads and writes where it is refused.
//
// Walks never follow links: a link inside a tree is copied (and moved) as a link. Folders
// are walked depth first, each listed in sorted order (case-insensitive, then ordinal).
// Messages go to the log; those of the checks, copy_file and rollback end with a line feed
// of their own, and paths in them are written in double quotes with '"' and '&' escaped by
// '&'. Results are booleans; file-system exceptions never leave these functions.
//
// Threads: the caller's thread (the updater's user-interface thread); no locking.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "updater_utility/tiny_logger.h"

namespace updater_utility {

namespace fs = boost::filesystem;

// (source file, destination file) pairs in copy order: what the undo and the rollback use.
using copy_record = std::vector<std::pair<fs::path, fs::path>>;

// The path in double quotes, '"' and '&' inside preceded by '&'.
std::string quote_path(const fs::path& path);

// True when the path is an existing folder (a link to a folder is not one).
bool copy_directory_validate(const fs::path& path, tiny_logger& log);
// True when the path is an existing regular file (a link is not one).
bool copy_validate(const fs::path& path, tiny_logger& log);
// Copies one regular file, creating the destination's missing folders; an existing
// destination makes the copy fail.
bool copy_file(const fs::path& source, const fs::path& destination, tiny_logger& log);
// Copies (move false) or moves (move true) every file of the source tree into the
// destination folder. A failed copy deletes the copies made and the destination folder
// when it is then empty; a failed deletion during a move runs rollback.
bool copy_directory(const fs::path& source, const fs::path& destination, tiny_logger& log,
                    bool move);
bool copy_directory_with_rollback(const fs::path& source, const fs::path& destination,
                                  tiny_logger& log);

struct rollback_state {
  fs::path destination;
  const copy_record& record;
  tiny_logger& log;
};
// Copies back every source file that no longer exists from its copy; then deletes the
// destination folder, but only when every source exists again (otherwise the copies
// are the only place the data lives, and the destination is kept and an error logged).
void rollback(const rollback_state& state);

// Copies one file to destination (creating its missing folders) through a temporary file
// in the destination's folder that is flushed and renamed into place, so the destination
// is either the old file or the complete new one. With overwrite false an existing
// destination makes it fail. The source stays where it is.
bool safe_move_file_(const fs::path& source, const fs::path& destination, tiny_logger& log,
                     bool overwrite);

// Deletes a folder tree (or a single file or link) depth first, never following a link;
// the seam may fail any deletion. Stops at the first deletion that fails, leaving the rest
// (a partly deleted tree) and the error in ec. A path that does not exist is a success.
bool remove_tree(const fs::path& path, boost::system::error_code& ec);

// Test seam. The injector, when set, is asked before each file copy (with the path being
// written) and each deletion (with the path being deleted); a non-zero error code makes
// that operation fail with it. Returns the previous injector.
enum class fs_operation { copy, remove };
using fs_failure_injector =
    std::function<boost::system::error_code(fs_operation, const fs::path&)>;
fs_failure_injector set_fs_failure_injector(fs_failure_injector injector);

}  // namespace updater_utility
