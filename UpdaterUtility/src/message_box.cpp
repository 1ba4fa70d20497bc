/*
 * Sends message boxes to one process-wide presenter callback, which is guarded by a mutex, or to
 * standard error when no presenter is set. set_box_presenter swaps the callback and returns the
 * previous one.
 */
#include "updater_utility/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/utf.h"

namespace updater_utility {
namespace {

std::mutex& PresenterLock() {
  static std::mutex lock;
  return lock;
}

box_presenter& Presenter() {
  static box_presenter presenter;
  return presenter;
}

void WriteToStandardError(const box_request& box) {
  const std::string caption = platform::Utf16ToUtf8Lenient(box.caption);
  const std::string text = platform::Utf16ToUtf8Lenient(box.text);
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

box_presenter set_box_presenter(box_presenter presenter) {
  std::lock_guard<std::mutex> guard(PresenterLock());
  box_presenter previous = std::move(Presenter());
  Presenter() = std::move(presenter);
  return previous;
}

void show_box(const box_request& box) {
  box_presenter presenter;
  {
    std::lock_guard<std::mutex> guard(PresenterLock());
    // The presenter is copied so it runs without the lock held, so a presenter that calls
    // set_box_presenter does not deadlock.
    presenter = Presenter();
  }
  if (presenter) {
    presenter(box);
  } else {
    WriteToStandardError(box);
  }
}

}  // namespace updater_utility
