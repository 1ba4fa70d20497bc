// The update program's run: elevation, log, message table, the updater object and its
// three phases INIT, LOAD and UPDATE, each bracketed by log markers.
//
// Command line (every argument is optional):
//   --dialog=terminal        the line-mode dialog on standard input and output (default)
//   --dialog=script          the scripted dialog: --choices=ok,cancel,... are the user's
//                            answers in order, --transcript=<file> receives every screen
//   --workdir=<folder>       change to this folder first (the elevated relaunch passes the
//                            folder it was started from)
//
// Interrupt signals (INT, TERM, HUP, QUIT) that arrive between the user's consent and the
// end of the run are held back and delivered when the run is over.
//
// Threads: the program's one thread (plus the unpacking worker).
#pragma once

namespace updater {

// Exit codes of the program.
enum exit_code : int {
  exit_installed = 0,
  exit_cancelled = 2,  // cancelled by the user, or the product is already the latest
  exit_init_failed = 3,
  exit_load_failed = 4,
  exit_update_failed = 5,
  exit_not_administrator = 6,  // or the elevated relaunch could not be started
  exit_relaunched = 7,         // the elevated instance was started (and has ended)
  exit_usage = 64,
};

// InitInstance: runs the whole program and gives its exit code.
int InitInstance(int argc, char** argv);

}  // namespace updater
