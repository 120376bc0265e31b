// pelagon plugins: loads the module like the host does and lists what it offers.
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/plugin_path.h"

namespace {

const char* SuperClassName(SClass_ID id) {
  switch (id) {
    case GEOMOBJECT_CLASS_ID: return "geometry object";
    case TEXMAP_CLASS_ID: return "texture map";
    case MATERIAL_CLASS_ID: return "material";
    default: return "other";
  }
}

// A null answer becomes an empty string, because building a std::string from a null pointer is
// undefined behaviour.
std::string Text(const char* s) { return s ? s : ""; }

}  // namespace

void AddPluginsCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("plugins", "List the plug-in module's description, version and classes");
  // The option writes the parsed path into this string after this function has returned. The
  // shared pointer, copied into both lambdas, keeps it alive until the action has run.
  auto path = std::make_shared<std::string>(DefaultPluginPath());
  cmd->add_option("--plugin", *path, PluginOptionHelp());
  cmd->callback([&run, path] {
    // Parsing only stores the action here, so the module is loaded when run is called and not
    // while the command line is read.
    run = [path] {
      auto library = LoadPelagonPlugin(*path);
      std::printf("module: %s\n", library->Path().c_str());
      std::printf("description: %s\n", library->Description().c_str());
      // The casts to unsigned long match the %lX and %lx conversions, whatever integer types the
      // host's declarations use.
      std::printf("version: 0x%08lX\n", static_cast<unsigned long>(library->Version()));
      for (ClassDesc* cd : library->Classes()) {
        // The descriptors answer from one shared string buffer: copy each answer.
        const std::string name = Text(cd->ClassName());
        const std::string category = Text(cd->Category());
        const Class_ID id = cd->ClassID();
        std::printf("class: %s  id (0x%08lx, 0x%08lx)  super class 0x%lX (%s)  category \"%s\"\n", name.c_str(),
                    static_cast<unsigned long>(id.PartA()), static_cast<unsigned long>(id.PartB()),
                    static_cast<unsigned long>(cd->SuperClassID()), SuperClassName(cd->SuperClassID()),
                    category.c_str());
      }
      return CommandResult{};
    };
  });
}
