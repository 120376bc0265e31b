/*
 * These tests feed small resource scripts to the parser and check the string tables and dialog
 * templates it returns, both looked up by numeric id. A malformed script yields an empty result
 * instead of a partial one. The last test covers a module without resources.
 */
#include <gtest/gtest.h>

#include "win/resource_script.h"

namespace {

TEST(ResourceScriptTest, ReadsStringTablesWithDefinesAndEscapes) {
  const auto script = ParseResourceScript(R"(
    // a comment
    #define IDS_NAME 3
    /* block
       comment */
    STRINGTABLE
    BEGIN
        1 "Pelagon"
        IDS_NAME, "Say ""hi"""
        7 "C:\\"
    END
  )");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->strings.at(1), "Pelagon");
  // A doubled quote inside a string stands for one quote, and the entry's id comes from the
  // define. The comma after an id is optional, as the entry before it shows.
  EXPECT_EQ(script->strings.at(3), "Say \"hi\"");
  EXPECT_EQ(script->strings.at(7), "C:\\");
  EXPECT_EQ(script->strings.count(2), 0u);
}

TEST(ResourceScriptTest, ReadsDialogTemplates) {
  const auto script = ParseResourceScript(R"(
    115 DIALOGEX 0, 0, 108, 50
    STYLE DS_SETFONT | WS_CHILD
    FONT 8, "MS Shell Dlg"
    BEGIN
        LTEXT "About", -1, 7, 4, 94, 41
        CONTROL "...", 1025, "CustButton", WS_TABSTOP, 81, 3, 21, 8
        PUSHBUTTON "Manual", 1026, 64, 404, 37, 12, WS_TABSTOP
    END
  )");
  ASSERT_TRUE(script);
  const DialogTemplate& d = script->dialogs.at(115);
  EXPECT_EQ(d.width, 108);
  EXPECT_EQ(d.height, 50);
  EXPECT_EQ(d.fontName, "MS Shell Dlg");
  EXPECT_EQ(d.fontSize, 8);
  ASSERT_EQ(d.controls.size(), 3u);
  // Controls stay in script order. CONTROL names its class and style before the rectangle, while
  // PUSHBUTTON has the rectangle right after the id.
  EXPECT_EQ(d.controls[1].id, 1025);
  EXPECT_EQ(d.controls[1].className, "CustButton");
  EXPECT_EQ(d.controls[1].x, 81);
  EXPECT_EQ(d.controls[1].width, 21);
  EXPECT_EQ(d.controls[2].text, "Manual");
  // The position is far below the dialog's height of 50 and is kept as written.
  EXPECT_EQ(d.controls[2].y, 404);
}

TEST(ResourceScriptTest, RefusesMalformedScripts) {
  // In order: a string that never closes, an entry without an id, a table without its END, and
  // nested blocks left open.
  const char* kBad[] = {
      "STRINGTABLE BEGIN 1 \"unterminated END",
      "STRINGTABLE BEGIN \"no id\" END",
      "STRINGTABLE BEGIN 1 \"a\"",
      "1 MENU BEGIN POPUP \"x\" BEGIN",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseResourceScript(text));
  }
}

TEST(ResourceScriptTest, UnknownModulesHaveNoStrings) {
  char buffer[8] = "x";
  EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(ModuleResources(nullptr), nullptr);
}

}  // namespace
