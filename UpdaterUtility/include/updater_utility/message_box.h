// Message boxes of the updater, handed to whatever presents them.
//
// The program installs a presenter (its dialog layer: a terminal, a transcript for tests)
// once at start-up; until then boxes are written to standard error as "[caption] text".
// show_box returns when the presenter has returned (an OK-only box: the user cannot
// decline). Thread safety: any thread; the presenter is called under no lock of ours, on
// the caller's thread.
#pragma once

#include <functional>

#include "platform/wide.h"

namespace updater_utility {

enum class box_icon { none, information, warning, error };

struct box_request {
  platform::wstring text;
  platform::wstring caption;
  box_icon icon = box_icon::none;
};

using box_presenter = std::function<void(const box_request&)>;

// Installs the presenter (an empty one restores the standard-error default); returns the
// previous one.
box_presenter set_box_presenter(box_presenter presenter);
void show_box(const box_request& box);

}  // namespace updater_utility
