// The dialog layer: the screens' controls, the terminal dialog's exact texts in Japanese and
// English with their substitutions and its answers (the end of input is a cancel), the
// transcript's escaping, and the updater's wait on a fake dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/utf.h"
#include "updater/dialog.h"
#include "updater/fake_dialog.h"
#include "updater/updater.h"

namespace {

using namespace updater;

// Converts UTF-16 to UTF-8 for comparisons and failure messages.
std::string U8(const platform::wstring& s) { return platform::Utf16ToUtf8Lenient(s); }

// A terminal dialog on an in-memory input and a captured output.
class Terminal {
 public:
  // fmemopen is given a size of 1 when the input is empty; reading that one byte puts the stream
  // at its end. input_ holds the bytes the stream reads, so it must outlive in_.
  Terminal(bool english, const std::string& input) : input_(input) {
    in_ = fmemopen(input_.data(), input_.size() ? input_.size() : 1, "r");
    if (input_.empty()) std::fgetc(in_);  // an empty input is at its end at once
    // open_memstream updates buffer_ and size_ on flush, which is why output() flushes before
    // reading them.
    out_ = open_memstream(&buffer_, &size_);
    dialog = std::make_unique<terminal_dialog>(english, in_, out_);
  }
  ~Terminal() {
    // The dialog is reset before the streams it was given are closed.
    dialog.reset();
    std::fclose(in_);
    std::fclose(out_);
    std::free(buffer_);
  }
  std::string output() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  std::unique_ptr<terminal_dialog> dialog;

