#include "host/custom_controls.h"

namespace {
int initCount = 0;
HINSTANCE lastInstance = nullptr;
}  // namespace

void InitCustomControls(HINSTANCE instance) {
  ++initCount;
  lastInstance = instance;
}
int CustomControlsInitCount() { return initCount; }
HINSTANCE CustomControlsInstance() { return lastInstance; }
