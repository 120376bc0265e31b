// The examples' meshes, one writer per example: each writes the OBJ files (and
// material libraries) of its example into a folder, which the build turns into the
// example's proxy files with `pelagon proxy convert`.
#pragma once

#include <string>

bool WriteMeadowAssets(const std::string& folder);  // terrain, grass clump, flower
bool WriteReedsAssets(const std::string& folder);   // bank, reed clump in 8 frames
bool WriteForestAssets(const std::string& folder);  // hills, fir tree
