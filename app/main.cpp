// pelagon: renders, previews and places scatter scenes and makes and inspects proxy
// files, with the Pelagon plug-in loaded like the host loads it.
// Exit status: 0 done, 1 an input was refused (one message on stderr), 2 usage (the
// message and the usage of the command that was given).
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/commands.h"
#include "win/atomic_file.h"

namespace {

// An interrupted or hung-up run takes its unfinished output files with it and then
// ends as the signal would have ended it, so callers see the usual status.
void RemoveTemporariesAndEnd(int number) {
  RemovePendingTemporaries();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

void RemoveTemporariesOnSignals() {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    // A signal that our caller ignores (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;  // the raise inside the handler ends the process at once
    sigaction(number, &action, nullptr);
  }
}

// Usage lines name the whole command: "pelagon proxy convert", not "convert" and not,
// as --help would hand it on, "pelagon proxy pelagon proxy convert".
class CommandPathFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string /*name*/) const override {
    std::string path = app->get_name();
    for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
      path = parent->get_name() + " " + path;
    }
    return CLI::Formatter::make_usage(app, path);
  }
};

// The innermost command the command line named, whose usage a usage error shows.
const CLI::App* ChosenCommand(const CLI::App& app) {
  const CLI::App* chosen = &app;
  while (!chosen->get_subcommands().empty()) chosen = chosen->get_subcommands().front();
  return chosen;
}

int UsageFailure(const CLI::App& app, const std::string& message) {
  const CLI::App* command = ChosenCommand(app);
  std::string name = command->get_name();
  for (const CLI::App* parent = command->get_parent(); parent != nullptr; parent = parent->get_parent()) {
    name = parent->get_name() + " " + name;
  }
  std::fprintf(stderr, "%s: %s\n\n%s", name.c_str(), message.c_str(), command->help().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RemoveTemporariesOnSignals();
  CLI::App app{
      "Pelagon: scatter millions of proxy instances over a surface.\n"
      "Run `pelagon help COMMAND` for a command's options, `pelagon help scene` for the scene file's keys.",
      "pelagon"};
  app.formatter(std::make_shared<CommandPathFormatter>());
  app.require_subcommand(1);
  app.set_version_flag("--version", "pelagon " PELAGON_VERSION);
  CommandAction run;
  AddRenderCommands(app, run);
  AddJoinCommand(app, run);
  AddFarmCommands(app, run);
  AddPreviewCommand(app, run);
  AddPlaceCommand(app, run);
  AddProxyCommands(app, run);
  AddPluginsCommand(app, run);
  AddRollupCommand(app, run);
  AddUiCommand(app, run);
  AddHelpCommand(app, run);
  // A first word that names no command is told as such, not as a missing command.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || sub->get_name() == argv[1];
      commands += (commands.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) return UsageFailure(app, "\"" + std::string(argv[1]) + "\" is no command (commands: " + commands + ")");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(app, e.what());
  }
  try {
    return run ? run().status : 2;
  } catch (const UsageError& e) {
    return UsageFailure(app, e.message);
  } catch (const InputError& e) {
    std::fprintf(stderr, "pelagon: %s\n", e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelagon: %s\n", e.what());
    return 1;
  }
}
