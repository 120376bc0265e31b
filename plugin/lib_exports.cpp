// The four exports through which the host queries the library. Built once per host
// release; PELAGON_LIB_VERSION is that release's SDK version number.
#include "resources/module_strings.h"
#include "scatter/pelagon_class_desc.h"
#include "texture/pelagon_tex_class_desc.h"

#ifndef PELAGON_LIB_VERSION
#error "PELAGON_LIB_VERSION names the host SDK version of this build"
#endif

WIN_EXPORT const TCHAR* LibDescription() { return GetString(IDS_LIBDESCRIPTION); }

WIN_EXPORT int LibNumberClasses() { return 2; }

WIN_EXPORT ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0: return GetPelagonDesc();
    case 1: return GetPelagonTexDesc();
    default: return nullptr;
  }
}

WIN_EXPORT ULONG LibVersion() { return PELAGON_LIB_VERSION; }
