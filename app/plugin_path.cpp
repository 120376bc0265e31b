#include "app/plugin_path.h"

#include <unistd.h>

#include <filesystem>

#include "app/commands.h"

namespace {

std::string FindDefaultPluginPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder = ec ? std::filesystem::current_path() : exe.parent_path();
  // Beside the program in the build tree, or where the install puts the modules.
  for (const auto& candidate :
       {folder / "plugins", folder.parent_path() / "plugins", folder.parent_path() / "lib" / "pelagon" / "plugins"}) {
    if (std::filesystem::exists(candidate / "pelagon2009.dlo")) return (candidate / "pelagon2009.dlo").string();
  }
  return (folder.parent_path() / "plugins" / "pelagon2009.dlo").string();
}

}  // namespace

// Looked for once a run: every command's options and help ask for it as the command
// line is set up, whichever command then runs.
std::string DefaultPluginPath() {
  static const std::string path = FindDefaultPluginPath();
  return path;
}

std::string PluginOptionHelp() {
  return "The plug-in module to load (default: " + DefaultPluginPath() +
         "; pelagon9.dlo beside it is the build for host release 9, which behaves the same)";
}

std::unique_ptr<PluginLibrary> LoadPelagonPlugin(const std::string& path) {
  std::string error;
  auto library = PluginLibrary::Load(path, &error);
  if (!library) throw InputError{error};
  return library;
}
