// The pelagon program's subcommands. Each file adds its own to the command line
// and sets `run` to the action that main calls after parsing.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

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

// Raised by commands for an option value found wrong after parsing (a region
// outside the image, an output extension that names no format): main prints the
// message and the command's usage and exits 2, like a parse error.
struct UsageError {
  std::string message;
};

// Warnings go to stderr, one line each, and do not change the exit status.
inline void Warn(const std::string& message) { std::fprintf(stderr, "pelagon: warning: %s\n", message.c_str()); }

// The refusal of an output image that could not be written: its path and why.
inline std::string ImageWriteFailure(const std::string& path, const std::error_code& error) {
  return path + ": the image could not be written (" + error.message() + ")";
}

void AddPluginsCommand(CLI::App& app, CommandAction& run);
void AddProxyCommands(CLI::App& app, CommandAction& run);
void AddPlaceCommand(CLI::App& app, CommandAction& run);
void AddRenderCommands(CLI::App& app, CommandAction& run);
void AddPreviewCommand(CLI::App& app, CommandAction& run);
void AddRollupCommand(CLI::App& app, CommandAction& run);
void AddUiCommand(CLI::App& app, CommandAction& run);
// pelagon help [COMMAND | scene]
void AddHelpCommand(CLI::App& app, CommandAction& run);
void AddJoinCommand(CLI::App& app, CommandAction& run);
void AddFarmCommands(CLI::App& app, CommandAction& run);
