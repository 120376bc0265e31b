// The library's two class descriptors, static for the life of the library.
#pragma once

#include "host/class_desc.h"

ClassDesc2* GetPelagonDesc();
ClassDesc2* GetPelagonTexDesc();
