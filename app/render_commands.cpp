// pelagon render and pelagon preview.
#include "app/commands.h"

void AddRenderCommands(CLI::App& app, CommandAction& run) {}
