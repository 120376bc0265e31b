// pelagon place.
#include "app/commands.h"

void AddPlaceCommand(CLI::App& app, CommandAction& run) {}
