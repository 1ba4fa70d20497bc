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
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptGuard::~InterruptGuard() {
  if (!restored_) {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }
}

bool InterruptGuard::Interrupted() const { return caughtSignal != 0; }

void InterruptGuard::Reraise() {
  const int signal = caughtSignal;
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  restored_ = true;
  if (signal != 0) std::raise(signal);
}

}  // namespace host
