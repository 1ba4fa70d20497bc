// The updater's one window: a licence screen with "Update"/"Cancel", a progress screen
// with a growing log pane, and a final screen (completed or failed).
//
// CUpdaterUI holds what every control of the window shows (heading, two instruction lines,
// licence pane, log pane, two buttons, banner, title) and switches screens by name, as the
// update sequence asks; it never closes itself. How the window reaches the user is left to
// an implementation:
// - terminal_dialog: line mode on a text stream pair (a terminal): the screens, the
//   progress lines and the message boxes are printed, a choice is read as a line, and the
//   end of input means cancel, never consent;
// - scripted_dialog: for tests: choices come from a list given on the command line (an
//   exhausted list is the end of input, so cancel), and every screen, text and box is
//   written to a transcript file;
// - fake_dialog (fake_dialog.h): in-process, recording, for unit tests.
//
// Links in the licence text are shown as text and never opened (the program may run with
// administrator rights).
//
// Ownership and threads: one dialog per run, owned by the program's start-up and used by
// the updater through a plain pointer; every operation runs on the program's one thread.
#pragma once

#include <cstdio>
#include <string>

#include "platform/wide.h"
#include "updater_utility/message_box.h"

namespace updater {

// Screen names given to set_state.
namespace UpdaterUiState {
inline constexpr const char16_t* show_eura = u"show_eura";
inline constexpr const char16_t* updating = u"updating";
inline constexpr const char16_t* update_complete = u"update_complete";
inline constexpr const char16_t* terminate = u"terminate";
}  // namespace UpdaterUiState

// The user's choice: "none" while a screen waits, "ok" (accept button), "cancel" (the other).
namespace UserChoice {
inline constexpr const char16_t* none = u"none";
inline constexpr const char16_t* ok = u"ok";
inline constexpr const char16_t* cancel = u"cancel";
}  // namespace UserChoice

// Banner bitmaps of the two products.
inline constexpr int kHostBanner = 129;
inline constexpr int kSecondPluginBanner = 130;

// The screen texts (index 0..8) of a language; "$$" stands for the product name, "##" for
// the version text.
const char16_t* ui_text(bool english, int index);

// "$$" -> product_name and "##" -> version_text, every occurrence.
platform::wstring substitute_product(const platform::wstring& text,
                                     const platform::wstring& product_name,
                                     const platform::wstring& version_text);

class CUpdaterUI {
 public:
  // english: the screen language (true unless the system language is Japanese).
  explicit CUpdaterUI(bool english);
  virtual ~CUpdaterUI() = default;
  CUpdaterUI(const CUpdaterUI&) = delete;
  CUpdaterUI& operator=(const CUpdaterUI&) = delete;

  // Sets the controls up (empty texts, both panes hidden) and controls_ready. False when the
  // window cannot be made (its output cannot be opened).
  bool create();
  bool controls_ready() const { return controls_ready_; }

  void show();
  void hide();
  bool visible() const { return visible_; }

  // Switches screens (see the table in the source); any name resets the choice to "none".
  // A null name does nothing.
  void set_state(const char16_t* state);
  // Adds text (with its own line ends) at the end of the log pane; null does nothing.
  void append_text(const char16_t* text);
  void append_text(const platform::wstring& text) { append_text(text.c_str()); }
  void clear_text();
  // Screen text number index with "$$" and "##" replaced.
  platform::wstring replace_product_name(int index) const;

  // Product, banner and title (written by the update sequence).
  void set_product(const platform::wstring& name, int kind, int banner);
  void set_title(const platform::wstring& title);
  void set_version_text(const platform::wstring& version) { version_text_ = version; }
  // The licence pane: its text (body_font: the description's font rather than the
  // licence's) and which pane is shown.
  void set_licence_text(const platform::wstring& text, bool body_font);
  void show_licence_pane(bool licence_visible);

  // Waits for the user's next input (a button) and records it in user_choice(). False when
  // no input will ever come (end of input): the choice is then "cancel".
  virtual bool wait_for_input() = 0;
  // Handles pending window work without waiting (used while unpacking or while the
  // runtime installer runs). False when the application is ending.
  virtual bool pump_messages() { return true; }
  // Presents one message box (OK only); returns when it has been shown.
  virtual void present_box(const updater_utility::box_request& box) = 0;

