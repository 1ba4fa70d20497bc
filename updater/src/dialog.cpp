/*
 * Provides the updater's dialog: a screen model in CUpdaterUI and two front ends that render it.
 * CUpdaterUI keeps the controls (texts, panes, buttons) and the user's choice. set_state fills
 * these for one of four screens from a nine-entry text table in Japanese or English, with the
 * product name in place of "$$" and the version text in place of "##". terminal_dialog prints each
 * screen to a stream and reads answers line by line. scripted_dialog appends every screen, text
 * and box to a transcript file and takes its answers from a comma-separated list. Either front end
 * answers through click_ok or click_cancel, which record a choice only when that button is enabled
 * (and, for OK, visible).
 */
#include "updater/dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/utf.h"

namespace updater {
namespace {

// Indexed by ui_text: entries 0 to 2 are the button texts, 3 to 5 the licence screen's heading and
// lines, and 6 to 8 the headings of the updating, completed and failed screens.
constexpr const char16_t* kJapaneseTexts[9] = {
    u"アップデート",
    u"O K",
    u"キャンセル",
    u"$$ ## アップデータにようこそ！",
    u"使用許諾契約書をお読みください。",
    u"使用許諾契約書に同意のうえ、アップデートボタンを押してください。",
    u"$$ をアップデートしています...",
    u"$$ のアップデートが完了しました！",
    u"... $$ のアップデートに失敗しました。",
};

// Spelling as the users have always seen it.
constexpr const char16_t* kEnglishTexts[9] = {
    u"Update",
    u"O K",
    u"Cancel",
    u"Welcome to $$ Updater!",
    u"Please read this End User Licence Agreement.",
    u"Pressing [Update] will accept this End User Licenc Agreement.",
    u"Updating $$...",
    u"Update of $$ is completed!",
    u"... Failed to update $$ is completed.",
};

// The search resumes after the inserted text, so a replacement that itself contains what is never
// matched again. Example: "$$" replaced by "A$$" in "$$ x" gives "A$$ x" and stops.
void ReplaceAll(platform::wstring& text, platform::wstring_view what, const platform::wstring& with) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != platform::wstring::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

std::string Utf8(const platform::wstring& text) { return platform::Utf16ToUtf8Lenient(text); }

// Gives the icon's name for the transcript; none, and any value outside the listed ones, gives
// "none".
const char* IconName(updater_utility::box_icon icon) {
  switch (icon) {
    case updater_utility::box_icon::information: return "information";
    case updater_utility::box_icon::warning: return "warning";
    case updater_utility::box_icon::error: return "error";
    case updater_utility::box_icon::none: break;
  }
  return "none";
}

}  // namespace

const char16_t* ui_text(bool english, int index) {
  // An index outside 0..8 gives an empty text instead of reading past either table.
  if (index < 0 || index > 8) return u"";
  return english ? kEnglishTexts[index] : kJapaneseTexts[index];
}

platform::wstring substitute_product(const platform::wstring& text,
                                     const platform::wstring& product_name,
                                     const platform::wstring& version_text) {
  platform::wstring out = text;
  // The product name goes in before the version, so a "##" inside the product name is replaced by
  // the version text as well.
  ReplaceAll(out, u"$$", product_name);
  ReplaceAll(out, u"##", version_text);
  return out;
}

CUpdaterUI::CUpdaterUI(bool english) : english_(english) {}

// Texts and both panes are cleared before the front end's on_create runs. controls_ready_ is set
// only when on_create succeeds, so a failed create leaves the dialog not ready.
bool CUpdaterUI::create() {
  controls_.heading.clear();
  controls_.first_line.clear();
  controls_.second_line.clear();
  controls_.licence_visible = false;
  controls_.log_visible = false;
  if (!on_create()) return false;
  controls_ready_ = true;
  return true;
}

void CUpdaterUI::show() {
  // The terminal front end prints appended text only while the dialog is visible.
  visible_ = true;
  on_screen_changed();
}

void CUpdaterUI::hide() { visible_ = false; }

// Screens:
//   show_eura        licence pane; heading 3, lines 4 and 5; buttons "Update" / "Cancel"
//   updating         log pane; heading 6; both buttons disabled
//   update_complete  log pane; heading 7; only the other button, reading "O K"
//   terminate        as update_complete with heading 8
void CUpdaterUI::set_state(const char16_t* state) {
  if (!state) return;
  // Each call resets the choice, so a click made on an earlier screen cannot answer this one. OK
  // starts visible and Cancel reads text 2; each branch then changes only what its screen needs.
  // An unknown state keeps the earlier panes, headings and enablement.
  current_state_ = state;
  user_choice_ = UserChoice::none;
  controls_.ok_visible = true;
  controls_.cancel_text = replace_product_name(2);
  const platform::wstring_view name(state);
  if (name == UpdaterUiState::show_eura) {
    controls_.licence_visible = true;
    controls_.log_visible = false;
    controls_.heading = replace_product_name(3);
    controls_.first_line = replace_product_name(4);
    controls_.second_line = replace_product_name(5);
    controls_.ok_text = replace_product_name(0);
    controls_.ok_enabled = true;
    controls_.cancel_enabled = true;
  } else if (name == UpdaterUiState::updating) {
    controls_.licence_visible = false;
    controls_.log_visible = true;
    controls_.heading = replace_product_name(6);
    controls_.first_line.clear();
    controls_.second_line.clear();
    controls_.ok_enabled = false;
    controls_.cancel_enabled = false;
  } else if (name == UpdaterUiState::update_complete || name == UpdaterUiState::terminate) {
    controls_.licence_visible = false;
    controls_.log_visible = true;
    controls_.heading = replace_product_name(name == UpdaterUiState::terminate ? 8 : 7);
    controls_.first_line.clear();
    controls_.second_line.clear();
    controls_.ok_visible = false;
    // On the two final screens the single remaining button is the cancel button, relabelled with
    // text 1.
    controls_.cancel_text = replace_product_name(1);
    controls_.cancel_enabled = true;
  }
  on_screen_changed();
}

void CUpdaterUI::append_text(const char16_t* text) {
  // A null text is ignored. The rest is both kept in log_text and passed to the front end's hook.
  if (!text) return;
  const platform::wstring added(text);
  controls_.log_text += added;
  on_text_appended(added);
}

void CUpdaterUI::clear_text() {
  controls_.log_text.clear();
  on_text_cleared();
}

platform::wstring CUpdaterUI::replace_product_name(int index) const {
  return substitute_product(ui_text(english_, index), product_name_, version_text_);
}

void CUpdaterUI::set_product(const platform::wstring& name, int kind, int banner) {
  product_name_ = name;
  product_kind_ = kind;
  controls_.banner = banner;
  on_screen_changed();
}

void CUpdaterUI::set_title(const platform::wstring& title) {
  controls_.title = title;
  on_screen_changed();
}

void CUpdaterUI::set_licence_text(const platform::wstring& text, bool body_font) {
  controls_.licence_text = text;
  controls_.licence_body_font = body_font;
  on_screen_changed();
}

// The two panes are mutually exclusive: showing one hides the other.
void CUpdaterUI::show_licence_pane(bool licence_visible) {
  controls_.licence_visible = licence_visible;
  controls_.log_visible = !licence_visible;
  on_screen_changed();
}

void CUpdaterUI::click_ok() {
  if (controls_.ok_visible && controls_.ok_enabled) user_choice_ = UserChoice::ok;
}

void CUpdaterUI::click_cancel() {
  if (controls_.cancel_enabled) user_choice_ = UserChoice::cancel;
}

// --- terminal -------------------------------------------------------------------------

terminal_dialog::terminal_dialog(bool english, std::FILE* in, std::FILE* out)
    : CUpdaterUI(english), in_(in), out_(out) {}

// Texts of a package (licence, description) reach the terminal here: a control character
// would be obeyed by the terminal (escape sequences retitle the window, clear the screen or
// hide text), so each is shown as a visible sign instead. Line feeds and tabs stay; carriage
// returns (the CR of CR LF line ends) are dropped.
platform::wstring terminal_dialog::printable(const platform::wstring& text) {
  platform::wstring out;
  out.reserve(text.size());
  // Control characters in the C1 range (0x80 to 0x9f) become U+FFFD. Example: ESC (0x1b) becomes
  // 0x2400 + 0x1b = U+241B, a visible sign.
  for (const char16_t c : text) {
    if (c == u'\n' || c == u'\t') {
      out += c;
    } else if (c == u'\r') {
      continue;
    } else if (c < 0x20) {
      out += static_cast<char16_t>(0x2400 + c);  // the control picture of the character
    } else if (c == 0x7f) {
      out += u'\u2421';
    } else if (c >= 0x80 && c <= 0x9f) {
      out += u'\ufffd';
    } else {
      out += c;
    }
  }
  return out;
}

void terminal_dialog::print(const platform::wstring& text) {
  // All terminal output passes through printable, including prompts, button texts and box texts.
  std::fputs(Utf8(printable(text)).c_str(), out_);
}

// Prints the title, heading, first line, licence and second line; the buttons appear later, in the
// prompt of wait_for_input.
void terminal_dialog::print_screen() {
  const controls& c = view();
  print(u"\n== " + c.title + u" ==\n");
  if (!c.heading.empty()) print(c.heading + u"\n");
  if (!c.first_line.empty()) print(c.first_line + u"\n");
  if (c.licence_visible) print(u"\n" + c.licence_text + u"\n\n");
  if (!c.second_line.empty()) print(c.second_line + u"\n");
  std::fflush(out_);
  screen_dirty_ = false;
}

void terminal_dialog::on_text_appended(const platform::wstring& text) {
  if (!visible()) return;
  print(text);
  std::fflush(out_);
}

// Reads one line per prompt. A final line without a line feed still counts, but end of input with
// nothing read asks for Cancel and returns false. Blank answers prompt again. When no button is
// enabled, only end of input ends the loop.
bool terminal_dialog::wait_for_input() {
  if (screen_dirty_) print_screen();
  const controls& c = view();
  const bool ok_shown = c.ok_visible && c.ok_enabled;
  while (true) {
    platform::wstring prompt;
    if (ok_shown) prompt += u"[" + c.ok_text + u"] ";
    if (c.cancel_enabled) prompt += u"[" + c.cancel_text + u"] ";
    print(prompt + u"> ");
    std::fflush(out_);
    std::string answer;
    int ch;
    while ((ch = std::fgetc(in_)) != EOF && ch != '\n') answer += static_cast<char>(ch);
    if (ch == EOF && answer.empty()) {
      print(u"\n");
      std::fflush(out_);
      click_cancel();
      return false;
    }
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    std::size_t start = 0;
    while (start < answer.size() && std::isspace(static_cast<unsigned char>(answer[start]))) ++start;
    answer.erase(0, start);
    if (answer.empty()) continue;
    // Only the first byte is folded to lower case. Example: on the English licence screen "Update"
    // or "yes" accepts, "no" refuses, and "x" prompts again.
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(answer[0])));
    const bool accept = first == 'u' || first == 'o' || first == 'y' || answer == Utf8(c.ok_text);
    const bool refuse = first == 'c' || first == 'n' || answer == Utf8(c.cancel_text);
    // On a final screen the one button is the other button, whatever it reads.
    if (!ok_shown && c.cancel_enabled && (accept || refuse)) {
      click_cancel();
      return true;
    }
    // An answer that both accepts and refuses (say, a first letter 'u' matched against a cancel
    // text) never takes OK; it falls through to the cancel check.
    if (ok_shown && accept && !refuse) {
      click_ok();
      return true;
    }
    if (c.cancel_enabled && refuse) {
      click_cancel();
      return true;
    }
  }
}

