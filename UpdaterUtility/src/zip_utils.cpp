// Unpacks a ZIP archive with minizip into a destination folder, which is emptied first and emptied
// again if unpacking fails. extract_archive first checks the declared sizes against a cap and the
// free space, then walks the entries. DecodeName and SplitName decode and check each name, folders
// are created one component at a time relative to the destination's descriptor, and file data is
// copied in blocks under a size check and a checksum check. Failures travel as unzip_error
// exceptions: unzip turns them into a bool and a message, and unzip_on_worker runs unzip on a
// thread while calling a pump between time slices.
#define BOOST_THREAD_VERSION 4
#include "updater_utility/zip_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>

#include <boost/filesystem.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/unique_fd.h"
#include "platform/utf.h"
#include "updater_utility/tree_removal.h"

namespace zip_utils {
namespace {

namespace fs = boost::filesystem;

// Owns one minizip handle and closes it on destruction. A failed open leaves get() returning null,
// which extract_archive checks.
class Archive {
 public:
  explicit Archive(const std::string& path) : handle_(unzOpen64(path.c_str())) {}
  ~Archive() {
    if (handle_) unzClose(handle_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  unzFile get() const { return handle_; }

 private:
  unzFile handle_;
};

// Every failure in this file leaves by exception; extract_archive relies on that to undo a partial
// unpack.
[[noreturn]] void Fail(const std::string& what, int code) { throw unzip_error(what, code); }

// An entry name for a message: in double quotes, with '"' and '\\' preceded by '\\' and
// control bytes written as \xNN, so a name can never break or forge a log line.
std::string Quoted(std::string_view name) {
  // Example: an entry named a"b followed by a newline is shown as "a\"b\x0a".
  static const char* digits = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      // The high nibble is written before the low one, so byte 0x1f is written as \x1f.
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& name) {
  // errno is saved first because building the message could change it.
  const int err = errno;
  Fail(what + " " + Quoted(name) + " : " + std::strerror(err), err);
}

// The entry's name as Unicode: UTF-8 when flagged or well formed, else code page 932.
platform::wstring DecodeName(const std::string& raw, unsigned long flags) {
  platform::wstring wide;
  // Bit 11 of the general-purpose flags marks a UTF-8 name in the ZIP format.
  const bool flagged_utf8 = (flags & 0x800) != 0;
  // A name that is valid UTF-8 is taken as UTF-8 even without the flag. Only an unflagged invalid
  // name gets a second try as Shift JIS; a flagged invalid one fails at once.
  if (platform::Utf8ToUtf16(raw, &wide)) return wide;
  if (flagged_utf8 || !platform::CodePageToWide(platform::kCodePageShiftJis, raw, &wide)) {
    Fail("entry name cannot be converted", UNZ_BADZIPFILE);
  }
  return wide;
}

struct EntryPath {
  std::vector<std::string> components;  // UTF-8, at least one
  bool is_folder = false;
};

// shown is the raw entry name and is used only in messages.
EntryPath SplitName(const platform::wstring& name, const std::string& shown) {
  EntryPath out;
  if (name.empty()) Fail("empty entry name", UNZ_BADZIPFILE);
  auto is_sep = [](char16_t c) { return c == u'/' || c == u'\\'; };
  // A leading separator would make the name absolute, so it is refused.
  if (is_sep(name.front())) Fail("absolute entry name " + Quoted(shown), UNZ_BADZIPFILE);
  platform::wstring body = name;
  // Only one trailing separator is stripped to mark a folder. "a//" leaves "a/", whose empty last
  // component is refused below.
  if (is_sep(body.back())) {
    out.is_folder = true;
    body.pop_back();
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < body.size() && !is_sep(body[end])) ++end;
    // Both separators split the name: "a\\b/c.txt" gives a, b and c.txt.
    const platform::wstring piece = body.substr(start, end - start);
    if (piece.empty()) Fail("empty component in entry name " + Quoted(shown), UNZ_BADZIPFILE);
    // Only ".." is refused here. "." is kept, skipped by OpenFolders, and refused as a file name
    // in ExtractEntry.
    if (piece == u"..") Fail("entry name leaves the folder " + Quoted(shown), UNZ_BADZIPFILE);
    if (piece.find(u'\0') != platform::wstring::npos) {
      Fail("NUL in entry name " + Quoted(shown), UNZ_BADZIPFILE);
    }
    // The count is checked before adding a component, so a name of exactly kMaxEntryDepth
    // components passes and one more fails.
    if (out.components.size() == kMaxEntryDepth) {
      Fail("entry name of more than " + std::to_string(kMaxEntryDepth) + " components " +
               Quoted(shown),
           UNZ_BADZIPFILE);
    }
    out.components.push_back(platform::Utf16ToUtf8Lenient(piece));
    if (end >= body.size()) break;
    start = end + 1;
  }
  return out;
}

// Opens (creating when missing) the folder chain components[0..count) below root, never
// following a link. Returns the innermost folder's descriptor (a duplicate of root for 0).
platform::UniqueFd OpenFolders(int root, const std::vector<std::string>& components, std::size_t count,
               const std::string& shown) {
  // Works on a duplicate so the caller's root stays open and the returned descriptor can be owned
  // on its own.
  platform::UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) FailErrno("cannot open folder", shown);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& c = components[i];
    if (c == ".") continue;
    // EEXIST is accepted so entries that share folders reuse them. The open below then refuses a
    // link in that place through O_NOFOLLOW, and a plain file there through O_DIRECTORY.
    if (::mkdirat(current.get(), c.c_str(), 0755) != 0 && errno != EEXIST) {
      FailErrno("cannot create folder", shown);
    }
    platform::UniqueFd next(::openat(current.get(), c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) FailErrno("cannot open folder", shown);
    current = std::move(next);
  }
  return current;
}

// Loops over partial writes. EINTR retries, and any other error throws with the entry name.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& shown) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno("cannot write", shown);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

mode_t FileMode(const unz_file_info64& info) {
  // The upper byte of the "version made by" field is the host system. For host 3 (Unix), the upper
  // 16 bits of the external attributes hold the file mode.
  const unsigned long host = info.version >> 8;
  const mode_t stored = static_cast<mode_t>((info.external_fa >> 16) & 07777);
  // Group and other write bits and the setuid, setgid and sticky bits are dropped, so a stored
  // 04777 becomes 0755. Entries from other hosts, or with no permission bits, get 0644.
  if (host == 3 && (stored & 0777) != 0) return stored & 0755;
  return 0644;
}

// Adds up the sizes the archive declares for its entries and refuses an archive whose
// total passes the cap or what the destination's file system can take (less a margin).
void CheckDeclaredSizes(unzFile zip, int root) {
  std::uint64_t total = 0;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    rc = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) Fail("cannot read entry information", rc);
    // The test compares against the cap minus the running total, so the sum cannot overflow, and
    // total never exceeds kMaxUnpackedBytes.
    if (info.uncompressed_size > kMaxUnpackedBytes - total) {
      Fail("declared size above " + std::to_string(kMaxUnpackedBytes) + " bytes", EFBIG);
    }
    total += info.uncompressed_size;
    rc = unzGoToNextFile(zip);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) Fail("cannot read archive directory", rc);
  struct statvfs space{};
  if (::fstatvfs(root, &space) != 0) {
    const int err = errno;
    Fail(std::string("cannot read the free space of the destination : ") + std::strerror(err), err);
  }
  // f_frsize is the unit that f_bavail counts in; f_bsize is used when f_frsize reads zero.
  const std::uint64_t unit = space.f_frsize ? space.f_frsize : space.f_bsize;
  const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * unit;
  // The margin is subtracted with a floor at zero: with 10000 bytes free and a 4000-byte margin,
  // 6000 are usable, and with less free than the margin, none are.
  const std::uint64_t usable =
      available > kFreeSpaceMarginBytes ? available - kFreeSpaceMarginBytes : 0;
  if (total > usable) {
    Fail("declared size " + std::to_string(total) + " bytes, more than the " +
             std::to_string(usable) + " bytes free at the destination",
         ENOSPC);
  }
}

