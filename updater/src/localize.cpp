/*
 * Turns message ids into Japanese or English text, using a fixed table that build_table copies
 * into two maps; get then reads from the map chosen by language_. Only "ja" and "en" are served,
 * and any other language gives empty text. A separate caption language comes from the locale
 * environment variables, is computed once per process, and is used to build message-box and
 * error-box requests that are passed to updater_utility::show_box. The boxes' captions and error
 * bodies are composed here, so the shown text depends on both the message and the caption
 * language.
 */
#include "updater/localize.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace updater {
namespace {

// One message id with both of its texts; all three fields point at string literals in the static
// table, so they live for the whole program.
struct MessageRow {
  const char16_t* id;
  const char16_t* japanese;
  const char16_t* english;
};

// The texts exactly as the users have always seen them, spelling included.
constexpr MessageRow kMessages[] = {
    {u"update_checking", u"アップデートをチェック中です ...\r\n", u"Checking application ...\r\n"},
    {u"update_is_latest", u"アプリケーションは最新バージョンです。\r\n", u"Your application is the latest version\r\n"},
    {u"version_parse_error", u"アプリケーションのインストールが確認できませんでした。\r\n", u"Application is not installed\r\n"},
    {u"update_exit", u"アップデータを終了します。\r\n", u"Updater exit\r\n"},
    {u"update_begin", u"アップデートを開始します。\r\n", u"Update start\r\n"},
    {u"package_unzip", u"パッケージファイルの展開中 ...\r\n", u"Unzip package ...\r\n"},
    {u"package_broken", u"パッケージファイルが破損しています。\r\n", u"Package is broken\r\n"},
    {u"package_unziped", u"パッケージファイルの展開完了\r\n", u"Unzip package ... complete\r\n"},
    {u"require_update", u"Varnis VSTiの必須アップデートを行います。\r\n", u"Updating Varnis VSTi ...\r\n"},
    {u"require_update_failed", u"必須アップデートに失敗しました。\r\n", u"Updating Varnis VSTi ... failed\r\n"},
    {u"require_updated", u"Varnis VSTiの必須アップデートが完了しました。\r\n", u"Updating Varnis VSTi ... complete\r\n"},
    {u"create_backup", u"バックアップの作成中 ...\r\n", u"Creating backup ...\r\n"},
    {u"application_not_installed", u"アプリケーションがインストールされていません。\r\n", u"Application is not installed\r\n"},
    {u"application_access_denied", u"インストールディレクトリにアクセスできませんでした。\r\n他のアプリケーションが操作している可能性があります。\r\n", u"Install directory access denied.\r\nIf running other process, please close it."},
    {u"created_backup", u"バックアップ完了\r\n", u"Creating backup ... complete\r\n"},
    {u"engine_update", u"エンジンの更新中 ...\r\n", u"Updating engine ...\r\n"},
    {u"engine_update_failed", u"エンジンの更新に失敗しました。\r\n", u"Updating engine ... failed\r\n"},
    {u"restore_exit", u"バックアップから復元し、アップデータを終了します。\r\n", u"Exit\r\n"},
    {u"engine_updated", u"エンジンの更新完了\r\n", u"Updating engine ... completed\r\n"},
    {u"vsti_update", u"VSTiの更新中 ...\r\n", u"Updating VSTi ...\r\n"},
    {u"vsti_update_failed", u"VSTiの更新に失敗しました。\r\n", u"Updating VSTi ... failed\r\n"},
    {u"vsti_updated", u"VSTiの更新完了\r\n", u"Updating VSTi ... complete\r\n"},
    {u"registry_update", u"登録情報の更新中 ...\r\n", u"Saving registry..."},
    {u"registry_update_failed", u"登録情報更新に失敗しました。\r\n", u"Saving registry... failed\r\n"},
    {u"registry_updated", u"登録情報の更新完了\r\n", u"Saving registry... completed\r\n"},
    {u"update_complete", u"アップデートが完了しました。\r\n", u"Complete\r\n"},
    {u"v4api_update", u"CANTAVIS4 APIのアップデートを行います。\r\n", u"Updating CANTAVIS4 API ...\r\n"},
    {u"v4api_update_complete", u"CENTAVIS4 APIのアップデータの終了を確認しました。\r\n", u"Updating CENTAVIS4 API ... complete\r\n"},
    {u"host_already_launched", u"ホストアプリケーションを終了して下さい。", u"Host process is already running."},
    {u"updater_already_launched", u"アップデータが既に起動されています。", u"Updater process is already runnning."},
    {u"MSGBOX_updater_alert", u"CANTAVIS4 APIのアップデートを行います。\n 専用のアップデータが起動します。\n ", u"Update CANTAVIS4 API\n Click [OK] to run individual updater.\n "},
    {u"MSGBOX_updater_broken_error_alert", u"正しいアップデータではありません。破損しているか内容物が間違っているものが実行されています。\n 管理者へお問い合わせ下さい。\n ", u"CANTAVIS4 API Updater was broken."},
};
// Ties the table's row count to localize::kMessageCount, so adding or removing a row without
// changing the count fails to compile.
static_assert(sizeof kMessages / sizeof kMessages[0] == localize::kMessageCount);

// True only for a null-free value that starts with "ja" and then ends or continues with '_', '.',
// '@' or '-'. For example, "ja_JP.UTF-8" and "ja" match, while "jav" and "en_US" do not. A null
// pointer gives false.
bool StartsWithJa(const char* value) {
  return value && value[0] == 'j' && value[1] == 'a' &&
         (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@' ||
          value[2] == '-');
}

}  // namespace

