#include "host/render_instance.h"

// The class has no behaviour of its own beyond its inline defaults; this file anchors
// its virtual table in the host library.
