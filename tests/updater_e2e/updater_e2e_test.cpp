// The update program end to end. Each case lays out a machine below a temporary platform
// root: the registry (machine.reg written as text), the configuration, an installed product
// with its engine folder, and a working folder holding the packages (made by the zip tool,
// or by Python's zipfile for hostile names) and a settings file (encrypted by openssl).
// The program runs with the scripted dialog in a clean environment; each case checks the
// exit code, the transcript of screens, texts and boxes, the log, the registry file and
// the file trees.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = boost::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using Tree = std::map<std::string, std::string>;

Tree ReadTree(const fs::path& root) {
  Tree out;
  if (!fs::exists(root)) return out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    out[rel] = fs::is_directory(fs::symlink_status(it->path())) ? "<dir>" : ReadFile(it->path().string());
  }
  return out;
}

void WriteTree(const fs::path& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    const fs::path p = root / rel;
    if (content == "<dir>") {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    WriteFile(p.string(), content);
  }
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// JSON string with the few escapes the fixtures need (other control characters as \u00XX).
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00" + Hex(std::string(1, c));
      continue;
    }
    out += c;
  }
  return out + "\"";
}

const Tree kOldEngine = {{"engine.bin", "old engine"}, {"voices", "<dir>"}, {"voices/a.dat", "old voice a"}};
const Tree kNewEngine = {{"engine.bin", "new engine"},
                         {"voices", "<dir>"},
                         {"voices/a.dat", "new voice a"},
                         {"voices/b.dat", "new voice b"}};

constexpr const char* kHostPlugin = "Lumetra Studio VSTi.so";
constexpr const char* kSecondPlugin = "Varnis VSTi.so";

struct Installer {
  std::string name;              // file name inside CANTAVISApi/
  std::string sets_version;      // the runtime VERSION the installer writes ("" = none)
  bool allow_listed = true;
};

// What a case's machine looks like. The defaults are a host plug-in update from 1.0.0.0 to
// 1.2.0.0 on x86 with the old engine installed and a complete package.
struct Spec {
  std::string application = "ruzudevirovov";
  std::string platform = "x86";
  std::string package_version = "1.2.0.0";
  std::optional<std::string> installed_version = "1.0.0.0";
  bool install_value = true;   // the host's INSTALL value
  bool engine_folder = true;   // the engine folder exists
  bool loader_value = true;    // the host's LOADER value names the VST folder
  bool vst_registry_value = true;  // SOFTWARE\VST\VSTPluginsPath
  std::string settings_key = "Kq7wZ3pX";  // the key the settings file is encrypted with
  bool settings_file = true;
  std::string settings_plain;             // replaces the settings JSON text
  std::string eula_en = "End user licence https://example.com/eula";
  std::string config_extra;               // more lines of update.conf
  unsigned config_mode = 0644;
  bool package_engine = true;
  bool package_plugin = true;
  std::string raw_recent_pack;                         // replaces the zip package
  std::vector<std::pair<std::string, std::string>> hostile_entries;  // Python-written package
  std::string pack_script;  // Python writing the package to sys.argv[1] (replaces the rest)
  std::optional<std::string> second_plugin_version;   // Varnis VERSION
  bool initial_pack = true;
  std::optional<std::string> runtime_version;         // CantavisApi4 VERSION
  std::optional<Installer> installer;
  bool installer_interrupts = false;  // the installer sends SIGINT to the updater
  bool old_backup = false;
  bool old_failed = false;  // an engine folder set aside by an earlier run ("<engine>.failed")
  std::string choices = "ok,ok";
  std::string language = "en";
  bool faults = false;
  std::string fault_remove, fault_copy;
  int fault_registry_write = 0;  // the Nth registry write of the run fails (0: none)
  std::optional<std::string> terminal_input;  // runs the terminal dialog with this input
  // Tmpfs file systems mounted by the case (root only): the product (install folder and
  // VST folder) on ones of its own, and the working folder on one of this many bytes.
  bool product_tmpfs = false;
  std::size_t work_tmpfs_bytes = 0;
};

struct Result {
  int exit_code = -1;
  std::string output;  // standard output and error
  std::string transcript;
  std::string log;
  std::string registry;
  bool Shows(const std::string& line) const {
    return ("\n" + transcript).find("\n" + line + "\n") != std::string::npos;
  }
  bool Logged(const std::string& message) const {
    return log.find(" : " + message + "\n") != std::string::npos;
  }
};

// One machine below a temporary platform root.
class Machine {
 public:
  explicit Machine(const Spec& spec) : spec_(spec) {
    ::chmod(root_.path().c_str(), 0755);
    for (const char* folder : {"etc/osmira4", "registry", "docs", "work", "opt/Lumetra",
                               "usr/local/lib32", "stage", "out", "vst-loader"})
      fs::create_directories(path(folder));
    if (spec.product_tmpfs) {
      Mount(Install(), 16u << 20);
      Mount(LoaderFolder(), 4u << 20);
    }
    if (spec.work_tmpfs_bytes) Mount(path("work"), spec.work_tmpfs_bytes);
    ::chmod(path("work").c_str(), 0777);
    ::chmod(path("out").c_str(), 0777);
    WriteConfig(spec.config_extra);
    WriteRegistry();
    if (spec.engine_folder) WriteTree(EngineFolder(), kOldEngine);
    if (spec.old_backup) WriteTree(EngineFolder() + ".backup", {{"stale.bin", "stale"}, {"b/c", "x"}});
    if (spec.old_failed) WriteTree(EngineFolder() + ".failed", {{"stale.bin", "stale"}, {"b/c", "x"}});
    WriteSettings();
    WritePackages();
  }

  ~Machine() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Why a tmpfs the case asked for could not be mounted ("" when all were).
  const std::string& mount_failure() const { return mount_failure_; }

  // Writes the packages again with other hostile entries (none: the normal package).
  void Repack(std::vector<std::pair<std::string, std::string>> hostile_entries) {
    spec_.hostile_entries = std::move(hostile_entries);
    fs::remove(path("work/recent.pack"));
    WritePackages();
  }

  std::string path(const std::string& rel) const { return root_.path() + "/" + rel; }
  std::string Install() const { return path("opt/Lumetra"); }
  std::string EngineFolder() const {
    return Install() + (spec_.platform == "x64" ? "/Lumetra Studio VSTi x64" : "/Lumetra Studio VSTi");
  }
  std::string LoaderFolder() const { return path("vst-loader"); }
  std::string DefaultVst64() const { return path("usr/local/lib/VstPlugins"); }
  std::string CommonVstFolder() const { return path("vst-common"); }
  std::string ProgramFilesVst() const { return path("usr/local/lib32/VstPlugins"); }
  std::string LogPath() const { return path("docs/Brisalt/Lumetra Studio/Log/updater_log.txt"); }
  std::string LockPath() const { return path("run/lock/osmira4-update.lock"); }

