// Message table, captions and boxes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"
#include "updater/localize.h"

namespace {

using namespace updater;

const char16_t* const kAllIds[] = {
    u"update_checking", u"update_is_latest", u"version_parse_error", u"update_exit",
    u"update_begin", u"package_unzip", u"package_broken", u"package_unziped", u"require_update",
    u"require_update_failed", u"require_updated", u"create_backup", u"application_not_installed",
    u"application_access_denied", u"created_backup", u"engine_update", u"engine_update_failed",
    u"restore_exit", u"engine_updated", u"vsti_update", u"vsti_update_failed", u"vsti_updated",
    u"registry_update", u"registry_update_failed", u"registry_updated", u"update_complete",
    u"v4api_update", u"v4api_update_complete", u"host_already_launched",
    u"updater_already_launched", u"MSGBOX_updater_alert", u"MSGBOX_updater_broken_error_alert"};

TEST(Localize, EveryIdInBothLanguages) {
  localize messages;
  // build_table() must run before get() returns any text: the fresh object at the end of the next
  // test gives empty strings because its table was never built.
  messages.build_table();
  // Each language's table holds 32 entries, the same number as kAllIds, so the loop below reaches
  // every entry of both tables.
  EXPECT_EQ(messages.size("ja"), 32u);
  EXPECT_EQ(messages.size("en"), 32u);
  for (const char* language : {"ja", "en"}) {
    messages.set_language(language);
    // This only checks that each id has some text; the exact wording is pinned in the next test.
    for (const char16_t* id : kAllIds) EXPECT_FALSE(messages.get(id).empty()) << language;
  }
}

// Texts are compared character for character: the trailing "\r\n" is present in some entries and
// absent in others, and spellings such as "unziped", "runnning", "CENTAVIS4" and "CANTAVIS4" stay
// exactly as the table holds them. The end-to-end transcripts match the same strings.
TEST(Localize, ExactTextsWithTheirLineEndsAndSpelling) {
  localize messages;
  messages.build_table();
  const struct {
    const char* language;
    const char16_t* id;
    const char16_t* text;
  } cases[] = {
      {"ja", UpdaterMessageId::update_checking, u"アップデートをチェック中です ...\r\n"},
      {"en", UpdaterMessageId::update_checking, u"Checking application ...\r\n"},
      {"en", UpdaterMessageId::update_is_latest, u"Your application is the latest version\r\n"},
      {"en", UpdaterMessageId::package_unziped, u"Unzip package ... complete\r\n"},
      {"ja", UpdaterMessageId::application_access_denied,
       u"インストールディレクトリにアクセスできませんでした。\r\n他のアプリケーションが操作している可能性があります。\r\n"},
      {"en", UpdaterMessageId::application_access_denied,
       u"Install directory access denied.\r\nIf running other process, please close it."},
      {"en", UpdaterMessageId::restore_exit, u"Exit\r\n"},
      {"ja", UpdaterMessageId::registry_update, u"登録情報の更新中 ...\r\n"},
      {"en", UpdaterMessageId::registry_update, u"Saving registry..."},
      {"ja", UpdaterMessageId::v4api_update_complete,
       u"CENTAVIS4 APIのアップデータの終了を確認しました。\r\n"},
      {"en", UpdaterMessageId::updater_already_launched, u"Updater process is already runnning."},
      {"ja", UpdaterMessageId::host_already_launched, u"ホストアプリケーションを終了して下さい。"},
      {"en", UpdaterMessageId::MSGBOX_updater_alert,
       u"Update CANTAVIS4 API\n Click [OK] to run individual updater.\n "},
      {"ja", UpdaterMessageId::MSGBOX_updater_broken_error_alert,
       u"正しいアップデータではありません。破損しているか内容物が間違っているものが実行されています。\n 管理者へお問い合わせ下さい。\n "},
      {"en", UpdaterMessageId::MSGBOX_updater_broken_error_alert, u"CANTAVIS4 API Updater was broken."},
  };
  // The language is state held by the object, so each row sets it before its get(); the rows can
  // then mix "ja" and "en" in any order.
  for (const auto& c : cases) {
    messages.set_language(c.language);
    EXPECT_EQ(messages.get(c.id), c.text) << c.language;
  }
  // Unknown languages and ids give empty texts.
  messages.set_language("de");
  // An unknown language gives an empty text; it does not fall back to "en" or "ja".
  EXPECT_EQ(messages.get(UpdaterMessageId::update_exit), u"");
  messages.set_language("en");
  EXPECT_EQ(messages.get(u"no_such_id"), u"");
  localize fresh;
  // Before any set_language() call, the language is "ja".
  EXPECT_EQ(fresh.language(), "ja");
  EXPECT_EQ(fresh.get(UpdaterMessageId::update_exit), u"");  // table not built yet
}

TEST(MessageBoxes, CaptionsAndErrorLayout) {
  EXPECT_EQ(message_caption("ja", caption_level::info), u"インフォメーション");
  EXPECT_EQ(message_caption("ja", caption_level::warn), u"警告");
  EXPECT_EQ(message_caption("ja", caption_level::error), u"エラー");
  EXPECT_EQ(message_caption("en", caption_level::info), u"Information");
  EXPECT_EQ(message_caption("en", caption_level::warn), u"Warning");
  // A language other than "ja", here "fr", gets the English caption.
  EXPECT_EQ(message_caption("fr", caption_level::error), u"Error");

  // make_message_box() leaves the text unchanged and uses the info caption with the information
  // icon.
  const auto info = make_message_box(u"Your application is the latest version\r\n", "en");
  EXPECT_EQ(info.caption, u"Information");
  EXPECT_EQ(info.text, u"Your application is the latest version\r\n");
  EXPECT_EQ(info.icon, updater_utility::box_icon::information);

  // The layout is "[" + code + "] " + error caption + " : \n" + text + "\n". Here
  // package_version_missing gives code E00004, so "Package is broken\r\n" becomes "[E00004] Error
  // : \nPackage is broken\r\n\n".
  const auto error = make_error_box(u"Package is broken\r\n", UpdaterErrorId::package_version_missing, "en");
  EXPECT_EQ(error.text, u"[E00004] Error : \nPackage is broken\r\n\n");
  EXPECT_EQ(error.caption, u"Error");
  EXPECT_EQ(error.icon, updater_utility::box_icon::error);
  // A raw code string is accepted as the id; in "ja" the caption is "エラー", and the text "x" gains
  // only the one trailing "\n".
  EXPECT_EQ(make_error_box(u"x", u"E00001", "ja").text, u"[E00001] エラー : \nx\n");
  // An empty code throws std::invalid_argument with the message "require code" instead of building
  // a box.
  try {
    make_error_box(u"x", u"", "en");
    ADD_FAILURE() << "an empty id was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "require code");
  }
  // Only the opening "(version " prefix is produced here, with no closing parenthesis.
  EXPECT_EQ(make_version_text_(u"4.0.1.2"), u"(version 4.0.1.2");
}

// set_box_presenter() returns the presenter it replaces. That presenter is put back at the end,
// before the ASSERT, so an early return cannot leave a lambda installed that refers to the
// destroyed vector.
TEST(MessageBoxes, ShownThroughTheInstalledPresenter) {
  std::vector<updater_utility::box_request> shown;
  auto previous = updater_utility::set_box_presenter(
      [&](const updater_utility::box_request& box) { shown.push_back(box); });
  message_box(u"hello");
  error_box(u"broken", UpdaterErrorId::unzip_failed);
  // The call that throws presents nothing, so exactly two boxes are recorded.
  EXPECT_THROW(error_box(u"broken", u""), std::invalid_argument);
  updater_utility::set_box_presenter(previous);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, u"hello");
  EXPECT_EQ(shown[0].caption, message_caption(caption_language(), caption_level::info));
  // unzip_failed maps to code E00001; the first 9 characters are the bracketed code plus its
  // space.
  EXPECT_EQ(shown[1].text.substr(0, 9), u"[E00001] ");
}

// LC_ALL, when set and not empty, decides over LANG; "C" there gives "en" even when LANG is
// Japanese. An empty LC_ALL is passed over. "ja" counts only on its own or followed by "_" in
// these cases, so "jam" gives "en", and no locale at all gives "en".
TEST(SystemLanguage, JapaneseOnlyForAJapaneseLocale) {
  const struct {
    const char* lc_all;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, "ja_JP.UTF-8", "ja"}, {nullptr, "ja", "ja"},           {nullptr, "en_US.UTF-8", "en"},
      {"ja_JP", "en_US", "ja"},       {"C", "ja_JP.UTF-8", "en"},      {nullptr, "jam", "en"},
      {nullptr, nullptr, "en"},       {"", "ja_JP.eucJP", "ja"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv all("LC_ALL", c.lc_all);
    // LC_MESSAGES is cleared for every row, so it cannot decide between the other two variables.
    testsupport::ScopedEnv messages("LC_MESSAGES", nullptr);
    testsupport::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(system_language(), c.expected) << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
