/*
 * Implements the update's file copies, moves and deletions on Boost.Filesystem and POSIX calls.
 * Walk copies a tree file by file into a copy_record, using CopyRegular for regular files and
 * CopyLink for links. copy_directory uses that record to undo a failed copy, or, for a move, to
 * delete the sources and call rollback when a deletion fails. Every copy and deletion first asks
 * the process-wide failure injector, which is guarded by a mutex. safe_move_file_ copies through a
 * flushed temporary file that is renamed into place.
 */
#include "updater_utility/file_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <mutex>

#include "platform/wide.h"

namespace updater_utility {
namespace {

// Function-local statics are built on first use, so the seam works even when it is set during
// static initialisation.
std::mutex& InjectorLock() {
  static std::mutex lock;
  return lock;
}

fs_failure_injector& Injector() {
  static fs_failure_injector injector;
  return injector;
}

// The injector is copied under the lock and called outside it. An injector can therefore call
// set_fs_failure_injector without deadlocking on the non-recursive mutex.
boost::system::error_code Injected(fs_operation op, const fs::path& path) {
  fs_failure_injector injector;
  {
    std::lock_guard<std::mutex> guard(InjectorLock());
    injector = Injector();
  }
  if (!injector) return {};
  return injector(op, path);
}

// Deletes one file or link (never follows it); the seam may fail it.
bool RemoveOne(const fs::path& path, boost::system::error_code& ec) {
  ec = Injected(fs_operation::remove, path);
  if (ec) return false;
  // fs::remove deletes a link itself, not its target. A path that is already gone leaves ec clear
  // and counts as success.
  fs::remove(path, ec);
  return !ec;
}

// Must be called right after the failing system call, before another call can overwrite errno.
boost::system::error_code LastError() {
  return boost::system::error_code(errno, boost::system::system_category());
}

// Copies the bytes and the permission bits of a regular file into a new file (an existing
// destination fails). The kernel's in-kernel copy goes first; where it refuses (between
// two file systems, or on a file system without it) plain reads and writes do the copy. A
// failed copy removes the partial destination.
boost::system::error_code CopyRegular(const fs::path& source, const fs::path& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError();
  struct stat st{};
  const bool stat_ok = ::fstat(in, &st) == 0;
  // The fstat checks the file that was actually opened. A non-regular file fails with EINVAL, and
  // a failed fstat fails with its own errno.
  if (!stat_ok || !S_ISREG(st.st_mode)) {
    const boost::system::error_code ec =
        stat_ok ? boost::system::error_code(EINVAL, boost::system::system_category()) : LastError();
    ::close(in);
    return ec;
  }
  // O_EXCL makes an existing destination, including a link, fail. Mode 0600 stays until the data
  // is written and fchmod applies the source's bits.
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const boost::system::error_code ec = LastError();
    ::close(in);
    return ec;
  }
  boost::system::error_code ec;
  bool in_kernel = true;
  std::vector<char> block;
  while (!ec) {
    ssize_t n;
    if (in_kernel) {
      // Null offsets use and advance both files' positions. After a fallback, read and write
      // therefore carry on from where the in-kernel copy stopped.
      n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      // These errors mean the kernel will not copy between these files, so the loop switches to 64
      // KiB reads and writes. The same loop pass is retried without counting an error.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
                    errno == EPERM)) {
        in_kernel = false;
        block.resize(std::size_t{1} << 16);
        continue;
      }
    } else {
      n = ::read(in, block.data(), block.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          // A write error sets n to -1, so the checks below record errno from the write.
          n = -1;
          break;
        }
        done += w;
      }
    }
    // Covers interrupted copy_file_range and read calls, which are simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = LastError();
    // Zero bytes means the end of the source.
    if (n == 0) break;
  }
  if (!ec && ::fchmod(out, st.st_mode & 07777) != 0) ec = LastError();
  if (::close(out) != 0 && !ec) ec = LastError();
  ::close(in);
  // Only a destination this call created is unlinked, because O_EXCL guarantees it did not exist
  // before.
  if (ec) ::unlink(destination.c_str());
  return ec;
}

bool IsLink(const fs::path& path) {
  boost::system::error_code ec;
  // symlink_status is used, so a link is recognised even when its target is missing.
  return fs::is_symlink(fs::symlink_status(path, ec));
}

bool Exists(const fs::path& path) {
  boost::system::error_code ec;
  // A dangling link counts as existing, because only the link itself is examined.
  return fs::exists(fs::symlink_status(path, ec));
}

// Copies a link as a link; never overwrites.
bool CopyLink(const fs::path& source, const fs::path& destination, boost::system::error_code& ec) {
  ec = Injected(fs_operation::copy, destination);
  if (ec) return false;
  fs::copy_symlink(source, destination, ec);
  return !ec;
}

struct Entry {
  fs::path path;
  std::string name;
};

