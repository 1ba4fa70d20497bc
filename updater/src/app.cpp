/*
 * Runs one update from the command line: parse the options, change to the working folder, settle
 * administrator rights (relaunching through the elevation command when needed), then open the log,
 * build the message table and the dialog, and drive the updater through its INIT, LOAD and UPDATE
 * phases. The first phase that fails ends the run, and the result code follows that phase or, for
 * UPDATE, the updater's outcome. Every exit other than an installed update or a successful
 * relaunch writes one line to standard error. Interrupt signals are blocked once the user
 * consents, and unblocked only after the dialog, updater, message table and log are gone.
 */
#include "updater/app.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "updater/updater.h"

namespace updater {
namespace {

using updater_utility::log_error;
using updater_utility::log_info;

// These defaults stand when an option is absent: a terminal dialog, no scripted choices, no
// transcript and no change of folder.
struct options {
  std::string dialog = "terminal";
  std::string choices;
  std::string transcript;
  std::string workdir;
};

// Each argument must start with one of the four prefixes, and its value is the rest of the
// argument. An empty value is therefore accepted, and a repeated option keeps its last value.
// Example: "--dialog=script" alone passes the loop but fails the transcript check after it.
bool ParseOptions(int argc, char** argv, options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&a](const char* prefix) { return a.substr(std::strlen(prefix)); };
    // rfind from position 0 can only match at the start, so this is a prefix test.
    if (a.rfind("--dialog=", 0) == 0) {
      out.dialog = value("--dialog=");
    } else if (a.rfind("--choices=", 0) == 0) {
      out.choices = value("--choices=");
    } else if (a.rfind("--transcript=", 0) == 0) {
      out.transcript = value("--transcript=");
    } else if (a.rfind("--workdir=", 0) == 0) {
      out.workdir = value("--workdir=");
    } else {
      // The first unknown argument stops parsing; later arguments are not examined.
      std::fprintf(stderr, "update: unknown argument %s\n", argv[i]);
      return false;
    }
  }
  if (out.dialog != "terminal" && out.dialog != "script") {
    std::fprintf(stderr, "update: --dialog must be terminal or script\n");
    return false;
  }
  if (out.dialog == "script" && out.transcript.empty()) {
    std::fprintf(stderr, "update: --dialog=script needs --transcript=<file>\n");
    return false;
  }
  return true;
}

// Interrupt signals between the user's consent and the end of the run: held back, then
// delivered when the run is over, so an update is never cut off half-way.
class deferred_signals {
 public:
  // Consent may arrive more than once, and this early return keeps the first saved mask. held_
  // becomes true only when sigprocmask succeeded, so the destructor restores only a mask that was
  // really saved.
  void hold() {
    if (held_) return;
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    held_ = ::sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
  }
  // Restoring the saved mask delivers any of the four signals that arrived while they were
  // blocked.
  ~deferred_signals() {
    if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  bool held_ = false;
  sigset_t previous_;
};

// The dialog, made by start-up and destroyed at the end of every path that reached it;
// message boxes go to it while it exists.
class dialog_holder {
 public:
  // The presenter lambda captures the raw dialog pointer, so it must be removed before the dialog
  // is freed. The presenter it replaces is kept so that close() can put it back.
  void set(std::unique_ptr<CUpdaterUI> dialog) {
    dialog_ = std::move(dialog);
    CUpdaterUI* d = dialog_.get();
    previous_ = updater_utility::set_box_presenter(
        [d](const updater_utility::box_request& box) { d->present_box(box); });
    installed_ = true;
  }
  // Order matters: the close command runs, then the earlier presenter returns, and only then is
  // the dialog freed. As a result, no box can reach a destroyed dialog, and a second call does
  // nothing.
  void close() {
    if (!dialog_) return;
    dialog_->close_command();
    if (installed_) updater_utility::set_box_presenter(std::move(previous_));
    installed_ = false;
    dialog_.reset();
  }
  ~dialog_holder() { close(); }
  CUpdaterUI* get() const { return dialog_.get(); }