void ExtractEntry(unzFile zip, int root, const unz_file_info64& info, const std::string& raw) {
  // shown joins the decoded components with '/', whatever separator the archive used.
  const EntryPath path = SplitName(DecodeName(raw, info.flag), raw);
  std::string shown;
  for (const std::string& c : path.components) shown += (shown.empty() ? "" : "/") + c;
  if (path.is_folder) {
    OpenFolders(root, path.components, path.components.size(), shown);
    return;
  }
  // Bit 0 of the general-purpose flags marks an encrypted entry, which is refused. Folder entries
  // return before this check.
  if (info.flag & 1) Fail("encrypted entry " + Quoted(shown), UNZ_PARAMERROR);
  // Every component but the last is a folder; the last one is the file, created in the innermost
  // folder.
  platform::UniqueFd parent = OpenFolders(root, path.components, path.components.size() - 1, shown);
  const std::string& leaf = path.components.back();
  if (leaf == ".") Fail("bad file name " + Quoted(shown), UNZ_BADZIPFILE);
  int rc = unzOpenCurrentFile(zip);
  if (rc != UNZ_OK) Fail("cannot open entry data " + Quoted(shown), rc);
  // Closer closes the entry on any exception path. It is disarmed before the explicit close so
  // that the checksum result can be examined.
  struct Closer {
    unzFile zip;
    bool open = true;
    ~Closer() {
      if (open) unzCloseCurrentFile(zip);
    }
  } closer{zip};
  // O_NOFOLLOW refuses a link at the file's place, and O_TRUNC makes a later entry with the same
  // name replace an earlier one. The file is created as 0600 until fchmod sets its final mode.
  platform::UniqueFd file(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   0600));
  if (file.get() < 0) FailErrno("cannot create file", shown);
  std::vector<char> block(kCopyBlockBytes);
  std::uint64_t written = 0;
  while (true) {
    const int n = unzReadCurrentFile(zip, block.data(), static_cast<unsigned>(block.size()));
    if (n < 0) Fail("cannot read entry " + Quoted(shown), n);
    if (n == 0) break;
    // The sizes were checked against the space before unpacking: data beyond the declared
    // size stops the entry.
    written += static_cast<std::uint64_t>(n);
    // Data beyond the declared size throws, so the earlier free-space check stays an upper bound
    // on what gets written.
    if (written > info.uncompressed_size) {
      Fail("entry larger than declared " + Quoted(shown), EFBIG);
    }
    WriteAll(file.get(), block.data(), static_cast<std::size_t>(n), shown);
  }
  if (::fchmod(file.get(), FileMode(info)) != 0) FailErrno("cannot set mode of", shown);
  // The descriptor is released before close so that a failing close can be reported and the
  // UniqueFd does not close it a second time.
  const int fd = file.release();
  if (::close(fd) != 0) FailErrno("cannot write", shown);
  closer.open = false;
  rc = unzCloseCurrentFile(zip);
  // The checksum is known only after the whole entry has been read, so a bad checksum surfaces
  // here, after the file is already written.
  if (rc == UNZ_CRCERROR) Fail("bad checksum " + Quoted(shown), rc);
  if (rc != UNZ_OK) Fail("cannot read entry " + Quoted(shown), rc);
}

}  // namespace