  void WriteConfig(const std::string& extra) {
    std::string text = "[elevation]\ncommand=" + path("out/fake-elevate") + " --as-admin\n";
    text += "[admin]\ngroups=users\n";
    if (spec_.installer && spec_.installer->allow_listed) {
      text += "[runtime_installer]\nsha256=0000000000000000000000000000000000000000000000000000000000000000, " +
              InstallerDigest() + "\n";
    }
    text += extra;
    WriteFile(path("etc/osmira4/update.conf"), text);
    ::chmod(path("etc/osmira4/update.conf").c_str(), spec_.config_mode);
  }

  Result Run(const std::string& run_as = "") {
    const std::string binary = spec_.faults ? UPDATE_WITH_FAULTS_BINARY : UPDATE_BINARY;
    std::string env = "env -i PATH=/usr/bin:/bin HOME=" + Quote(path("home")) +
                      " OSMIRA_UPDATER_ROOT=" + Quote(root_.path()) +
                      " OSMIRA_REGISTRY_DIR=" + Quote(path("registry")) +
                      " XDG_DOCUMENTS_DIR=" + Quote(path("docs")) + " LANG=" +
                      (spec_.language == "ja" ? "ja_JP.UTF-8" : "C.UTF-8") +
                      " ASAN_OPTIONS=detect_leaks=0";
    if (!spec_.fault_remove.empty()) env += " UPDATE_FAULT_REMOVE=" + Quote(spec_.fault_remove);
    if (!spec_.fault_copy.empty()) env += " UPDATE_FAULT_COPY=" + Quote(spec_.fault_copy);
    if (spec_.fault_registry_write)
      env += " UPDATE_FAULT_REGISTRY_WRITE=" + std::to_string(spec_.fault_registry_write);
    std::string dialog = " --dialog=script --choices=" + spec_.choices + " --transcript=" +
                         Quote(path("out/transcript.txt")) + " </dev/null";
    if (spec_.terminal_input) {
      WriteFile(path("out/stdin.txt"), *spec_.terminal_input);
      dialog = " --dialog=terminal <" + Quote(path("out/stdin.txt"));
    }
    const std::string command = "cd " + Quote(path("work")) + " && " + run_as + env + " " +
                                Quote(binary) + dialog + " >" + Quote(path("out/stdout.txt")) + " 2>&1";
    fs::remove(path("out/transcript.txt"));
    Result r;
    r.exit_code = Shell(command);
    r.output = ReadFile(path("out/stdout.txt"));
    if (fs::exists(path("out/transcript.txt"))) r.transcript = ReadFile(path("out/transcript.txt"));
    if (fs::exists(LogPath())) r.log = ReadFile(LogPath());
    r.registry = ReadFile(path("registry/machine.reg"));
    return r;
  }

  // A value of the registry file, read as text (the file format is the oracle here).
  std::optional<std::string> RegistryValue(const std::string& text, const std::string& key,
                                           const std::string& name) const {
    const std::string header = "[HKEY_LOCAL_MACHINE\\" + key + "]\n";
    auto at = text.find(header);
    if (at == std::string::npos) return std::nullopt;
    at += header.size();
    const auto end = text.find("\n[", at);
    const std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string prefix = "\"" + name + "\"=\"";
    const auto v = section.find(prefix);
    if (v == std::string::npos) return std::nullopt;
    const auto close = section.find("\"\n", v + prefix.size());
    return section.substr(v + prefix.size(), close - v - prefix.size());
  }
  std::string View() const { return spec_.platform == "x64" ? "SOFTWARE\\" : "SOFTWARE\\Wow6432Node\\"; }
  std::string HostKey() const {
    return View() + "Brisalt, Inc.\\" + (spec_.platform == "x64" ? "Lumetra Studio x64\\VST" : "Lumetra Studio\\VST");
  }
  std::string SecondKey() const {
    return View() + "Brisalt, Inc.\\" + (spec_.platform == "x64" ? "Varnis x64\\VST" : "Varnis\\VST");
  }
  std::string RuntimeKey() const { return View() + "CantavisApi4\\COMMON"; }

  const Spec& spec() const { return spec_; }

 private:
  void WriteRegistry() {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    if (spec_.application != "varnis") {
      text += "[HKEY_LOCAL_MACHINE\\" + HostKey() + "]\n";
      if (spec_.installed_version) text += "\"VERSION\"=\"" + *spec_.installed_version + "\"\n";
      if (spec_.install_value) text += "\"INSTALL\"=\"" + Install() + "/\"\n";
      if (spec_.loader_value) text += "\"LOADER\"=\"" + LoaderFolder() + "\"\n";
      text += "\n";
    }
    if (spec_.second_plugin_version || spec_.application == "varnis") {
      text += "[HKEY_LOCAL_MACHINE\\" + SecondKey() + "]\n";
      const std::optional<std::string> v =
          spec_.application == "varnis" ? spec_.installed_version : spec_.second_plugin_version;
      if (v) text += "\"VERSION\"=\"" + *v + "\"\n";
      text += "\n";
    }
    if (spec_.vst_registry_value) {
      text += "[HKEY_LOCAL_MACHINE\\" + View() + "VST]\n\"VSTPluginsPath\"=\"" + CommonVstFolder() + "\"\n\n";
    }
    if (spec_.runtime_version) {
      text += "[HKEY_LOCAL_MACHINE\\" + RuntimeKey() + "]\n\"VERSION\"=\"" + *spec_.runtime_version + "\"\n\n";
    }
    WriteFile(path("registry/machine.reg"), text);
  }

