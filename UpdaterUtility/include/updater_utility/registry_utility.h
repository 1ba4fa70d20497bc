// Every registry access of the updater, all under HKEY_LOCAL_MACHINE, in the view that
// matches the package's platform: "x86" reads and writes the 32-bit view (keys under
// SOFTWARE\Wow6432Node), "x64" the 64-bit view; any other platform makes every access fail.
//
// Key and value names and texts are narrow texts of the system code page (UTF-8 here).
// Failures are reported by a missing result (or false) and by the system's message for
// the error in last_error(), which keeps the most recent failure (a later success does not
// clear it). Nothing is shown or logged here.
//
// Ownership and threads: made by the settings load, shared by pointer from the updater;
// used from the user-interface thread only. The registry store itself is safe to share.
#pragma once

#include <optional>
#include <string>

namespace updater_utility {

// The VST plug-in folders used when neither the host plug-in's "LOADER" value nor the
// registry's "VSTPluginsPath" names one (the program's known-folder configuration fills
// these; the defaults are the usual Linux VST folders).
struct vst_default_folders {
  std::string x86 = "/usr/local/lib/vst32";
  std::string x64 = "/usr/local/lib/vst";
};

class registry_utility {
 public:
  registry_utility(std::string type, std::string platform, std::string application,
                   vst_default_folders defaults = {});

  // A text value (its type is not looked at) of up to 259 characters; a longer value does
  // not fit the 260-character buffer and fails with "More data is available.".
  std::optional<std::string> read_string(const std::string& key, const std::string& name);
  // Sets a REG_SZ value in an existing key (the key is not created).
  bool write_string(const std::string& key, const std::string& name, const std::string& value);

  // "SOFTWARE\Brisalt, Inc.\Lumetra Studio\VST" (x86) or "...\Lumetra Studio x64\VST" (x64);
  // nothing for another platform.
  std::optional<std::string> get_application_key() const;
  // "SOFTWARE\Brisalt, Inc.\Varnis\VST" (x86) or "...\Varnis x64\VST" (x64).
  std::optional<std::string> get_second_plugin_key() const;
  std::optional<std::string> get_application_value(const std::string& name);
  std::optional<std::string> get_second_plugin_value(const std::string& name);
  std::optional<std::string> get_application_version();    // "VERSION"
  std::optional<std::string> get_second_plugin_version();  // "VERSION"
  std::optional<std::string> get_api_version();  // "VERSION" of SOFTWARE\CantavisApi4\COMMON
  // The host plug-in's "LOADER", else "VSTPluginsPath" of "SOFTWARE\VST\", else the
  // platform's default folder; nothing for another platform.
  std::optional<std::string> get_vst_plugins_path();
  bool write_second_plugin_value(const std::string& name, const std::string& value);

  const std::string& type() const { return type_; }
  const std::string& platform() const { return platform_; }
  const std::string& application() const { return application_; }
  const std::optional<std::string>& last_error() const { return last_error_; }

  // The system's message for a Win32 error code, as the updater logs it.
  static std::string system_message(int win32_error);

 private:
  std::string type_;
  std::string platform_;
  std::string application_;
  std::optional<std::string> last_error_;
  vst_default_folders defaults_;
};

}  // namespace updater_utility
