// pelagon: renders, previews and places scatter scenes and makes and inspects proxy
// files, with the Pelagon plug-in loaded like the host loads it.
// Exit status: 0 done, 1 an input was refused (one message on stderr), 2 usage.
#include <cstdio>
#include <exception>

#include "app/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Pelagon: scatter millions of proxy instances over a surface"};
  app.require_subcommand(1);
  CommandAction run;
  AddRenderCommands(app, run);
  AddPreviewCommand(app, run);
  AddPlaceCommand(app, run);
  AddProxyCommands(app, run);
  AddPluginsCommand(app, run);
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
