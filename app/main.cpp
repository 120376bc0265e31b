// pelagon: renders, previews and places scatter scenes and makes and inspects proxy
// files, with the Pelagon plug-in loaded like the host loads it.
// Exit status: 0 done, 1 an input was refused (one message on stderr), 2 usage.
#include <csignal>
#include <cstdio>
#include <exception>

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

}  // namespace

int main(int argc, char** argv) {
  RemoveTemporariesOnSignals();
  CLI::App app{"Pelagon: scatter millions of proxy instances over a surface"};
  app.require_subcommand(1);
  CommandAction run;
  AddRenderCommands(app, run);
  AddPreviewCommand(app, run);
  AddPlaceCommand(app, run);
  AddProxyCommands(app, run);
  AddPluginsCommand(app, run);
  AddRollupCommand(app, run);
  AddUiCommand(app, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    return run ? run().status : 2;
  } catch (const InputError& e) {
    std::fprintf(stderr, "pelagon: %s\n", e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelagon: %s\n", e.what());
    return 1;
  }
}