// Messages take the form "unzip : <what> (error <code>)".
unzip_error::unzip_error(const std::string& what, int code)
    : std::runtime_error("unzip : " + what + " (error " + std::to_string(code) + ")"), code_(code) {}

void extract_archive(const std::string& archive, const std::string& destination) {
  boost::system::error_code ec;
  // fs::status follows links, so the archive path may be a link to a regular file.
  if (!fs::is_regular_file(fs::status(archive, ec))) Fail("archive not found \"" + archive + "\"", ENOENT);
  Archive zip(archive);
  if (!zip.get()) Fail("cannot open archive \"" + archive + "\"", UNZ_BADZIPFILE);

  std::string folder = destination;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (folder.empty()) Fail("empty destination", EINVAL);
  const fs::file_status st = fs::symlink_status(folder, ec);
  // symlink_status does not follow links, so a destination that is itself a link is refused.
  if (fs::is_symlink(st)) Fail("destination is a link \"" + folder + "\"", ELOOP);
  if (!fs::exists(st)) {
    fs::create_directories(folder, ec);
    if (ec) Fail("cannot create destination \"" + folder + "\" : " + ec.message(), ec.value());
  }
  platform::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) FailErrno("cannot open destination", folder);
  std::string removal_error;
  // Whatever the destination held is removed before anything is unpacked.
  if (!updater_utility::empty_folder_at(root.get(), removal_error)) {
    Fail("cannot empty destination : " + removal_error, EIO);
  }

  try {
    // Sizes are checked before any entry is written.
    CheckDeclaredSizes(zip.get(), root.get());
    int rc = unzGoToFirstFile(zip.get());
    while (rc == UNZ_OK) {
      unz_file_info64 info{};
      rc = unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0);
      if (rc != UNZ_OK) Fail("cannot read entry information", rc);
      // The name length is checked before the buffer is sized from it; the second info call then
      // fills in the name.
      if (info.size_filename > kMaxEntryNameBytes) {
        Fail("entry name longer than " + std::to_string(kMaxEntryNameBytes) + " bytes",
             UNZ_BADZIPFILE);
      }
      std::string raw(info.size_filename, '\0');
      rc = unzGetCurrentFileInfo64(zip.get(), &info, raw.data(), static_cast<uLong>(raw.size()),
                                   nullptr, 0, nullptr, 0);
      if (rc != UNZ_OK) Fail("cannot read entry information", rc);
      ExtractEntry(zip.get(), root.get(), info, raw);
      rc = unzGoToNextFile(zip.get());
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) Fail("cannot read archive directory", rc);
  } catch (...) {
    // A package that did not unpack completely leaves nothing behind; the destination
    // folder itself goes too when it is then empty.
    if (updater_utility::empty_folder_at(root.get(), removal_error)) {
      // The descriptor is closed before rmdir, and rmdir's result is ignored.
      root.reset();
      ::rmdir(folder.c_str());
    }
    throw;
  }
}

