/*
 * Sets inherited ShadeContext state; the class's own members get their starting values in the
 * header.
 */
#include "scatter/sc_tex.h"

SCTex::SCTex() {
  mode = 0;
  doMaps = TRUE;
  filterMaps = TRUE;
  shadow = FALSE;
  backFace = FALSE;
  mtlNum = 0;
  nLights = 0;
  rayLevel = 0;
  globContext = nullptr;
  atmosSkipLight = nullptr;
  ResetOutput(0);
}
