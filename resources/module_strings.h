// The library's module state that every folder of the plug-in reads: its handle
// (known from the first call of the entry routine on) and the resource-string loader
// with its one shared buffer. The entry routine sets the handle; nothing else does.
#pragma once

#include "win/windows.h"

// String table ids.
constexpr int IDS_LIBDESCRIPTION = 1;
constexpr int IDS_CATEGORY = 2;
constexpr int IDS_CLASS_NAME = 3;
constexpr int IDS_PARAMS = 4;
constexpr int IDS_ABOUT = 5;
constexpr int IDS_NONE = 6;

HINSTANCE PelagonModuleHandle();
void SetPelagonModuleHandle(HINSTANCE instance);

// String id of the library's string table, in the one shared 256-character buffer
// that the next call overwrites; null before the entry routine ran or when the
// string is missing.
const TCHAR* GetString(int id);
