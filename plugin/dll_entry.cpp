#include "plugin/dll_entry.h"

#include "host/custom_controls.h"
#include "win/commctrl.h"

namespace {
HINSTANCE moduleHandle = nullptr;
bool controlsInitialised = false;
TCHAR stringBuffer[256];
}  // namespace

WIN_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  moduleHandle = instance;  // whatever the reason
  if (!controlsInitialised) {
    controlsInitialised = true;
    InitCustomControls(moduleHandle);
    InitCommonControls();
  }
  return TRUE;
}

HINSTANCE PelagonModuleHandle() { return moduleHandle; }

const TCHAR* GetString(int id) {
  if (moduleHandle == nullptr) return nullptr;
  return LoadString(moduleHandle, static_cast<UINT>(id), stringBuffer, sizeof(stringBuffer)) ? stringBuffer
                                                                                               : nullptr;
}
