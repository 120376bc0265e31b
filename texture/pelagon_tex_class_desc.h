// The texture's class descriptor, static for the life of the library.
#pragma once

#include "host/class_desc.h"

ClassDesc2* GetPelagonTexDesc();
