// The updater's registry access: 32-bit and 64-bit views, product keys, the VST folder's
// precedence, writes into existing keys only, and the system messages it keeps.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/temp_dir.h"
#include "updater_utility/registry_utility.h"

namespace {

using updater_utility::registry_utility;

// A machine hive written as text, the way an installer or an administrator prepares one:
// the 32-bit copies live under Wow6432Node, the 64-bit ones at the plain path.
void WriteMachineHive(const testsupport::TempRegistry& reg, const std::string& body) {
  testsupport::WriteFile(reg.path() + "/machine.reg",
                         "Windows Registry Editor Version 5.00\r\n\r\n" + body);
  platform::reg::MarkHiveChanged(platform::reg::kLocalMachine);
}

constexpr const char* kHive = R"([HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Brisalt, Inc.\Lumetra Studio\VST]
"VERSION"="1.0.0.7"
"INSTALL"="/opt/lumetra32/"

[HKEY_LOCAL_MACHINE\SOFTWARE\Brisalt, Inc.\Lumetra Studio x64\VST]
"VERSION"="2.0.0.0"
"LOADER"="/opt/vst64-loader"

[HKEY_LOCAL_MACHINE\SOFTWARE\Brisalt, Inc.\Lumetra Studio\VST]
"VERSION"="9.9.9.9"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Brisalt, Inc.\Varnis\VST]
"VERSION"="3.0.1.0"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\VST]
"VSTPluginsPath"="/opt/vst32"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\CantavisApi4\COMMON]
"VERSION"="4.0.1.2"

[HKEY_LOCAL_MACHINE\SOFTWARE\CantavisApi4\COMMON]
"VERSION"="4.0.3.0"
)";

TEST(RegistryUtility, ViewsFollowThePlatform) {
  testsupport::TempRegistry reg;
  WriteMachineHive(reg, kHive);
  registry_utility x86("vsti", "x86", "ruzudevirovov");
  registry_utility x64("vsti", "x64", "ruzudevirovov");

  EXPECT_EQ(x86.get_application_key(), "SOFTWARE\\Brisalt, Inc.\\Lumetra Studio\\VST");
  EXPECT_EQ(x64.get_application_key(), "SOFTWARE\\Brisalt, Inc.\\Lumetra Studio x64\\VST");
  EXPECT_EQ(x86.get_second_plugin_key(), "SOFTWARE\\Brisalt, Inc.\\Varnis\\VST");
  EXPECT_EQ(x64.get_second_plugin_key(), "SOFTWARE\\Brisalt, Inc.\\Varnis x64\\VST");

  // x86 reads the Wow6432Node copy, never the 64-bit key of the same name.
  EXPECT_EQ(x86.get_application_version(), "1.0.0.7");
  EXPECT_EQ(x86.get_application_value("INSTALL"), "/opt/lumetra32/");
  EXPECT_EQ(x64.get_application_version(), "2.0.0.0");
  EXPECT_EQ(x86.get_second_plugin_version(), "3.0.1.0");
  EXPECT_EQ(x64.get_second_plugin_version(), std::nullopt);
  EXPECT_EQ(x64.last_error(), "The system cannot find the file specified.");
  EXPECT_EQ(x86.get_api_version(), "4.0.1.2");
  EXPECT_EQ(x64.get_api_version(), "4.0.3.0");
  EXPECT_FALSE(x86.last_error().has_value());

  // The VST folder: LOADER first, then VSTPluginsPath of the view, then the default.
  EXPECT_EQ(x64.get_vst_plugins_path(), "/opt/vst64-loader");
  EXPECT_EQ(x86.get_vst_plugins_path(), "/opt/vst32");
}

TEST(RegistryUtility, DefaultVstFolderAndOtherPlatforms) {
  testsupport::TempRegistry reg;
  updater_utility::vst_default_folders defaults{"/pf86/Vstplugins", "/pf/Vstplugins"};
  EXPECT_EQ(registry_utility("vsti", "x86", "a", defaults).get_vst_plugins_path(), "/pf86/Vstplugins");
  EXPECT_EQ(registry_utility("vsti", "x64", "a", defaults).get_vst_plugins_path(), "/pf/Vstplugins");

  registry_utility arm("vsti", "arm64", "a", defaults);
  EXPECT_EQ(arm.get_application_key(), std::nullopt);
  EXPECT_EQ(arm.get_application_version(), std::nullopt);
  EXPECT_FALSE(arm.write_second_plugin_value("VERSION", "1"));
  EXPECT_FALSE(arm.last_error().has_value());  // no key: nothing touched
  EXPECT_EQ(arm.get_vst_plugins_path(), std::nullopt);
  EXPECT_EQ(arm.read_string("SOFTWARE\\VST\\", "VSTPluginsPath"), std::nullopt);
  EXPECT_EQ(arm.last_error(), "Incorrect function.");
}

TEST(RegistryUtility, WritesGoIntoExistingKeysOfTheView) {
  testsupport::TempRegistry reg;
  WriteMachineHive(reg, kHive);
  registry_utility x86("vsti", "x86", "varnis");
  ASSERT_TRUE(x86.write_second_plugin_value("VERSION", "3.0.2.0038"));
  std::u16string text;
  ASSERT_EQ(platform::reg::ReadString(platform::reg::kLocalMachine,
                                      u"SOFTWARE\\Wow6432Node\\Brisalt, Inc.\\Varnis\\VST",
                                      platform::reg::View::k64, u"VERSION", &text),
            0);
  EXPECT_EQ(text, u"3.0.2.0038");

  // The 64-bit product key does not exist: the write fails and creates nothing.
  registry_utility x64("vsti", "x64", "varnis");
  EXPECT_FALSE(x64.write_second_plugin_value("VERSION", "3.0.2.0038"));
  EXPECT_EQ(x64.last_error(), "The system cannot find the file specified.");
  platform::reg::Key key;
  EXPECT_EQ(platform::reg::OpenKey(platform::reg::kLocalMachine,
                                   u"SOFTWARE\\Brisalt, Inc.\\Varnis x64\\VST",
                                   platform::reg::View::k64, &key),
            platform::reg::kErrorFileNotFound);
  // A later success does not clear the last failure.
  EXPECT_TRUE(x64.get_api_version().has_value());
  EXPECT_EQ(x64.last_error(), "The system cannot find the file specified.");
}

TEST(RegistryUtility, ValuesOf260CharactersDoNotFit) {
  testsupport::TempRegistry reg;
  WriteMachineHive(reg, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VST]\n\"Short\"=\"" +
                            std::string(259, 'a') + "\"\n\"Long\"=\"" + std::string(260, 'b') +
                            "\"\n\"Empty\"=\"\"\n\"Japanese\"=\"/opt/ヴァーニス\"\n");
  registry_utility x64("vsti", "x64", "a");
  EXPECT_EQ(x64.read_string("SOFTWARE\\VST\\", "Short"), std::string(259, 'a'));
  EXPECT_EQ(x64.read_string("SOFTWARE\\VST\\", "Empty"), "");
  EXPECT_EQ(x64.read_string("SOFTWARE\\VST\\", "Japanese"), "/opt/ヴァーニス");
  EXPECT_FALSE(x64.last_error().has_value());
  EXPECT_EQ(x64.read_string("SOFTWARE\\VST\\", "Long"), std::nullopt);
  EXPECT_EQ(x64.last_error(), "More data is available.");
}

}  // namespace
