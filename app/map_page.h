// The parameter page of a scene's map, as the rollup and ui commands open it: in the
// host's material editor, through the map's own parameter dialog, painted with the
// host's display gamma when a command turns the correction on.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/scene_file.h"
#include "host/imtl.h"

// The scene's map of that name; throws InputError naming the scene otherwise.
Texmap* ChooseSceneMap(const LoadedScene& scene, const std::string& name);
// Shows the map in the material editor and gives its first page; throws InputError
// when the map makes no page.
HWND OpenMapPage(const LoadedScene& scene, Texmap* map);
// --gamma G: the host's gamma correction on, with display gamma G.
void AddGammaOption(CLI::App* cmd, std::optional<float>& r_gamma);
void ApplyGamma(const std::optional<float>& gamma);
