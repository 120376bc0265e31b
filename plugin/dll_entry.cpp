/*
 * Hands over the module handle, then runs the control setup once.
 */
#include "host/custom_controls.h"
#include "resources/module_strings.h"
#include "win/commctrl.h"

namespace {
// Set before the setup runs and never cleared, so later calls skip it.
bool controlsInitialised = false;
}  // namespace

WIN_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  SetPelagonModuleHandle(instance);  // whatever the reason
  if (!controlsInitialised) {
    controlsInitialised = true;
    InitCustomControls(instance);
    InitCommonControls();
  }
  return TRUE;
}
