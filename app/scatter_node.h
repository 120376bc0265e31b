// Which scatter object of a scene a command works on.
#pragma once

#include <string>

#include "app/scene_file.h"

// The node named `wanted`, which must carry a scatter object; with no name, the
// scene's only scatter object. Throws InputError naming the scene otherwise.
INode* ChooseScatterNode(const LoadedScene& scene, const std::string& wanted);