 private:
  std::unique_ptr<CUpdaterUI> dialog_;
  updater_utility::box_presenter previous_;
  bool installed_ = false;
};

// One line on standard error saying why the run ended without an update, so that an exit
// code is never the only trace (the dialog may have shown nothing, and the log is elsewhere).
void SayWhy(const std::string& reason, const std::string& log_path) {
  std::string line = "update: " + reason;
  if (!log_path.empty()) line += " (log: " + log_path + ")";
  // Control bytes in the reason or the path become spaces, so the message stays on one line and
  // cannot act on the terminal. Bytes of 0x80 and above pass, which keeps UTF-8 text intact.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int InitInstance(int argc, char** argv) {
  options opts;
  if (!ParseOptions(argc, argv, opts)) return exit_usage;
  // The folder changes before anything else, because the updater's package and settings paths are
  // relative to the working folder.
  if (!opts.workdir.empty() && ::chdir(opts.workdir.c_str()) != 0) {
    std::fprintf(stderr, "update: cannot change to %s : %s\n", opts.workdir.c_str(),
                 std::strerror(errno));
    return exit_usage;
  }
  platform_config config = load_platform_config();

  // Elevation: nothing is logged or shown here, the log is not open yet.
  privileges rights(config.admin_groups);
  // An administrator without rights is started again through the elevation command.
  // relaunch_elevated waits for that instance, so this one just ends afterwards.
  if (rights.needs_elevation()) {
    if (relaunch_elevated(config, argc, argv)) return exit_relaunched;
    SayWhy("exit 6: administrator rights are needed and the elevation command could not be started",
           "");
    return exit_not_administrator;
  }
  // Anyone who still fails the admin-group test stops here, before a log or dialog exists.
  if (!rights.is_user_in_admin_group()) {
    SayWhy("exit 6: administrator rights are needed (run it as root)", "");
    return exit_not_administrator;
  }

  deferred_signals signals;  // released last, after everything below is gone
  int result = exit_update_failed;
  {
    auto log = std::make_shared<updater_utility::tiny_logger>();
    const std::string log_folder = prepare_log_folder();
    std::string log_path;
    // The log opens only when a log folder could be prepared. Otherwise log_path stays empty and
    // SayWhy names no log file.
    if (!log_folder.empty()) {
      std::string ignored;
      const std::string path = log_folder + "/updater_log.txt";
      if (log->open(path, ignored)) log_path = path;
    }
    log->write(log_info, "---");
    log->write(log_info, std::string("> ") + (argc > 0 ? argv[0] : ""));

    auto messages = std::make_shared<localize>();
    messages->set_language("ja");
    messages->build_table();

    dialog_holder dialog;
    {
      // The dialog's language follows the system language: any answer other than "ja" gives the
      // English texts.
      const bool english = select_language_() != "ja";
      if (opts.dialog == "script") {
        // ParseOptions has already made sure that a scripted dialog has a transcript path.
        dialog.set(std::make_unique<scripted_dialog>(english, opts.choices, opts.transcript));
      } else {
        dialog.set(std::make_unique<terminal_dialog>(english, stdin, stdout));
      }
    }
    auto program = std::make_shared<updater>(log, messages, config);
    // signals lives until the function returns, so this captured reference outlives the updater
    // that calls the hook.
    program->on_consent = [&signals] { signals.hold(); };

    log->write(log_info, "UPDATER::INIT");
    if (!program->init_(dialog.get())) {
      if (!program->last_error().empty()) log->write(log_error, program->last_error());
      log->write(log_error, "init failed");
      result = exit_init_failed;
      // An INIT failure with no last_error is reported as another updater running.
      SayWhy("exit 3: " + (program->last_error().empty() ? std::string("another updater is running")
                                                         : program->last_error()),
             log_path);
    } else {
      log->write(log_info, "UPDATER::INIT complete");
      log->write(log_info, "UPDATER::LOAD");
      if (!program->load_settings_()) {
        if (!program->last_error().empty()) log->write(log_error, program->last_error());
        log->write(log_error, "load information file failed");
        result = exit_load_failed;
        SayWhy("exit 4: the settings file ./" + std::string(kSettingsFileName) +
                   " of the working folder cannot be used" +
                   (program->last_error().empty()
                        ? std::string(" (it cannot be read, decrypted or parsed)")
                        : " : " + program->last_error()),
               log_path);
      } else {
        log->write(log_info, "UPDATER::LOAD complete");
        log->write(log_info, "[updater information] : \n\t[application] : " +
                                 program->application() + "\n\t[platform] : " +
                                 program->platform() + "\n\t[type] : " + program->type());
        log->write(log_info, "UPDATER::UPDATE");
        if (!program->start_update_sequence_()) {
          if (!program->last_error().empty()) log->write(log_error, program->last_error());
          if (program->registry() && program->registry()->last_error())
            log->write(log_error, *program->registry()->last_error());
          log->write(log_info, "updater exit");
          // A cancelled run and an already current product share the cancel exit code. Any other
          // outcome, including none, counts as a failed update.
          result = program->outcome() == update_outcome::cancelled ||
                           program->outcome() == update_outcome::latest
                       ? exit_cancelled
                       : exit_update_failed;
          if (program->outcome() == update_outcome::cancelled) {
            SayWhy("exit 2: cancelled, nothing was changed", log_path);
          } else if (program->outcome() == update_outcome::latest) {
            SayWhy("exit 2: the installed product is already at the package's version or newer",
                   log_path);
          } else {
            SayWhy("exit 5: the update failed" +
                       (program->last_error().empty() ? std::string() : " : " + program->last_error()),
                   log_path);
          }
        } else {
          log->write(log_info, "UPDATER::UPDATE complete");
          result = exit_installed;
        }
      }
    }
    // The dialog closes first, which puts the earlier box presenter back while the updater that
    // points at the dialog still exists.
    dialog.close();
    // The updater (and its single-instance guard) goes before the message table and the log.
    program.reset();
    messages.reset();
    log.reset();
  }
  return result;
}

}  // namespace updater
