// pelagon proxy info | dump | convert.
#include "app/commands.h"

void AddProxyCommands(CLI::App& app, CommandAction& run) {}
