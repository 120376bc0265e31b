// The core interface's user-interface state: the command panel and its pages, the
// main window, the material browser's answers and the active command modes.
// Private to platform/host.
#pragma once

#include <deque>
#include <vector>

#include "host/command_modes.h"
#include "host/interface.h"
#include "rollup_panel.h"

struct HostUi {
  RollupPanel commandPanel{"CommandPanel", "Command Panel"};
  HWND mainWindow = nullptr;

  std::deque<BrowseAnswer> browseAnswers;
  std::vector<BrowseRequest> browseRequests;

  PickModeCallback* pickMode = nullptr;

  ClassDesc* creatingClass = nullptr;
  // A creation in progress.
  INode* createdNode = nullptr;
  CreateMouseCallBack* createCallback = nullptr;
  int createPoint = 0;
  int clickMode = CLICK_MODE_DEFAULT;
  Matrix3 createMatrix;

  bool snapActive = false;
  float gridSpacing = 10.f;
};
