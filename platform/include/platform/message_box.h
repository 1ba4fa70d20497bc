// Stand-in for a library's message box: writes the caption and text to standard error.
#pragma once

namespace platform {

void ShowMessageBox(const char* text, const char* caption);

}  // namespace platform
