// The host's custom controls (spinners, edit fields, buttons, colour swatches).
// Initialisation is counted so that a caller can tell whether a module did it.
#pragma once

#include "win/windows.h"

void InitCustomControls(HINSTANCE instance);
int CustomControlsInitCount();
HINSTANCE CustomControlsInstance();  // the instance of the last initialisation
