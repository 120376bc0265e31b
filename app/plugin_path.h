// Where the program finds its plug-in module: the plugins folder beside the program
// or beside its folder (the build tree), lib/pelagon/plugins beside its folder (an
// installed tree), or the path given with --plugin.
#pragma once

#include <memory>
#include <string>

#include "host/plugin_loader.h"

// The module for host release 2009 unless a path is given.
std::string DefaultPluginPath();
// The help text of every command's --plugin option.
std::string PluginOptionHelp();
// Loads the plug-in like the host does; throws InputError naming the file.
std::unique_ptr<PluginLibrary> LoadPelagonPlugin(const std::string& path);