  void Mount(const std::string& target, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      if (mount_failure_.empty()) mount_failure_ = std::string("cannot mount a tmpfs : ") + std::strerror(errno);
      return;
    }
    mounts_.push_back(target);
  }

  void WriteSettings() {
    if (!spec_.settings_file) return;
    std::string json =
        "{\"kvo\":{\"application\":" + Json(spec_.application) + ",\"platform\":" + Json(spec_.platform) +
        ",\"type\":\"vsti\",\"eula_ja\":" + Json("使用許諾契約書 https://example.com/eula") +
        ",\"eula_en\":" + Json(spec_.eula_en) +
        ",\"version\":" + Json(spec_.package_version) + ",\"description_ja\":" + Json("新しい版") +
        ",\"description_en\":" + Json("What is new") + "}}";
    if (!spec_.settings_plain.empty()) json = spec_.settings_plain;
    WriteFile(path("stage/plain.json"), json);
    const std::string key = Hex(spec_.settings_key);
    ASSERT_EQ(Shell("openssl enc -des-cbc -provider legacy -provider default -K " + key + " -iv " + key +
                    " -in " + Quote(path("stage/plain.json")) + " -out " +
                    Quote(path("work/settings.info"))),
              0);
  }

  std::string InstallerScript() const {
    std::string script = "#!/bin/sh\n";
    script += "pwd > " + Quote(path("out/installer-ran")) + "\n";
    script += "ls -l /proc/$$/fd >> " + Quote(path("out/installer-ran")) + " 2>&1\n";
    if (spec_.installer_interrupts) script += "kill -INT $PPID\n";
    if (!spec_.installer->sets_version.empty()) {
      // The installer records its version through the registry layer, as any program does.
      script += Quote(OSREG_BINARY) + " write " + Quote("HKLM\\" + RuntimeKey()) + " VERSION " +
                Quote(spec_.installer->sets_version) + " > /dev/null\n";
    }
    return script;
  }

  std::string InstallerDigest() const {
    WriteFile(path("stage/digest-input"), InstallerScript());
    const std::string out = path("stage/digest");
    Shell("sha256sum " + Quote(path("stage/digest-input")) + " > " + Quote(out));
    return ReadFile(out).substr(0, 64);
  }

  void WritePackages() {
    const std::string recent = path("stage/recent");
    fs::create_directories(recent);
    if (spec_.package_engine) {
      WriteTree(recent + (spec_.platform == "x64" ? "/Lumetra Studio VSTi x64" : "/Lumetra Studio VSTi"), kNewEngine);
    }
    if (spec_.package_plugin) {
      WriteFile(recent + "/" + (spec_.application == "varnis" ? kSecondPlugin : kHostPlugin), "new plug-in");
    }
    if (spec_.installer) {
      const std::string file = recent + "/CANTAVISApi/" + spec_.installer->name;
      fs::create_directories(recent + "/CANTAVISApi");
      WriteFile(file, InstallerScript());
      ::chmod(file.c_str(), 0755);
    }
    if (!spec_.raw_recent_pack.empty()) {
      WriteFile(path("work/recent.pack"), spec_.raw_recent_pack);
    } else if (!spec_.pack_script.empty()) {
      WriteFile(path("stage/make.py"), spec_.pack_script);
      ASSERT_EQ(Shell("python3 " + Quote(path("stage/make.py")) + " " + Quote(path("work/recent.pack"))), 0);
    } else if (!spec_.hostile_entries.empty()) {
      std::string py = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
      for (const auto& [name, data] : spec_.hostile_entries) py += "z.writestr(" + Json(name) + "," + Json(data) + ")\n";
      py += "z.close()\n";
      WriteFile(path("stage/make.py"), py);
      ASSERT_EQ(Shell("python3 " + Quote(path("stage/make.py")) + " " + Quote(path("work/recent.pack"))), 0);
    } else {
      ASSERT_EQ(Shell("cd " + Quote(recent) + " && zip -qry ../../work/recent.pack ."), 0);
    }
    if (spec_.initial_pack && spec_.second_plugin_version) {
      const std::string initial = path("stage/initial");
      fs::create_directories(initial);
      WriteFile(initial + "/" + kSecondPlugin, "required second plug-in");
      ASSERT_EQ(Shell("cd " + Quote(initial) + " && zip -qry ../../work/initial.pack ."), 0);
    }
  }

  Spec spec_;
  TempDir root_;
  std::vector<std::string> mounts_;
  std::string mount_failure_;
};

