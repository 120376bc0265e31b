// The camera a scene is seen through, for renders and viewport previews alike:
// the scene file's own, or, when it names none, one that frames the whole scene
// from the front and above.
#pragma once

#include "app/scene_file.h"
#include "renderer/vray_core.h"

VUtils::CameraSettings SceneViewCamera(const LoadedScene& scene);
