#include "interrupt_guard.h"

namespace host {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void RecordSignal(int signal) { caughtSignal = signal; }

}  // namespace

InterruptGuard::InterruptGuard() {
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    // A signal the process was started ignoring (SIGHUP under nohup, SIGINT of a job a
    // shell put in the background) stays ignored.
    sigaction(kSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  if (!restored_) Restore();
}

bool InterruptGuard::Interrupted() const { return caughtSignal != 0; }

void InterruptGuard::Restore() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  restored_ = true;
}

void InterruptGuard::Reraise() {
  const int signal = caughtSignal;
  Restore();
  if (signal != 0) std::raise(signal);
}

}  // namespace host