// The transcript's escaping: CR and LF as \r and \n.
std::string T(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

struct Case {
  const char* name;
  std::function<void(Spec&)> setup;
  int exit_code;
  std::function<void(const Machine&, const Result&)> check;
};

void ExpectOldEngine(const Machine& m) {
  EXPECT_EQ(ReadTree(m.EngineFolder()), kOldEngine);
  EXPECT_FALSE(fs::exists(m.EngineFolder() + ".backup"));
  EXPECT_FALSE(fs::exists(m.EngineFolder() + ".failed"));
}

void ExpectUnchangedVersion(const Machine& m, const Result& r) {
  EXPECT_EQ(m.RegistryValue(r.registry, m.HostKey(), "VERSION"), m.spec().installed_version);
}

void ExpectInstalled(const Machine& m, const Result& r) {
  EXPECT_EQ(ReadTree(m.EngineFolder()), kNewEngine);
  EXPECT_FALSE(fs::exists(m.EngineFolder() + ".backup"));
  EXPECT_EQ(ReadFile(m.LoaderFolder() + "/" + kHostPlugin), "new plug-in");
  EXPECT_EQ(m.RegistryValue(r.registry, m.HostKey(), "VERSION"), m.spec().package_version);
  EXPECT_TRUE(r.Shows("screen update_complete"));
  EXPECT_TRUE(r.Logged("UPDATER::UPDATE complete"));
}

// The error box of an id and a message, as the transcript shows it.
std::string ErrorBox(const std::string& id, const std::string& text) {
  return "box Error | error | " + T("[" + id + "] Error : \n" + text + "\n");
}

// A settings text whose "kvo" value nests `depth` arrays or objects.
std::string DeepSettings(bool objects, int depth) {
  std::string text = "{\"kvo\":";
  for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text + "}";
}

const Case kCases[] = {
    {"happy_path_x86", [](Spec&) {}, 0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Shows("text " + T("Complete\r\n")));
       EXPECT_TRUE(r.Shows("screen show_eura"));
       EXPECT_TRUE(r.Shows("title Lumetra Studio VSTi Updater "));
       EXPECT_TRUE(r.Shows("banner 129"));
       EXPECT_TRUE(r.Shows("heading Welcome to Lumetra Studio VSTi Updater!"));
       EXPECT_TRUE(r.Shows("line1 Please read this End User Licence Agreement."));
       EXPECT_TRUE(r.Shows("line2 Pressing [Update] will accept this End User Licenc Agreement."));
       EXPECT_TRUE(r.Shows("licence End user licence https://example.com/eula (font licence)"));
       EXPECT_TRUE(r.Shows("buttons [Update] [Cancel]"));
       EXPECT_TRUE(r.Shows("heading Update of Lumetra Studio VSTi is completed!"));
       EXPECT_TRUE(r.Shows("licence What is new (font body)"));
       EXPECT_TRUE(r.Shows("buttons [O K]"));
       // The progress pane in order.
       std::string expected;
       for (const char* t : {"Checking application ...\r\n", "Update start\r\n", "Unzip package ...\r\n",
                             "Unzip package ... complete\r\n", "Creating backup ...\r\n",
                             "Creating backup ... complete\r\n", "Updating engine ...\r\n",
                             "Updating engine ... completed\r\n", "Updating VSTi ...\r\n",
                             "Updating VSTi ... complete\r\n", "Saving registry...",
                             "Saving registry... completed\r\n", "Complete\r\n"})
         expected += "text " + T(t) + "\n";
       EXPECT_NE(r.transcript.find(expected), std::string::npos) << r.transcript;
       for (const char* line : {"---", "UPDATER::INIT", "UPDATER::INIT complete", "UPDATER::LOAD",
                                "UPDATER::LOAD complete", "UPDATER::UPDATE", "current version => 1.0.0.0",
                                "recent version => 1.2.0.0", "Cleaning ..."})
         EXPECT_TRUE(r.Logged(line)) << line << "\n" << r.log;
       EXPECT_NE(r.log.find("[updater information] : \n\t[application] : ruzudevirovov\n\t[platform] : x86\n\t[type] : vsti\n"),
                 std::string::npos);
       EXPECT_NE(r.log.find("Updater Ver. 1.5 : Build "), std::string::npos);
       EXPECT_TRUE(fs::exists(m.path("work/recent/Lumetra Studio VSTi/engine.bin")));
     }},
    {"happy_path_x64_registry_vst_folder",
     [](Spec& s) {
       s.platform = "x64";
       s.loader_value = false;
     },
     0,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kNewEngine);
       // No LOADER value: the registry's VST folder of the 64-bit view.
       EXPECT_EQ(ReadFile(m.CommonVstFolder() + "/" + kHostPlugin), "new plug-in");
       EXPECT_EQ(m.RegistryValue(r.registry, m.HostKey(), "VERSION"), "1.2.0.0");
       EXPECT_EQ(r.registry.find("Wow6432Node\\Brisalt"), std::string::npos);
     }},
    {"happy_path_x64_default_vst_folder",
     [](Spec& s) {
       s.platform = "x64";
       s.loader_value = false;
       s.vst_registry_value = false;
     },
     0,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kNewEngine);
       EXPECT_EQ(ReadFile(m.DefaultVst64() + "/" + kHostPlugin), "new plug-in");
     }},
    {"settings_key_from_configuration",
     [](Spec& s) {
       s.settings_key = "AbCdEfGh";
       s.config_extra = "[settings]\nkey=AbCdEfGh\niv=AbCdEfGh\n";
     },
     0, [](const Machine& m, const Result& r) { ExpectInstalled(m, r); }},
    {"untrusted_configuration_is_ignored",
     [](Spec& s) {
       s.settings_key = "AbCdEfGh";
       s.config_extra = "[settings]\nkey=AbCdEfGh\niv=AbCdEfGh\n";
       s.config_mode = 0664;
     },
     4,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows("box error | none | settings file not found."));
       EXPECT_NE(r.log.find("configuration ignored (not a root-owned file writable only by root)"), std::string::npos);
       EXPECT_TRUE(r.Logged("load information file failed"));
       EXPECT_FALSE(r.Logged("UPDATER::UPDATE"));
     }},
    {"happy_path_second_plugin",
     [](Spec& s) {
       s.application = "varnis";
       s.installed_version = "3.0.2.0038";
       s.package_version = "3.1.0.0";
       s.engine_folder = false;
       s.package_engine = false;
     },
     0,
     [](const Machine& m, const Result& r) {
       EXPECT_TRUE(r.Shows("banner 130"));
       EXPECT_TRUE(r.Shows("title Varnis VSTi Updater "));
       EXPECT_TRUE(r.Shows("heading Welcome to Varnis VSTi Updater!"));
       EXPECT_EQ(ReadFile(m.CommonVstFolder() + "/" + kSecondPlugin), "new plug-in");
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.1.0.0");
       // No engine step, but its lines still show.
       EXPECT_TRUE(r.Shows("text " + T("Updating engine ... completed\r\n")));
       EXPECT_FALSE(r.Logged("Create backup ...") && fs::exists(m.EngineFolder()));
     }},
    {"japanese_texts",
     [](Spec& s) { s.language = "ja"; }, 0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Shows("heading Lumetra Studio VSTi 1.2.0.0 アップデータにようこそ！"));
       EXPECT_TRUE(r.Shows("line1 使用許諾契約書をお読みください。"));
       EXPECT_TRUE(r.Shows("line2 使用許諾契約書に同意のうえ、アップデートボタンを押してください。"));
       EXPECT_TRUE(r.Shows("licence 使用許諾契約書 https://example.com/eula (font licence)"));
       EXPECT_TRUE(r.Shows("buttons [アップデート] [キャンセル]"));
       EXPECT_TRUE(r.Shows("text " + T("アップデートをチェック中です ...\r\n")));
       EXPECT_TRUE(r.Shows("text " + T("アップデートが完了しました。\r\n")));
       EXPECT_TRUE(r.Shows("heading Lumetra Studio VSTi のアップデートが完了しました！"));
       EXPECT_TRUE(r.Shows("licence 新しい版 (font body)"));
       EXPECT_TRUE(r.Logged("[lcid] : 1041"));
     }},
    {"cancel_at_licence", [](Spec& s) { s.choices = "cancel"; }, 2,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_FALSE(fs::exists(m.path("work/recent")));
       EXPECT_FALSE(r.Shows("screen updating"));
       EXPECT_TRUE(r.Shows("choice cancel"));
       EXPECT_TRUE(r.Logged("updater exit"));
     }},
    {"end_of_input_is_cancel", [](Spec& s) { s.choices = ""; }, 2,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows("choice end"));
       EXPECT_FALSE(fs::exists(m.path("work/recent")));
     }},
    {"already_latest_leading_zeros", [](Spec& s) { s.package_version = "1.00.0.000"; }, 2,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows("text " + T("Your application is the latest version\r\n")));
       EXPECT_TRUE(r.Shows("box Information | information | " + T("Your application is the latest version\r\n")));
       EXPECT_TRUE(r.Shows("text " + T("Updater exit\r\n")));
       EXPECT_TRUE(r.Shows("screen terminate"));
       EXPECT_TRUE(r.Shows("heading ... Failed to update Lumetra Studio VSTi is completed."));
       EXPECT_TRUE(r.Logged("application is latest version"));
     }},
    // The parser recurses per level: deep nesting is refused before it, as a broken file.
    {"settings_nested_objects_refused", [](Spec& s) { s.settings_plain = DeepSettings(true, 10000); }, 4,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows("box error | none | settings file not found."));
       EXPECT_NE(r.log.find("nested deeper than 64 levels"), std::string::npos);
       EXPECT_NE(r.output.find("update: exit 4: "), std::string::npos) << r.output;
     }},
    {"settings_nested_arrays_refused", [](Spec& s) { s.settings_plain = DeepSettings(false, 10000); }, 4,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_NE(r.log.find("nested deeper than 64 levels"), std::string::npos);
     }},
    {"empty_working_folder_says_why", [](Spec& s) { s.settings_file = false; }, 4,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_NE(r.output.find("update: exit 4: the settings file ./settings.info of the working folder "
                               "cannot be used : file not found (log: " + m.LogPath() + ")\n"),
                 std::string::npos)
           << r.output;
     }},
    // Escape sequences in a package's texts would be obeyed by the terminal.
    {"terminal_shows_control_characters_as_signs",
     [](Spec& s) {
       s.eula_en = "Licence\x1b]0;retitled\x07 \x1b[2J\x1b[8mhidden\x1b[0m\ttab\nnext\x7f\xc2\x9b.";
       s.terminal_input = "cancel\n";
     },
     2,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_EQ(r.output.find_first_of("\x1b\x07\x7f"), std::string::npos) << r.output;
       EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos);
       EXPECT_NE(r.output.find("Licence␛]0;retitled␇ ␛[2J␛[8mhidden␛[0m\ttab\nnext␡\xef\xbf\xbd."),
                 std::string::npos)
           << r.output;
       EXPECT_NE(r.output.find("update: exit 2: cancelled"), std::string::npos);
     }},
    {"not_installed", [](Spec& s) { s.installed_version.reset(); }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows(ErrorBox("E00023", "Application is not installed\r\n")));
       EXPECT_TRUE(r.Logged("version not found"));
       EXPECT_FALSE(fs::exists(m.path("work/recent")));
     }},
    {"installed_version_with_letters", [](Spec& s) { s.installed_version = "1.0.a.0"; }, 5,
     [](const Machine&, const Result& r) {
       EXPECT_TRUE(r.Shows(ErrorBox("E00024", "Application is not installed\r\n")));
       EXPECT_TRUE(r.Logged("version parse error"));
     }},
    {"broken_package", [](Spec& s) { s.raw_recent_pack = "PK\x03\x04 this is not a zip archive"; }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_TRUE(r.Shows("text " + T("Package is broken\r\n")));
       EXPECT_TRUE(r.Shows(ErrorBox("E00001", "Package is broken\r\n")));
       EXPECT_TRUE(r.Shows("screen terminate"));
     }},
    {"hostile_package_zip_slip",
     [](Spec& s) {
       s.hostile_entries = {{"Lumetra Studio VSTi/engine.bin", "new"}, {"../escaped.txt", "outside"}};
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_FALSE(fs::exists(m.path("work/escaped.txt")));
       EXPECT_TRUE(r.Shows(ErrorBox("E00001", "Package is broken\r\n")));
     }},
    {"refused_entry_name_is_escaped_in_the_log",
     [](Spec& s) {
       s.hostile_entries = {{"Lumetra Studio VSTi/engine.bin", "new"}, {"../x\n[ERROR] forged", "x"}};
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_NE(r.log.find("entry name leaves the folder \"../x\\x0a[ERROR] forged\""), std::string::npos);
       EXPECT_EQ(r.log.find("\n[ERROR] forged"), std::string::npos) << r.log;
       // What was unpacked before the refused entry is gone again.
       EXPECT_FALSE(fs::exists(m.path("work/recent")));
     }},
    {"hostile_package_absolute_name",
     [](Spec& s) { s.hostile_entries = {{"/tmp/osmira-update-e2e-absolute.txt", "outside"}}; }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_FALSE(fs::exists("/tmp/osmira-update-e2e-absolute.txt"));
       EXPECT_TRUE(r.Shows(ErrorBox("E00001", "Package is broken\r\n")));
     }},
    {"missing_engine_source_restores", [](Spec& s) { s.package_engine = false; }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_TRUE(r.Shows("text " + T("Updating engine ... failed\r\n")));
       EXPECT_TRUE(r.Shows("text " + T("Exit\r\n")));
       EXPECT_TRUE(r.Logged("directory not found"));
       EXPECT_TRUE(r.Logged("Restore the backup files..."));
       EXPECT_TRUE(r.Shows(ErrorBox("E00007", "Updating engine ... failed\r\n")));
     }},
    {"missing_plugin_restores_engine", [](Spec& s) { s.package_plugin = false; }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_FALSE(fs::exists(m.LoaderFolder() + "/" + kHostPlugin));
       EXPECT_TRUE(r.Shows(ErrorBox("E00006", "Updating VSTi ... failed\r\n")));
     }},
    {"backup_no_install_value", [](Spec& s) { s.install_value = false; }, 5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Shows("text " + T("Install directory access denied.\r\nIf running other process, please close it.")));
       EXPECT_TRUE(r.Shows(ErrorBox("E00009", "Install directory access denied.\r\nIf running other process, please close it.")));
       EXPECT_TRUE(r.Logged("registry access failed"));
     }},
    {"backup_install_folder_missing", [](Spec& s) { s.engine_folder = false; }, 5,
     [](const Machine& m, const Result& r) {
       EXPECT_FALSE(fs::exists(m.EngineFolder()));
       EXPECT_TRUE(r.Shows(ErrorBox("E00012", "Install directory access denied.\r\nIf running other process, please close it.")));
       EXPECT_TRUE(r.Logged("install directory not found"));
       ExpectUnchangedVersion(m, r);
     }},
    {"backup_old_backup_replaced", [](Spec& s) { s.old_backup = true; }, 0,
     [](const Machine& m, const Result& r) { ExpectInstalled(m, r); }},
    {"backup_old_backup_partly_deleted",
     [](Spec& s) {
       s.old_backup = true;
       s.faults = true;
       s.fault_remove = ".backup/b/c";
     },
     5,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kOldEngine);
       EXPECT_TRUE(r.Shows(ErrorBox("E00013", "Install directory access denied.\r\nIf running other process, please close it.")));
       EXPECT_TRUE(r.Logged("Device or resource busy"));
       ExpectUnchangedVersion(m, r);
     }},
    {"backup_move_rolls_back",
     [](Spec& s) {
       s.faults = true;
       s.fault_remove = "Lumetra Studio VSTi/voices/a.dat";
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       EXPECT_TRUE(r.Logged("called rollback\n"));
       // The current id is whatever an earlier step left: here the required update's.
       EXPECT_TRUE(r.Shows(ErrorBox("E00003", "Install directory access denied.\r\nIf running other process, please close it.")));
     }},
    {"restore_that_fails_keeps_the_backup",
     [](Spec& s) {
       s.faults = true;
       // Copies into the engine folder fail: the engine step, then the restore.
       s.fault_copy = "Lumetra Studio VSTi/voices/a.dat";
     },
     5,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder() + ".backup"), kOldEngine);
       // The failed engine folder set aside is not deleted, since the backup did not come back.
       EXPECT_TRUE(fs::is_directory(m.EngineFolder() + ".failed"));
       EXPECT_TRUE(r.Logged("restore failed : the backup stays at \"" + m.EngineFolder() + ".backup\""));
       ExpectUnchangedVersion(m, r);
     }},
    // The last step fails: the registry write of the new version. The registry step sets no
    // id of its own, so the box shows the one current (none here: the second plug-in is at
    // its required version). The engine folder comes back; the plug-in file stays as written.
    {"registry_update_fails_and_restores",
     [](Spec& s) {
       s.second_plugin_version = "3.0.2.38";
       s.faults = true;
       s.fault_registry_write = 1;
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_EQ(ReadFile(m.LoaderFolder() + "/" + kHostPlugin), "new plug-in");
       EXPECT_TRUE(r.Shows("text " + T("Updating VSTi ... complete\r\n")));
       EXPECT_TRUE(r.Shows("text " + T("Saving registry... failed\r\n")));
       EXPECT_TRUE(r.Shows(ErrorBox("E00000", "Saving registry... failed\r\n"))) << r.transcript;
       EXPECT_TRUE(r.Shows("text " + T("Exit\r\n")));
       EXPECT_FALSE(r.Shows("text " + T("Saving registry... completed\r\n")));
       EXPECT_TRUE(r.Shows("screen terminate"));
       EXPECT_TRUE(r.Logged("Restore the backup files..."));
       EXPECT_TRUE(r.Logged("The configuration registry key could not be written."));
       EXPECT_FALSE(r.Logged("Cleaning ..."));
     }},
    // The copy of the new engine folder fails half-way (b.dat exists only in the new engine,
    // so the restore's own copies are not hit): the copies made are undone, the backup
    // comes back and no folder set aside is left. The copy sets no id.
    {"engine_copy_fails_and_restores",
     [](Spec& s) {
       s.second_plugin_version = "3.0.2.38";
       s.faults = true;
       s.fault_copy = "Lumetra Studio VSTi/voices/b.dat";
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_FALSE(fs::exists(m.LoaderFolder() + "/" + kHostPlugin));
       EXPECT_TRUE(r.Shows(ErrorBox("E00000", "Updating engine ... failed\r\n"))) << r.transcript;
       EXPECT_FALSE(r.Shows("text " + T("Updating engine ... completed\r\n")));
       EXPECT_TRUE(r.Logged("Restore the backup files..."));
     }},
    // No Program Files folder: the required update stops before copying anything (E00015,
    // then E00002) and the sequence goes on; a later step that fails without an id of its
    // own shows the required update's.
    {"required_update_without_program_files",
     [](Spec& s) {
       s.second_plugin_version = "3.0.1.0";
       s.config_extra = "[folders]\nprogram_files=/nonexistent-osmira-program-files\n";
       s.faults = true;
       s.fault_registry_write = 1;
     },
     5,
     [](const Machine& m, const Result& r) {
       EXPECT_TRUE(r.Logged("require update failed : vst directory path not found"));
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ... failed\r\n")));
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ... complete\r\n")));
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.1.0");
       EXPECT_FALSE(fs::exists(m.ProgramFilesVst()));
       EXPECT_TRUE(r.Shows(ErrorBox("E00002", "Saving registry... failed\r\n"))) << r.transcript;
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
     }},
    // The copy of the required plug-in file fails: its version is not recorded and nothing
    // is left in its folder; the host's update goes on and completes.
    {"required_update_plugin_copy_fails",
     [](Spec& s) {
       s.second_plugin_version = "3.0.1.0";
       s.faults = true;
       s.fault_copy = "Varnis VSTi";
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Logged("require update failed : second plug-in file not copied"));
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ... failed\r\n")));
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ... complete\r\n")));
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.1.0");
       EXPECT_EQ(ReadTree(m.ProgramFilesVst()), Tree{});
     }},
    // The version write of the required update fails (the first registry write of the run):
    // the file is in place, the old version stays recorded, and the host's own write (the
    // second) completes the update.
    {"required_update_version_write_fails",
     [](Spec& s) {
       s.second_plugin_version = "3.0.1.0";
       s.faults = true;
       s.fault_registry_write = 1;
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_EQ(ReadFile(m.ProgramFilesVst() + "/" + kSecondPlugin), "required second plug-in");
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.1.0");
       EXPECT_TRUE(r.Logged("require update failed : second plug-in version not written : "
                            "The configuration registry key could not be written."));
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ... failed\r\n")));
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ... complete\r\n")));
     }},
    // Deleting the backup after a complete update fails half-way: the update counts as
    // done, and the rest of the backup stays on disk with the reason in the log.
    {"backup_deletion_fails_after_the_update",
     [](Spec& s) {
       s.faults = true;
       s.fault_remove = ".backup/voices/a.dat";
     },
     0,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kNewEngine);
       EXPECT_EQ(m.RegistryValue(r.registry, m.HostKey(), "VERSION"), "1.2.0.0");
       EXPECT_TRUE(r.Shows("screen update_complete"));
       EXPECT_EQ(ReadFile(m.EngineFolder() + ".backup/voices/a.dat"), "old voice a");
       EXPECT_NE(r.log.find("[ERROR] "), std::string::npos);
       EXPECT_TRUE(r.Logged("Device or resource busy"));
       EXPECT_TRUE(r.Logged("failed remove backup."));
       EXPECT_TRUE(r.Logged("UPDATER::UPDATE complete"));
     }},
    // The restore sets the failed engine folder aside as "<engine>.failed": one left by an
    // earlier run is deleted first.
    {"restore_replaces_a_leftover_failed_folder",
     [](Spec& s) {
       s.package_plugin = false;
       s.old_failed = true;
     },
     5,
     [](const Machine& m, const Result& r) {
       ExpectOldEngine(m);
       ExpectUnchangedVersion(m, r);
       EXPECT_TRUE(r.Shows(ErrorBox("E00006", "Updating VSTi ... failed\r\n")));
     }},
    // A leftover "<engine>.failed" that cannot be deleted stops the restore before anything
    // moves: the failed engine folder stays whole where it is and the backup keeps the old one.
    {"restore_stops_at_an_undeletable_leftover",
     [](Spec& s) {
       s.package_plugin = false;
       s.old_failed = true;
       s.faults = true;
       s.fault_remove = ".failed/b/c";
     },
     5,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kNewEngine);
       EXPECT_EQ(ReadTree(m.EngineFolder() + ".backup"), kOldEngine);
       EXPECT_EQ(ReadFile(m.EngineFolder() + ".failed/b/c"), "x");
       EXPECT_TRUE(r.Logged("restore : Device or resource busy"));
       ExpectUnchangedVersion(m, r);
     }},
    // The backup is back but the failed engine folder set aside cannot be deleted: the
    // restore still succeeds, with a warning naming the folder left behind.
    {"restore_leaves_an_undeletable_failed_folder",
     [](Spec& s) {
       s.package_plugin = false;
       s.faults = true;
       s.fault_remove = ".failed/voices/b.dat";
     },
     5,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(ReadTree(m.EngineFolder()), kOldEngine);
       EXPECT_FALSE(fs::exists(m.EngineFolder() + ".backup"));
       EXPECT_EQ(ReadFile(m.EngineFolder() + ".failed/voices/b.dat"), "new voice b");
       EXPECT_NE(r.log.find("[WARN] "), std::string::npos);
       EXPECT_TRUE(r.Logged("failed to remove \"" + m.EngineFolder() + ".failed\" : Device or resource busy"));
       ExpectUnchangedVersion(m, r);
     }},
    // Another platform than x86 and x64: the registry is read through the platform's view,
    // so the version check fails and nothing is unpacked or moved.
    {"unknown_platform_stops_at_the_version_check", [](Spec& s) { s.platform = "arm64"; }, 5,
     [](const Machine& m, const Result& r) {
       EXPECT_TRUE(r.Shows(ErrorBox("E00023", "Application is not installed\r\n")));
       EXPECT_FALSE(fs::exists(m.path("work/recent")));
       EXPECT_EQ(ReadTree(m.EngineFolder()), kOldEngine);
     }},
    {"required_update_of_second_plugin", [](Spec& s) { s.second_plugin_version = "3.0.1.0"; }, 0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_EQ(ReadFile(m.ProgramFilesVst() + "/" + kSecondPlugin), "required second plug-in");
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.2.0038");
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ...\r\n")));
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ... complete\r\n")));
       EXPECT_TRUE(r.Logged("vst directory => " + m.ProgramFilesVst()));
     }},
    {"required_update_fails_without_package",
     [](Spec& s) {
       s.second_plugin_version = "3.0.1.0";
       s.initial_pack = false;
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_FALSE(fs::exists(m.ProgramFilesVst() + "/" + kSecondPlugin));
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.1.0");
       EXPECT_TRUE(r.Shows("text " + T("Updating Varnis VSTi ... failed\r\n")));
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ... complete\r\n")));
     }},
    {"required_update_not_needed", [](Spec& s) { s.second_plugin_version = "3.0.2.38"; }, 0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ...\r\n")));
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.2.38");
     }},
    {"required_update_skipped_on_x64",
     [](Spec& s) {
       s.platform = "x64";
       s.second_plugin_version = "3.0.1.0";
     },
     0,
     [](const Machine& m, const Result& r) {
       EXPECT_EQ(m.RegistryValue(r.registry, m.SecondKey(), "VERSION"), "3.0.1.0");
       EXPECT_FALSE(r.Shows("text " + T("Updating Varnis VSTi ...\r\n")));
     }},
    {"installer_none", [](Spec& s) { s.runtime_version = "4.0.0.1"; }, 0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Logged("CANTAVIS4 API Updater not found"));
     }},
    {"installer_bad_name",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"setup_4.2.0.0.exe", "4.2.0.0"};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Logged("selected CANTAVISApi updater filename is invalid"));
       EXPECT_FALSE(fs::exists(m.path("out/installer-ran")));
     }},
    {"installer_wrong_platform",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"CANTAVISApi4_Runtime_x64_4.2.0.0.exe", "4.2.0.0"};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Logged("CANTAVIS4 API updater target platform are in disagreement : x86<=>x64"));
       EXPECT_TRUE(r.Shows("box Update Information | error | CANTAVIS4 API Updater was broken."));
       EXPECT_FALSE(fs::exists(m.path("out/installer-ran")));
       EXPECT_EQ(m.RegistryValue(r.registry, m.RuntimeKey(), "VERSION"), "4.0.0.1");
     }},
    {"installer_not_newer",
     [](Spec& s) {
       s.runtime_version = "4.2.0.0";
       s.installer = Installer{"CANTAVISApi4_Runtime_Win32_4.2.0.0.exe", "4.3.0.0"};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_FALSE(fs::exists(m.path("out/installer-ran")));
       EXPECT_EQ(r.transcript.find("box Update Information"), std::string::npos);
     }},
    {"installer_newer_and_applied",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"CANTAVISApi4_Runtime_Win32_4.2.0.0.exe", "4.2.0.0"};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Shows("box Update Information | none | " +
                           T("Update CANTAVIS4 API\n Click [OK] to run individual updater.\n "
                             "(version 4.0.0.1 -> version 4.2.0.0)")));
       EXPECT_TRUE(r.Shows("text " + T("Updating CANTAVIS4 API ...\r\n")));
       EXPECT_TRUE(r.Logged("CANTAVIS4 API Updater has been done"));
       EXPECT_EQ(m.RegistryValue(r.registry, m.RuntimeKey(), "VERSION"), "4.2.0.0");
       const std::string ran = ReadFile(m.path("out/installer-ran"));
       // Run in the working folder, without the single-instance lock.
       EXPECT_EQ(ran.substr(0, ran.find('\n')), m.path("work"));
       EXPECT_EQ(ran.find("osmira4-update.lock"), std::string::npos) << ran;
     }},
    {"interrupt_during_update_is_deferred",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"CANTAVISApi4_Runtime_Win32_4.2.0.0.exe", "4.2.0.0"};
       s.installer_interrupts = true;
     },
     130,  // killed by the interrupt once the run is over (the shell reports 128 + SIGINT)
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(r.Logged("UPDATER::UPDATE complete"));
     }},
    {"installer_newer_and_ineffective",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"CANTAVISApi4_Runtime_Win32_4.2.0.0.exe", ""};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_TRUE(fs::exists(m.path("out/installer-ran")));
       EXPECT_TRUE(r.Shows("text " + T("Updating CENTAVIS4 API ... complete\r\n")));
       EXPECT_NE(r.log.find("[WARN] "), std::string::npos);
       EXPECT_TRUE(r.Logged("CANTAVIS4 API update failed"));
     }},
    {"installer_not_on_allow_list",
     [](Spec& s) {
       s.runtime_version = "4.0.0.1";
       s.installer = Installer{"CANTAVISApi4_Runtime_Win32_4.2.0.0.exe", "4.2.0.0", false};
     },
     0,
     [](const Machine& m, const Result& r) {
       ExpectInstalled(m, r);
       EXPECT_FALSE(fs::exists(m.path("out/installer-ran")));
       EXPECT_NE(r.log.find("runtime installer not run : its checksum is not on the allow-list"), std::string::npos);
       EXPECT_EQ(m.RegistryValue(r.registry, m.RuntimeKey(), "VERSION"), "4.0.0.1");
       EXPECT_TRUE(r.Logged("CANTAVIS4 API update failed"));
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The program runs only for administrators and trusts only a root-owned configuration: the
// cases need root (as the suite has).
class UpdateProgram : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  }
};