// Fills both maps from the same rows. Because operator[] assigns, a repeated id would keep the
// text of its later row.
void localize::build_table() {
  for (const MessageRow& row : kMessages) japanese_[row.id] = row.japanese;
  for (const MessageRow& row : kMessages) english_[row.id] = row.english;
}

// Returns an empty string both for an unknown id and for any language_ other than "ja" or "en", so
// callers cannot tell a missing message from an empty one.
platform::wstring localize::get(const platform::wstring& id) const {
  const std::map<platform::wstring, platform::wstring>* table = nullptr;
  if (language_ == "ja") {
    table = &japanese_;
  } else if (language_ == "en") {
    table = &english_;
  } else {
    return {};
  }
  const auto it = table->find(id);
  return it == table->end() ? platform::wstring() : it->second;
}

// Reports how many entries the map for a language holds, and 0 for any other language. With the
// current distinct ids, both counts equal kMessageCount after build_table.
std::size_t localize::size(const std::string& language) const {
  if (language == "ja") return japanese_.size();
  if (language == "en") return english_.size();
  return 0;
}

// Any language other than "ja" gets the English captions. The final return is reached only with a
// level outside the three enumerators.
platform::wstring message_caption(const std::string& language, caption_level level) {
  const bool ja = language == "ja";
  switch (level) {
    case caption_level::info: return ja ? u"インフォメーション" : u"Information";
    case caption_level::warn: return ja ? u"警告" : u"Warning";
    case caption_level::error: return ja ? u"エラー" : u"Error";
  }
  return {};
}

// For example, with LC_ALL unset, LC_MESSAGES set to "" and LANG set to "ja_JP.UTF-8", the empty
// LC_MESSAGES is skipped and the result is "ja". With nothing set, the result is "en".
std::string system_language() {
  // The first variable that is set and not empty decides, as for the C library's locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return StartsWithJa(value) ? "ja" : "en";
  }
  return "en";
}

// Evaluated once, even when several threads call it, so environment changes after the first call
// are not seen. The returned reference stays valid until the program ends.
const std::string& caption_language() {
  static std::once_flag once;
  static std::string language;
  std::call_once(once, [] { language = system_language(); });
  return language;
}

updater_utility::box_request make_message_box(const platform::wstring& text,
                                              const std::string& language) {
  return {text, message_caption(language, caption_level::info),
          updater_utility::box_icon::information};
}

// An empty error_id throws std::invalid_argument before anything is built. With error_id "E7" and
// English, the body reads "[E7] Error : \n" followed by the text and a newline, and the same
// caption also titles the box.
updater_utility::box_request make_error_box(const platform::wstring& text,
                                            const platform::wstring& error_id,
                                            const std::string& language) {
  if (error_id.empty()) throw std::invalid_argument("require code");
  const platform::wstring caption = message_caption(language, caption_level::error);
  platform::wstring body = u"[" + error_id + u"] " + caption + u" : \n" + text + u"\n";
  return {std::move(body), caption, updater_utility::box_icon::error};
}

// Uses the process-wide caption language rather than the language_ of any localize object.
void message_box(const platform::wstring& text) {
  updater_utility::show_box(make_message_box(text, caption_language()));
}

void error_box(const platform::wstring& text, const platform::wstring& error_id) {
  updater_utility::show_box(make_error_box(text, error_id, caption_language()));
}

platform::wstring make_version_text_(const platform::wstring& version) {
  return u"(version " + version;
}

}  // namespace updater