// Sorted listing of one folder: case-insensitive, then ordinal.
bool ListSorted(const fs::path& folder, std::vector<Entry>* out, boost::system::error_code& ec) {
  out->clear();
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  while (it != end) {
    out->push_back({it->path(), it->path().filename().string()});
    it.increment(ec);
    if (ec) return false;
  }
  // A case-insensitive tie is broken by byte order. For example, "b", "a", "A" sort as "A", "a",
  // "b", which keeps the walk order fixed.
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) {
    const int c = platform::StrICmp(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return true;
}

// Copies every non-folder entry below `folder` (relative path `relative`) into destination.
bool Walk(const fs::path& folder, const fs::path& relative, const fs::path& destination,
          tiny_logger& log, copy_record& record) {
  std::vector<Entry> entries;
  boost::system::error_code ec;
  if (!ListSorted(folder, &entries, ec)) return false;
  for (const Entry& entry : entries) {
    const fs::path rel = relative / entry.name;
    const fs::file_status st = fs::symlink_status(entry.path, ec);
    // A folder is recursed into but never recorded. A link to a folder is not a folder here, so it
    // is copied as a link.
    if (!ec && fs::is_directory(st)) {
      if (!Walk(entry.path, rel, destination, log, record)) return false;
      continue;
    }
    const fs::path target = destination / rel;
    bool copied;
    if (!ec && fs::is_symlink(st)) {
      // Creates the link's parent folders itself, since CopyLink does not create them.
      if (!fs::is_directory(target.parent_path())) fs::create_directories(target.parent_path(), ec);
      copied = !ec && CopyLink(entry.path, target, ec);
      if (!copied) {
        log.write(log_error, "copy_file : boost::fs::copy_symlink : " + ec.message() + "\n");
      }
    } else {
      // When symlink_status failed, copy_file's own check rejects the entry and logs it.
      copied = copy_file(entry.path, target, log);
    }
    if (!copied) return false;
    // A file is recorded only after its copy succeeded, so the undo and rollback touch only files
    // this call wrote.
    record.emplace_back(entry.path, target);
  }
  return true;
}

bool Validate(const fs::path& path, tiny_logger& log, const char* name, bool want_directory) {
  boost::system::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!ec && (want_directory ? fs::is_directory(st) : fs::is_regular_file(st))) return true;
  // A missing path logs only the "invalid params" line. Any other status error logs the Boost
  // message first.
  if (ec && ec != boost::system::errc::no_such_file_or_directory) {
    log.write(log_error, std::string(name) + " : boost::fs : " + ec.message() + "\n");
  }
  log.write(log_error, std::string(name) + " : invalid params " + quote_path(path) + "\n");
  return false;
}

}  // namespace

fs_failure_injector set_fs_failure_injector(fs_failure_injector injector) {
  std::lock_guard<std::mutex> guard(InjectorLock());
  // Swaps under the lock, so a concurrent Injected call sees either the old injector or the new
  // one.
  fs_failure_injector previous = std::move(Injector());
  Injector() = std::move(injector);
  return previous;
}

bool remove_tree(const fs::path& path, boost::system::error_code& ec) {
  ec.clear();
  // Links are not followed: a link is removed as a file.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) {
    if (ec == boost::system::errc::no_such_file_or_directory) {
      ec.clear();
      return true;
    }
    return false;
  }
  if (!fs::exists(st)) return true;
  if (fs::is_directory(st)) {
    std::vector<Entry> entries;
    if (!ListSorted(path, &entries, ec)) return false;
    for (const Entry& entry : entries) {
      // Children go first, so the folder is empty when RemoveOne deletes it. The first failure
      // stops the walk with its error in ec.
      if (!remove_tree(entry.path, ec)) return false;
    }
  }
  return RemoveOne(path, ec);
}

std::string quote_path(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    // For example, a"b&c is written as "a&"b&&c".
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  out += '"';
  return out;
}

bool copy_directory_validate(const fs::path& path, tiny_logger& log) {
  return Validate(path, log, "copy_directory_validate", true);
}

bool copy_validate(const fs::path& path, tiny_logger& log) {
  return Validate(path, log, "copy_validate", false);
}

bool copy_file(const fs::path& source, const fs::path& destination, tiny_logger& log) {
  if (!copy_validate(source, log)) {
    log.write(log_error, "copy_file : failed_validate\n");
    return false;
  }
  boost::system::error_code ec;
  const fs::path parent = destination.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) fs::create_directories(parent, ec);
  // The seam is asked with the destination path, only after the parent folders exist.
  if (!ec) ec = Injected(fs_operation::copy, destination);
  if (!ec) ec = CopyRegular(source, destination);
  if (ec) {
    log.write(log_error, "copy_file : boost::fs::copy_file : " + ec.message() + "\n");
    return false;
  }
  return true;
}

