// pelagon help [COMMAND [SUBCOMMAND]]: the usage of the program or of one command,
// the same text that --help prints; pelagon help scene: the scene file's reference.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/plugin_path.h"
#include "app/scene_reference.h"

void AddHelpCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("help", "Print the usage of the program or of one command");
  // Shared pointers, because the parser fills these values and the action reads them after this
  // function has returned.
  auto topic = std::make_shared<std::vector<std::string>>();
  auto plugin = std::make_shared<std::string>(DefaultPluginPath());
  cmd->add_option("COMMAND", *topic, "A command (render, proxy convert, ...), or scene for the scene file's keys");
  cmd->add_option("--plugin", *plugin, PluginOptionHelp() + "; help scene lists its parameters");
  cmd->callback([&app, &run, topic, plugin] {
    // The callback only stores the action; main runs it once parsing is over.
    run = [&app, topic, plugin] {
      // Matches the single word scene alone, and only this branch loads the plug-in, so help for
      // commands works without one.
      if (*topic == std::vector<std::string>{"scene"}) {
        std::fputs(SceneReference(*LoadPelagonPlugin(*plugin)).c_str(), stdout);
        return CommandResult{};
      }
      const CLI::App* command = &app;
      std::string named = "pelagon";
      for (const std::string& word : *topic) {
        named += " " + word;
        const CLI::App* next = nullptr;
        // The filter that accepts everything asks for all defined subcommands; without it CLI11
        // returns only those that were parsed.
        for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) {
          if (sub->get_name() == word) next = sub;
        }
        if (next == nullptr) throw UsageError{"\"" + named + "\" is no command"};
        command = next;
      }
      // With no words the loop never runs and this prints the program's own usage. For "proxy
      // convert" it has stepped from the program to proxy to convert.
      std::fputs(command->help().c_str(), stdout);
      return CommandResult{};
    };
  });
}
