/*
 * Defines the gammaMgr object that the header declares as extern.
 */
#include "host/gamma.h"

GammaMgr gammaMgr;