bool copy_directory(const fs::path& source, const fs::path& destination, tiny_logger& log,
                    bool move) {
  if (!copy_directory_validate(source, log)) return false;
  copy_record record;
  bool walked = false;
  // Walk can still throw, for instance while building paths or allocating. Any exception is
  // treated as a failed walk so that the undo below runs.
  try {
    walked = Walk(source, fs::path(), destination, log, record);
  } catch (const std::exception&) {
    walked = false;
  }
  if (!walked) {
    boost::system::error_code ec;
    // Deletes only the recorded copies; errors are ignored so that the undo goes on.
    for (const auto& [from, to] : record) RemoveOne(to, ec);
    ec = Injected(fs_operation::remove, destination);
    // fs::remove refuses a non-empty folder, so a destination that still holds anything stays.
    if (!ec) fs::remove(destination, ec);  // only when empty
    return false;
  }
  if (!move) return true;
  // Sources are deleted in copy order. When a deletion fails, rollback restores the sources
  // already deleted, working from the same record.
  for (const auto& [from, to] : record) {
    boost::system::error_code ec;
    if (!RemoveOne(from, ec)) {
      rollback({destination, record, log});
      return false;
    }
  }
  boost::system::error_code ec;
  // Removes the folder tree left behind once every recorded source is gone. Its errors are ignored
  // and the move still succeeds.
  fs::remove_all(source, ec);
  return true;
}

bool copy_directory_with_rollback(const fs::path& source, const fs::path& destination,
                                  tiny_logger& log) {
  return copy_directory(source, destination, log, true);
}

void rollback(const rollback_state& state) {
  state.log.write(log_info, "called rollback\n");
  bool complete = true;
  for (const auto& [from, to] : state.record) {
    // Sources deleted before the failure are the only ones missing. Sources that still exist are
    // left alone.
    if (Exists(from)) continue;
    state.log.write(log_info, "restore : " + quote_path(to) + " => " + quote_path(from) + "\n");
    boost::system::error_code ec;
    if (IsLink(to)) {
      CopyLink(to, from, ec);
    } else {
      ec = Injected(fs_operation::copy, from);
      if (!ec) ec = CopyRegular(to, from);
    }
    // Success is judged by whether the source exists again, not by the copy's error code.
    if (!Exists(from)) complete = false;
  }
  if (!complete) {
    state.log.write(log_error, "rollback : not every file was restored, kept " +
                                   quote_path(state.destination) + "\n");
    return;
  }
  // The destination is removed whole, and only when every source is back. Otherwise the copies are
  // the only remaining data.
  boost::system::error_code ec = Injected(fs_operation::remove, state.destination);
  if (!ec) fs::remove_all(state.destination, ec);
  if (ec) state.log.write(log_error, ec.message() + "\n");
}

bool safe_move_file_(const fs::path& source, const fs::path& destination, tiny_logger& log,
                     bool overwrite) {
  fs::path temporary;
  try {
    const fs::path parent = destination.parent_path();
    boost::system::error_code ec;
    // Without an error code, create_directories throws, and the catch below logs the failure.
    if (!parent.empty() && !fs::is_directory(parent, ec)) fs::create_directories(parent);
    // The hidden temporary is kept in the destination's own folder so that the rename stays on one
    // file system. For example, "app.bin" gets a name like ".app.bin.%%%%%%%%.tmp", with each %
    // replaced by a random hexadecimal digit.
    temporary = (parent.empty() ? fs::path(".") : parent) /
                fs::unique_path("." + destination.filename().string() + ".%%%%%%%%.tmp");
    ec = Injected(fs_operation::copy, destination);
    if (ec) throw fs::filesystem_error("safe_move_file_", destination, ec);
    ec = CopyRegular(source, temporary);
    if (ec) throw fs::filesystem_error("copy_file", source, temporary, ec);
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    // The temporary file's data is flushed before the rename, so the rename never exposes a file
    // whose data has not been flushed.
    if (fd < 0 || ::fsync(fd) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      throw fs::filesystem_error("fsync", temporary,
                                 boost::system::error_code(err, boost::system::system_category()));
    }
    ::close(fd);
    // rename replaces an existing destination atomically. renameat2 with RENAME_NOREPLACE fails
    // with EEXIST when the destination exists.
    const int rc = overwrite ? ::rename(temporary.c_str(), destination.c_str())
                             : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                           destination.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
      throw fs::filesystem_error("rename", temporary, destination,
                                 boost::system::error_code(errno, boost::system::system_category()));
    }
    return true;
  } catch (const std::exception& e) {
    log.write(log_error, std::string("safe_move_file_() : error : ") + e.what());
    // Removes the temporary file on every failure. After a successful rename the function has
    // already returned, so the renamed file is never removed.
    if (!temporary.empty()) {
      boost::system::error_code ec;
      fs::remove(temporary, ec);
    }
    return false;
  }
}

}  // namespace updater_utility
