// The texture's class descriptor and its one parameter block description, static
// for the life of the library.
#pragma once

#include "host/class_desc.h"
#include "host/param_block.h"

ClassDesc2* GetPelagonTexDesc();
// Block 0, "parameters", no parameters: made automatically as reference 0, with the
// automatic rollup of dialog 124 titled by string 4.
ParamBlockDesc2* GetPelagonTexBlockDesc();
