/*
 * Keeps the module handle that GetString loads strings from; while the handle is null, GetString
 * returns null without touching the buffer.
 */
#include "resources/module_strings.h"

namespace {
HINSTANCE moduleHandle = nullptr;
TCHAR stringBuffer[256];
}  // namespace

HINSTANCE PelagonModuleHandle() { return moduleHandle; }

void SetPelagonModuleHandle(HINSTANCE instance) { moduleHandle = instance; }

const TCHAR* GetString(int id) {
  if (moduleHandle == nullptr) return nullptr;
  return LoadString(moduleHandle, static_cast<UINT>(id), stringBuffer, sizeof(stringBuffer)) ? stringBuffer : nullptr;
}
