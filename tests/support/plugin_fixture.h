// Loads the built plug-in module like the host does, once per test program, and
// gives each test an empty scene.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/interface.h"
#include "host/plugin_loader.h"
#include "support/run_command.h"

inline PluginLibrary& LoadedPlugin(const char* path = PELAGON_PLUGIN_2009) {
  static std::unique_ptr<PluginLibrary> library = [path] {
    std::string error;
    auto lib = PluginLibrary::Load(path, &error);
    if (!lib) ADD_FAILURE() << error;
    return lib;
  }();
  return *library;
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCOREInterface()->ResetScene();
    ASSERT_EQ(plugin().Classes().size(), 2u);
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }
  PluginLibrary& plugin() { return LoadedPlugin(); }
  ClassDesc* objectDesc() { return plugin().Classes()[0]; }
  ClassDesc* textureDesc() { return plugin().Classes()[1]; }
};