  // Button handlers.
  void click_ok();      // accept button: "ok"
  void click_cancel();  // the other button: "cancel"
  void close_command() {}  // the window's close command does nothing

  const platform::wstring& current_state() const { return current_state_; }
  const platform::wstring& user_choice() const { return user_choice_; }
  bool english_texts() const { return english_; }
  int product_kind() const { return product_kind_; }
  const platform::wstring& product_name() const { return product_name_; }
  const platform::wstring& version_text() const { return version_text_; }

  // What the controls show.
  struct controls {
    platform::wstring title = u"Lumetra Studio VSTi Updater";
    int banner = kHostBanner;
    platform::wstring heading, first_line, second_line;
    platform::wstring licence_text;
    bool licence_visible = false;
    bool licence_body_font = false;
    platform::wstring log_text;
    bool log_visible = false;
    platform::wstring ok_text = u"OK";
    bool ok_visible = true;
    bool ok_enabled = true;
    platform::wstring cancel_text = u"キャンセル";
    bool cancel_enabled = true;
  };
  const controls& view() const { return controls_; }

 protected:
  // Hooks for the implementations: the screen's controls changed (a whole new screen to
  // present), text was appended to or cleared from the log pane.
  virtual void on_screen_changed() {}
  virtual void on_text_appended(const platform::wstring& text) {}
  virtual void on_text_cleared() {}
  virtual bool on_create() { return true; }

 private:
  bool english_;
  bool controls_ready_ = false;
  bool visible_ = false;
  platform::wstring current_state_;
  platform::wstring user_choice_ = UserChoice::none;
  int product_kind_ = 1;
  platform::wstring product_name_ = u"Lumetra Studio VSTi";
  platform::wstring version_text_ = u"1.0.0.0";
  controls controls_;
};

// Line-mode dialog on a terminal (or any pair of text streams). Output is UTF-8 with
// carriage returns dropped. A screen is printed when the program waits on it; progress
// text is printed as it is appended; boxes are printed framed by their caption. At a wait,
// a line starting with 'u', 'o' or 'y' (or the accept button's own text) presses the
// accept button where it is shown, 'c' or 'n' the other; an empty line or an unknown
// answer asks again; the end of input is cancel.
class terminal_dialog : public CUpdaterUI {
 public:
  terminal_dialog(bool english, std::FILE* in, std::FILE* out);
  bool wait_for_input() override;
  void present_box(const updater_utility::box_request& box) override;

  // What the terminal is given for a text: control characters other than line feed and
  // tab become visible signs (U+2400 + c for C0, U+2421 for DEL, U+FFFD for C1) and
  // carriage returns are dropped.
  static platform::wstring printable(const platform::wstring& text);

 protected:
  void on_screen_changed() override { screen_dirty_ = true; }
  void on_text_appended(const platform::wstring& text) override;

 private:
  void print_screen();
  void print(const platform::wstring& text);
  std::FILE* in_;
  std::FILE* out_;
  bool screen_dirty_ = true;
};

// Scripted dialog for tests. choices: a comma-separated list of "ok" / "cancel" used one
// per wait. The transcript gets one line per event, with '\\', CR and LF written as "\\\\",
// "\\r" and "\\n":
//   screen <state> | title <t> | banner <n> | heading <t> | line1 <t> | line2 <t>
//   licence <text> (font licence|body) | buttons [<ok>] [<cancel>] (disabled or hidden
//   buttons are left out) | choice ok|cancel|end | text <appended> | clear
//   box <caption> | <icon> | <text>
class scripted_dialog : public CUpdaterUI {
 public:
  scripted_dialog(bool english, std::string choices, std::string transcript_path);
  ~scripted_dialog() override;
  bool wait_for_input() override;
  void present_box(const updater_utility::box_request& box) override;

  // The transcript's escaping of one text.
  static std::string escape(const platform::wstring& text);

 protected:
  bool on_create() override;
  void on_screen_changed() override { screen_dirty_ = true; }
  void on_text_appended(const platform::wstring& text) override;
  void on_text_cleared() override;

 private:
  void line(const std::string& text);
  void print_screen();
  std::string choices_;
  std::size_t next_ = 0;
  std::string transcript_path_;
  std::FILE* transcript_ = nullptr;
  bool screen_dirty_ = true;
};

}  // namespace updater