 private:
  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

// Drives a dialog to the licence screen in this order: create, version, show, product, title,
// state, licence text.
void LicenceScreen(CUpdaterUI& d, const platform::wstring& licence) {
  ASSERT_TRUE(d.create());
  d.set_version_text(u"1.2.0.0");
  d.show();
  d.set_product(u"Lumetra Studio VSTi", 1, kHostBanner);
  d.set_title(u"Lumetra Studio VSTi Updater ");
  d.set_state(UpdaterUiState::show_eura);
  d.set_licence_text(licence, false);
}

TEST(TerminalDialog, EnglishLicenceScreenAndConsent) {
  // The answer "update" is the consent and gives "ok".
  Terminal t(true, "update\n");
  LicenceScreen(*t.dialog, u"Licence text https://example.com/eula");
  EXPECT_TRUE(t.dialog->wait_for_input());
  EXPECT_EQ(t.dialog->user_choice(), u"ok");
  EXPECT_EQ(t.output(),
            "\n== Lumetra Studio VSTi Updater  ==\n"
            "Welcome to Lumetra Studio VSTi Updater!\n"
            "Please read this End User Licence Agreement.\n"
            "\nLicence text https://example.com/eula\n\n"
            "Pressing [Update] will accept this End User Licenc Agreement.\n"
            "[Update] [Cancel] > ");
}

TEST(TerminalDialog, JapaneseLicenceScreenCarriesTheVersion) {
  // The empty line and "xyz" each bring the prompt back, and "c" cancels, so the prompt appears
  // three times.
  Terminal t(false, "\nxyz\nc\n");
  LicenceScreen(*t.dialog, u"使用許諾契約書");
  EXPECT_TRUE(t.dialog->wait_for_input());
  EXPECT_EQ(t.dialog->user_choice(), u"cancel");
  // An empty line and an unknown answer ask again.
  EXPECT_EQ(t.output(),
            "\n== Lumetra Studio VSTi Updater  ==\n"
            "Lumetra Studio VSTi 1.2.0.0 アップデータにようこそ！\n"
            "使用許諾契約書をお読みください。\n"
            "\n使用許諾契約書\n\n"
            "使用許諾契約書に同意のうえ、アップデートボタンを押してください。\n"
            "[アップデート] [キャンセル] > [アップデート] [キャンセル] > [アップデート] [キャンセル] > ");
}

TEST(TerminalDialog, EndOfInputIsCancelNeverConsent) {
  // Neither an empty input nor spaces without a line end give an answer; the wait returns false
  // and the choice is cancel.
  for (const char* input : {"", "   "}) {
    Terminal t(true, input);
    LicenceScreen(*t.dialog, u"x");
    EXPECT_FALSE(t.dialog->wait_for_input()) << '"' << input << '"';
    EXPECT_EQ(t.dialog->user_choice(), u"cancel");
  }
}

TEST(TerminalDialog, ProgressTextsFinalScreensAndBoxes) {
  for (const bool english : {true, false}) {
    Terminal t(english, "ok\n");
    LicenceScreen(*t.dialog, u"x");
    t.dialog->set_state(UpdaterUiState::updating);
    // The licence screen set first is never printed: the output holds only the appended text, the
    // box and the screen current at the wait.
    t.dialog->append_text(u"Checking application ...\r\n");
    t.dialog->set_state(UpdaterUiState::terminate);
    // The box prints its title in brackets, then its message with CR LF turned into LF and one
    // line end added: "broken\r\n\n" becomes "broken\n\n\n".
    t.dialog->present_box({u"[E00001] Error : \nPackage is broken\r\n\n", u"Error",
                           updater_utility::box_icon::error});
    // On the final screen the one button ("O K") is the other button: it reports cancel.
    EXPECT_TRUE(t.dialog->wait_for_input());
    EXPECT_EQ(t.dialog->user_choice(), u"cancel");
    const std::string heading = english ? "... Failed to update Lumetra Studio VSTi is completed.\n"
                                        : "... Lumetra Studio VSTi のアップデートに失敗しました。\n";
    EXPECT_EQ(t.output(), "Checking application ...\n"
                          "\n[Error]\n[E00001] Error : \nPackage is broken\n\n\n"
                          "\n== Lumetra Studio VSTi Updater  ==\n" +
                              heading + "[O K] > ");
  }
}

// One row per screen state: its headings in both languages, whether OK is visible and enabled, the
// English cancel text, whether cancel is enabled, and whether the licence or the log is shown.
struct ScreenRow {
  const char16_t* state;
  const char* heading_en;
  const char* heading_ja;
  bool ok_shown;
  const char* cancel_en;
  bool cancel_enabled;
  bool licence_visible;
};

TEST(DialogScreens, ControlsOfEachScreen) {
  const ScreenRow rows[] = {
      {UpdaterUiState::show_eura, "Welcome to Varnis VSTi Updater!", "Varnis VSTi 3.1 アップデータにようこそ！",
       true, "Cancel", true, true},
      {UpdaterUiState::updating, "Updating Varnis VSTi...", "Varnis VSTi をアップデートしています...", false,
       "Cancel", false, false},
      {UpdaterUiState::update_complete, "Update of Varnis VSTi is completed!",
       "Varnis VSTi のアップデートが完了しました！", false, "O K", true, false},
      {UpdaterUiState::terminate, "... Failed to update Varnis VSTi is completed.",
       "... Varnis VSTi のアップデートに失敗しました。", false, "O K", true, false},
  };
  for (const ScreenRow& row : rows) {
    for (const bool english : {true, false}) {
      fake_dialog d(english);
      ASSERT_TRUE(d.create());
      d.set_product(u"Varnis VSTi", 2, kSecondPluginBanner);
      d.set_version_text(u"3.1");
      // Clicking OK before set_state checks that entering a screen resets the choice to none.
      d.click_ok();
      d.set_state(row.state);
      EXPECT_EQ(d.user_choice(), u"none");
      const auto& v = d.view();
      EXPECT_EQ(U8(v.heading), english ? row.heading_en : row.heading_ja) << U8(row.state);
      EXPECT_EQ(v.ok_visible && v.ok_enabled, row.ok_shown) << U8(row.state);
      if (english) {
        EXPECT_EQ(U8(v.cancel_text), row.cancel_en);
      }
      EXPECT_EQ(v.cancel_enabled, row.cancel_enabled);
      EXPECT_EQ(v.licence_visible, row.licence_visible);
      EXPECT_EQ(v.log_visible, !row.licence_visible);
      // Disabled buttons record nothing.
      d.click_ok();
      EXPECT_EQ(d.user_choice(), row.ok_shown ? u"ok" : u"none");
      d.click_cancel();
      // Cancel overwrites the choice only when enabled; otherwise the choice from the OK click
      // stays.
      EXPECT_EQ(d.user_choice(), row.cancel_enabled ? u"cancel" : row.ok_shown ? u"ok" : u"none");
    }
  }
  // An unknown screen name only resets the choice.
  fake_dialog d;
  d.set_state(UpdaterUiState::show_eura);
  d.click_cancel();
  d.set_state(u"elsewhere");
  EXPECT_EQ(d.user_choice(), u"none");
  EXPECT_EQ(U8(d.view().heading), "Welcome to Lumetra Studio VSTi Updater!");
}

TEST(DialogScreens, SubstitutesEveryOccurrence) {
  // Every "$$" becomes the product and every "##" the version.
  EXPECT_EQ(substitute_product(u"$$-##-$$##", u"P", u"1.0"), u"P-1.0-P1.0");
  // Substituted text is not scanned again, so a product holding "$$" stays as given.
  EXPECT_EQ(substitute_product(u"$$", u"$$x", u"v"), u"$$x");  // no re-substitution
}

TEST(ScriptedDialog, TranscriptEscaping) {
  // Backslashes are doubled, and CR and LF are written as \r and \n.
  EXPECT_EQ(scripted_dialog::escape(u"a\\b\r\nc"), "a\\\\b\\r\\nc");
}

TEST(UpdaterWait, EndOfInputIsCancel) {
  auto log = std::make_shared<updater_utility::tiny_logger>();
  auto messages = std::make_shared<localize>();
  messages->build_table();
  struct Row {
    std::deque<platform::wstring> choices;
    bool consent;
  } rows[] = {{{}, false}, {{u"ok"}, true}, {{u"cancel"}, false}, {{u"bogus", u"ok"}, true}};
  for (const Row& row : rows) {
    // The platform config is loaded from a root that does not exist.
    updater::updater program(log, messages, load_platform_config("/nonexistent-root"));
    fake_dialog d(true, row.choices);
    ASSERT_TRUE(d.create());
    d.set_state(UpdaterUiState::show_eura);
    program.set_dialog(&d);
    EXPECT_EQ(program.wait_user_choice_(), row.consent);
  }
}

}  // namespace