TEST_P(UpdateProgram, Runs) {
  const Case& c = GetParam();
  Spec spec;
  c.setup(spec);
  Machine machine(spec);
  const Result r = machine.Run();
  EXPECT_EQ(r.exit_code, c.exit_code) << r.transcript << "\n" << r.log << "\n"
                                      << ReadFile(machine.path("out/stdout.txt"));
  c.check(machine, r);
  if (HasFailure()) ADD_FAILURE() << "transcript:\n" << r.transcript << "\nlog:\n" << r.log;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A second updater while one runs: the running one holds the single-instance lock.
TEST(UpdateProgramStartUp, SecondInstanceEndsAtInit) {
  if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  Spec spec;
  Machine machine(spec);
  fs::create_directories(fs::path(machine.LockPath()).parent_path());
  const int fd = ::open(machine.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const Result r = machine.Run();
  ::close(fd);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.Shows("box Error | none | Updater process is already runnning.")) << r.transcript;
  EXPECT_TRUE(r.Logged("updater already launched"));
  EXPECT_TRUE(r.Logged("init failed"));
  EXPECT_FALSE(r.Logged("UPDATER::LOAD"));
  ExpectOldEngine(machine);
  // Once the first has ended, the next one runs.
  const Result again = machine.Run();
  EXPECT_EQ(again.exit_code, 0) << again.log;
}

// A link where the log folder should be: nothing is followed, the run goes on without a log.
TEST(UpdateProgramStartUp, LinkOnTheLogPathIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  Spec spec;
  Machine machine(spec);
  fs::create_directories(machine.path("elsewhere"));
  fs::create_directory_symlink(machine.path("elsewhere"), machine.path("docs/Brisalt"));
  const Result r = machine.Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(fs::is_empty(machine.path("elsewhere")));
  EXPECT_EQ(ReadTree(machine.EngineFolder()), kNewEngine);
}

unsigned Mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

dev_t Device(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The product on other file systems than the working folder (as a package unpacked in a
// home folder and a product in /opt): the copies cannot use the kernel's in-kernel copy.
TEST(UpdateProgramFileSystems, ProductOnAnotherFileSystemIsUpdated) {
  if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  Spec spec;
  spec.product_tmpfs = true;
  Machine m(spec);
  if (!m.mount_failure().empty()) GTEST_SKIP() << m.mount_failure();
  ASSERT_NE(Device(m.path("work")), Device(m.Install()));
  ASSERT_NE(Device(m.path("work")), Device(m.LoaderFolder()));
  // Modes travel with the files.
  ::chmod(m.path("stage/recent/Lumetra Studio VSTi/engine.bin").c_str(), 0750);
  ::chmod(m.path("stage/recent/Lumetra Studio VSTi.so").c_str(), 0640);
  m.Repack({});
  const Result r = m.Run();
  EXPECT_EQ(r.exit_code, 0) << r.log;
  ExpectInstalled(m, r);
  EXPECT_EQ(Mode(m.EngineFolder() + "/engine.bin"), 0750u);
  EXPECT_EQ(Mode(m.LoaderFolder() + "/" + kHostPlugin), 0640u);
  // The plug-in came through a temporary file that was renamed: nothing else is left.
  EXPECT_EQ(ReadTree(m.LoaderFolder()), (Tree{{kHostPlugin, "new plug-in"}}));
}

// Packages that would unpack to more than the working folder's file system holds: one that
// declares it, and one whose entry declares a small size and inflates far past it.
TEST(UpdateProgramFileSystems, ZipBombsOnASmallWorkingFolderLeaveNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  const std::string head =
      "import zipfile,sys,struct\np=sys.argv[1]\nz=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED)\n"
      "z.writestr('Lumetra Studio VSTi/voices/a.dat',b'small')\n"
      "z.writestr('Lumetra Studio VSTi/engine.bin',b'\\0'*(24<<20))\nz.close()\n";
  const std::string lie =
      "d=bytearray(open(p,'rb').read())\nn=b'Lumetra Studio VSTi/engine.bin'\n"
      "l=d.find(n)-30\nc=d.rfind(n)-46\n"
      "d[l+22:l+26]=struct.pack('<I',1000)\nd[c+24:c+28]=struct.pack('<I',1000)\n"
      "open(p,'wb').write(d)\n";
  const struct {
    const char* name;
    std::string script;
    const char* logged;
  } bombs[] = {{"declared", head, "more than the "},
               {"lying", head + lie, "\"Lumetra Studio VSTi/engine.bin\""}};
  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    Spec spec;
    spec.work_tmpfs_bytes = 20u << 20;  // smaller than the bomb
    spec.pack_script = bomb.script;
    Machine m(spec);
    if (!m.mount_failure().empty()) GTEST_SKIP() << m.mount_failure();
    const Result r = m.Run();
    EXPECT_EQ(r.exit_code, 5) << r.log;
    EXPECT_TRUE(r.Shows(ErrorBox("E00001", "Package is broken\r\n"))) << r.transcript;
    EXPECT_NE(r.log.find(bomb.logged), std::string::npos) << r.log;
    ExpectOldEngine(m);
    ExpectUnchangedVersion(m, r);
    EXPECT_EQ(ReadTree(m.path("work")).size(), 2u);  // settings.info and recent.pack
    EXPECT_FALSE(fs::exists(m.path("work/recent")));
  }
}

// Entry paths are bounded in depth and length; a tree of any depth already in the unpacking
// folder (left by an older updater) is emptied, and the next good package applies.
TEST(UpdateProgramFileSystems, DeepPackageIsRefusedAndAGoodOneThenApplies) {
  if (::geteuid() != 0) GTEST_SKIP() << "the update program needs root";
  std::string deep, long_name;
  for (int i = 0; i < 100; ++i) deep += "d/";
  for (int i = 0; i < 6; ++i) long_name += std::string(200, 'n') + "/";
  const std::pair<std::string, const char*> packages[] = {
      {deep + "f", "entry name of more than 64 components"},
      {long_name + "f", "entry name longer than 1024 bytes"}};
  Spec spec;
  // On a tmpfs where one can be mounted (the deep tree is quicker to make and remove there);
  // on the machine's own file system otherwise.
  spec.work_tmpfs_bytes = 64u << 20;
  Machine m(spec);
  for (const auto& [name, logged] : packages) {
    m.Repack({{"Lumetra Studio VSTi/engine.bin", "new"}, {name, "deep"}});
    const Result r = m.Run();
    EXPECT_EQ(r.exit_code, 5) << r.log;
    EXPECT_NE(r.log.find(logged), std::string::npos) << r.log;
    ExpectOldEngine(m);
    EXPECT_FALSE(fs::exists(m.path("work/recent")));
  }
  // A 1,200-level tree with a file at the bottom: its paths are longer than any path may be
  // and it has more levels than a process may hold files open.
  fs::create_directories(m.path("work/recent"));
  int fd = ::open(m.path("work/recent").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 1200; ++i) {
    ASSERT_EQ(::mkdirat(fd, "level", 0755), 0);
    const int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  m.Repack({});
  const Result r = m.Run();
  EXPECT_EQ(r.exit_code, 0) << r.log;
  ExpectInstalled(m, r);
  EXPECT_FALSE(fs::exists(m.path("work/recent/level")));
}

// The administrator checks, run as another user (needs root to switch users).
class UpdateProgramElevation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    if (Shell("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    if (Shell("setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + Quote(UPDATE_BINARY)) != 0) {
      GTEST_SKIP() << "user 65534 cannot run " << UPDATE_BINARY << " (a folder above it is closed to other users)";
    }
  }
  // The fake elevation command records its arguments and working folder.
  static void WriteFakeElevation(const Machine& m) {
    const std::string script = m.path("out/fake-elevate");
    WriteFile(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > " +
                          Quote(m.path("out/elevation-record")) + "\n");
    ::chmod(script.c_str(), 0755);
  }
};

TEST_F(UpdateProgramElevation, StandardUserEndsSilently) {
  Spec spec;
  Machine machine(spec);
  WriteFakeElevation(machine);
  const Result r = machine.Run("setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_TRUE(r.transcript.empty());
  EXPECT_FALSE(fs::exists(machine.LogPath()));
  EXPECT_FALSE(fs::exists(machine.path("out/elevation-record")));
  ExpectOldEngine(machine);
}

TEST_F(UpdateProgramElevation, AdministratorIsRelaunchedThroughTheElevationCommand) {
  Spec spec;
  Machine machine(spec);
  WriteFakeElevation(machine);
  // "users" is the configured administrator group.
  const Result r = machine.Run("setpriv --reuid=65534 --regid=65534 --groups=100 ");
  EXPECT_EQ(r.exit_code, 7) << ReadFile(machine.path("out/stdout.txt"));
  EXPECT_FALSE(fs::exists(machine.LogPath()));
  EXPECT_TRUE(r.transcript.empty());
  const std::string record = ReadFile(machine.path("out/elevation-record"));
  const std::string expected = machine.path("work") + "\n--as-admin\n" + UPDATE_BINARY + "\n--workdir=" +
                               machine.path("work") + "\n--dialog=script\n--choices=ok,ok\n--transcript=" +
                               machine.path("out/transcript.txt") + "\n";
  EXPECT_EQ(record, expected);
  ExpectOldEngine(machine);
}

TEST_F(UpdateProgramElevation, AdministratorWithoutAWorkingElevationCommand) {
  Spec spec;
  Machine machine(spec);
  // No fake command written: it cannot be started.
  const Result r = machine.Run("setpriv --reuid=65534 --regid=65534 --groups=100 ");
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_FALSE(fs::exists(machine.LogPath()));
}

}  // namespace