void terminal_dialog::present_box(const updater_utility::box_request& box) {
  print(u"\n[" + box.caption + u"]\n" + box.text + u"\n");
  std::fflush(out_);
}

// --- scripted -------------------------------------------------------------------------

scripted_dialog::scripted_dialog(bool english, std::string choices, std::string transcript_path)
    : CUpdaterUI(english), choices_(std::move(choices)), transcript_path_(std::move(transcript_path)) {}

scripted_dialog::~scripted_dialog() {
  if (transcript_) std::fclose(transcript_);
}

// Each transcript entry must stay on one line: a line feed becomes a backslash followed by 'n',
// and a backslash is doubled, so the two can be told apart.
std::string scripted_dialog::escape(const platform::wstring& text) {
  std::string out;
  for (const char c : Utf8(text)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The transcript may already be open, because line() opens it on demand. O_NOFOLLOW refuses a
// final path part that is a link, and O_CLOEXEC keeps the file from child processes.
bool scripted_dialog::on_create() {
  if (transcript_) return true;
  // Appended to, never through a link, so a test can read one file per run.
  const int fd = ::open(transcript_path_.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  transcript_ = ::fdopen(fd, "a");
  // If fdopen fails, the descriptor is closed here, since no stream owns it.
  if (!transcript_) {
    ::close(fd);
    return false;
  }
  return true;
}

void scripted_dialog::line(const std::string& text) {
  // A box may come before the window is made (another updater runs).
  if (!transcript_ && !on_create()) return;
  std::fputs(text.c_str(), transcript_);
  std::fputc('\n', transcript_);
  std::fflush(transcript_);
}

void scripted_dialog::print_screen() {
  const controls& c = view();
  line("screen " + Utf8(current_state()));
  line("title " + escape(c.title));
  line("banner " + std::to_string(c.banner));
  line("heading " + escape(c.heading));
  line("line1 " + escape(c.first_line));
  line("line2 " + escape(c.second_line));
  if (c.licence_visible) {
    line("licence " + escape(c.licence_text) + " (font " +
         (c.licence_body_font ? "body" : "licence") + ")");
  }
  std::string buttons = "buttons";
  if (c.ok_visible && c.ok_enabled) buttons += " [" + escape(c.ok_text) + "]";
  if (c.cancel_enabled) buttons += " [" + escape(c.cancel_text) + "]";
  line(buttons);
  screen_dirty_ = false;
}

void scripted_dialog::on_text_appended(const platform::wstring& text) { line("text " + escape(text)); }

void scripted_dialog::on_text_cleared() { line("clear"); }

// Choices are consumed from next_, so each call continues where the previous one stopped. Empty or
// unknown entries are skipped without a trace, and a choice whose button is unavailable is
// recorded as ignored before the next is tried. Example: right after set_state(update_complete),
// "ok,cancel" ignores ok (OK is hidden) and takes cancel.
bool scripted_dialog::wait_for_input() {
  if (screen_dirty_) print_screen();
  while (next_ < choices_.size()) {
    std::size_t comma = choices_.find(',', next_);
    if (comma == std::string::npos) comma = choices_.size();
    const std::string choice = choices_.substr(next_, comma - next_);
    next_ = comma + 1;
    if (choice == "ok") {
      click_ok();
    } else if (choice == "cancel") {
      click_cancel();
    } else {
      continue;
    }
    if (user_choice() != UserChoice::none) {
      line("choice " + Utf8(user_choice()));
      return true;
    }
    line("choice " + choice + " (ignored)");
  }
  // Once the list runs out, "choice end" is recorded, Cancel is asked for, and the call returns
  // false, just as end of input does on the terminal.
  line("choice end");
  click_cancel();
  return false;
}

void scripted_dialog::present_box(const updater_utility::box_request& box) {
  // The caption, the icon name and the text are separated by " | " on one transcript line.
  line("box " + escape(box.caption) + " | " + IconName(box.icon) + " | " + escape(box.text));
}

}  // namespace updater