// Any std::exception, unzip_error included, becomes false with its message in error_text.
bool unzip(const std::string& archive, const std::string& destination, std::string& error_text) {
  try {
    extract_archive(archive, destination);
    return true;
  } catch (const std::exception& e) {
    error_text = e.what();
    return false;
  }
}

bool unzip_on_worker(const std::string& archive, const std::string& destination,
                     std::string& error_text, const std::function<void()>& pump,
                     std::chrono::milliseconds slice) {
  struct Job {
    std::string archive, destination, error_text;
  };
  // The inputs and the error text are held in a shared Job so the worker's task owns its own
  // copies, apart from the caller's references.
  auto job = std::make_shared<Job>(Job{archive, destination, {}});
  boost::packaged_task<bool()> task([job] { return unzip(job->archive, job->destination, job->error_text); });
  boost::future<bool> result = task.get_future();
  boost::thread worker;
  try {
    worker = boost::thread(std::move(task));
  } catch (const std::exception& e) {
    error_text = std::string("unzip : cannot start the worker thread : ") + e.what();
    return false;
  }
  try {
    // Waits in slices of the given length and calls pump between slices while the worker runs;
    // with no pump it only waits.
    while (result.wait_for(boost::chrono::milliseconds(slice.count())) !=
           boost::future_status::ready) {
      if (pump) pump();
    }
  } catch (...) {
    // A failing pump still waits for the worker: it writes into the destination folder.
    worker.join();
    throw;
  }
  worker.join();
  // The error text is copied from the job, which the worker wrote before the future became ready.
  const bool ok = result.get();
  if (!ok) error_text = job->error_text;
  return ok;
}

}  // namespace zip_utils
