// GammaMgr: the host's gamma settings. When the correction is on, the host's
// windows show colours corrected for the display gamma, and pages that paint
// colours themselves (a map's preview) do the same. Off by default; display gamma 2.2.
#pragma once

#include "host/max_types.h"

class GammaMgr {
 public:
  BOOL enable = FALSE;
  float dispGamma = 2.2f;

  BOOL IsEnabled() const { return enable; }
  float GetDisplayGamma() const { return dispGamma; }
};

// The host's one gamma manager.
extern GammaMgr gammaMgr;
