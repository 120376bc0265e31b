// Common controls initialisation: counted, so that a caller can tell whether and
// how often a module initialised them.
#pragma once

#include "win/windows.h"

constexpr DWORD ICC_WIN95_CLASSES = 0xFF;
struct INITCOMMONCONTROLSEX {
  DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
  DWORD dwICC = 0;
};
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
// How many times the common controls were initialised in this process.
int CommonControlsInitCount();
