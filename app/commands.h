// The pelagon program's subcommands. Each file adds its own to the command line
// and sets `run` to the action that main calls after parsing.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

// What a command reports back to main, which alone maps it to an exit status.
struct CommandResult {
  int status = 0;  // 0 done, 1 an input was refused
};

using CommandAction = std::function<CommandResult()>;

// Raised by commands for a refused input: main prints the message and exits 1.
struct InputError {
  std::string message;
};

void AddPluginsCommand(CLI::App& app, CommandAction& run);
void AddProxyCommands(CLI::App& app, CommandAction& run);
void AddPlaceCommand(CLI::App& app, CommandAction& run);
void AddRenderCommands(CLI::App& app, CommandAction& run);
void AddPreviewCommand(CLI::App& app, CommandAction& run);
