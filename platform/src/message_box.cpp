// Message boxes become lines on standard error: a library has no window to show.
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

void ShowMessageBox(const char* text, const char* caption) {
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
}

}  // namespace platform
