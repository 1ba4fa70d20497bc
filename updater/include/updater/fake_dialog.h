// An in-process dialog for unit tests: choices come from a queue (an empty queue is the
// end of input, so cancel), and every screen, appended text and box is recorded.
// Threads: the test's thread.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "updater/dialog.h"

namespace updater {

class fake_dialog : public CUpdaterUI {
 public:
  explicit fake_dialog(bool english = true, std::deque<platform::wstring> choices = {})
      : CUpdaterUI(english), choices(std::move(choices)) {}

  bool wait_for_input() override {
    ++waits;
    screens_waited.push_back(current_state());
    if (choices.empty()) {
      click_cancel();
      return false;
    }
    const platform::wstring next = choices.front();
    choices.pop_front();
    if (next == UserChoice::ok) click_ok();
    if (next == UserChoice::cancel) click_cancel();
    return true;
  }
  bool pump_messages() override {
    ++pumps;
    return true;
  }
  void present_box(const updater_utility::box_request& box) override { boxes.push_back(box); }

  std::deque<platform::wstring> choices;
  std::vector<platform::wstring> screens_waited;
  std::vector<platform::wstring> appended;
  std::vector<updater_utility::box_request> boxes;
  int waits = 0;
  int pumps = 0;

 protected:
  void on_text_appended(const platform::wstring& text) override { appended.push_back(text); }
};

}  // namespace updater
