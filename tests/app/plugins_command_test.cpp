/*
 * Runs the built program's plugins command and checks the text it prints and its exit status. The
 * listing must give the module's description, its version and two classes with their ids; the
 * failure cases tell a module that cannot be loaded, status 1, from a missing or unknown command,
 * status 2.
 */
#include <gtest/gtest.h>

#include "support/plugin_fixture.h"

namespace {

TEST(PluginsCommandTest, ListsTheModuleAndBothClasses) {
  const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " plugins 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("description: Pelagon"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version: 0x2AF81900"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("class: Pelagon  id (0x21df2dc5, 0x53910fe8)  super class 0x10 (geometry object)  "
                       "category \"VRay\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("class: PelagonTexture  id (0x57d9602a, 0x7270781f)  super class 0xC10 (texture map)"),
            std::string::npos)
      << r.out;
}

TEST(PluginsCommandTest, ExitStatusSaysWhatWentWrong) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case kCases[] = {
      {" plugins --plugin no-such-module.dlo", 1, "no-such-module.dlo: cannot be loaded"},
      {"", 2, ""},
      {" no-such-command", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    // 2>&1 joins the error output to r.out, where the load message is looked for.
    const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + c.args + " 2>&1");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
