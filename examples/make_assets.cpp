// make_assets: writes the meshes of the bundled examples as OBJ files, each
// example in a folder of its own below the output folder. The build turns them into
// the examples' proxy files with `pelagon proxy convert`.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "example_assets.h"

namespace {

// Runs a fixed table of examples through one loop: main parses the arguments, checks the requested
// name against the table, then makes a folder for each selected entry and calls its writer,
// stopping at the first failure. Usage prints from the same table, so a new entry appears in the
// help and is accepted by --example without further changes.
struct Example {
  const char* name;
  const char* about;
  bool (*write)(const std::string& folder);
};

constexpr Example kExamples[] = {
    {"meadow", "hills, a grass clump, a flower of three materials", WriteMeadowAssets},
    {"reeds", "a bank and a reed clump in 8 frames (an animated proxy)", WriteReedsAssets},
    {"forest", "wide hills and a fir tree of two materials", WriteForestAssets},
};

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: make_assets [--example NAME] OUTPUT_FOLDER\n"
               "Writes the OBJ meshes (and .mtl material libraries) of the bundled examples into\n"
               "OUTPUT_FOLDER/NAME/, every example unless --example names one:\n");
  for (const Example& e : kExamples) std::fprintf(out, "  %-8s %s\n", e.name, e.about);
  std::fprintf(out, "Exit status: 0 written, 1 a file could not be written, 2 usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string only, folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    // As the last argument, --example has no name to take; it then fails the folder test too,
    // because of its dash, and ends in the usage error. A second folder ends there as well.
    if (std::strcmp(argv[i], "--example") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (argv[i][0] != '-' && folder.empty()) {
      folder = argv[i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  bool known = only.empty();
  for (const Example& e : kExamples) known = known || only == e.name;
  if (folder.empty() || !known) {
    Usage(stderr);
    return 2;
  }
  for (const Example& e : kExamples) {
    if (!only.empty() && only != e.name) continue;
    const std::string target = folder + "/" + e.name;
    std::error_code ignored;
    // The error_code overload reports failure without throwing; a folder that could not be made is
    // left for the writer's result to reveal.
    std::filesystem::create_directories(target, ignored);
    if (!e.write(target)) {
      std::fprintf(stderr, "make_assets: cannot write the %s example into %s\n", e.name, target.c_str());
      return 1;
    }
  }
  return 0;
}
