// ResourceScript: the parts of a Windows resource script (.rc) that modules here
// use, parsed from the text that the build embeds in each module. Understands
// #define'd names, the window, button, static, edit and dialog style names,
// STRINGTABLE blocks and DIALOG/DIALOGEX templates with their controls; every
// other statement is skipped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/windows.h"

struct DialogControl {
  std::string kind;  // "LTEXT", "PUSHBUTTON", "CONTROL", ...
  std::string text;
  int id = -1;
  std::string className;  // for CONTROL: the window class ("CustButton", "Button", ...)
  DWORD style = 0;        // the styles the statement names
  DWORD notStyle = 0;     // the styles it takes away ("NOT WS_VISIBLE")
  int x = 0, y = 0, width = 0, height = 0;
};

struct DialogTemplate {
  int x = 0, y = 0, width = 0, height = 0;
  std::string caption;
  std::string fontName;
  int fontSize = 0;
  std::vector<DialogControl> controls;
};

struct ResourceScript {
  std::map<UINT, std::string> strings;
  std::map<UINT, DialogTemplate> dialogs;
};

// Parses a script; nullopt when it is malformed (an unterminated string or block,
// or a string table entry without a number).
[[nodiscard]] std::optional<ResourceScript> ParseResourceScript(std::string_view text);

// The parsed resources of a loaded module, or null when it has none.
const ResourceScript* ModuleResources(HINSTANCE instance);
