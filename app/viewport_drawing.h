// The host's viewport and windows as the program shows them: a scene drawn the way
// a viewport draws it (plain meshes as wireframes in their wire colour, white when
// selected; scatter objects through their own display, after the evaluation that
// places their instances), and PNG images of what a viewport or a window shows.
#pragma once

#include <string>
#include <vector>

#include "host/graphics_window.h"
#include "host/inode.h"
#include "renderer/vray_core.h"
#include "win/winuser.h"

// Clears the view, sets its camera and draws the visible nodes in order.
void DrawViewport(ViewExp& view, const VUtils::CameraSettings& camera, const std::vector<INode*>& nodes);

// The view's pixels, or a window's, as a PNG image of the colours shown; throws
// InputError naming the file when it cannot be written.
void WriteViewportPng(const std::string& path, ViewExp& view);
void WriteWindowPng(const std::string& path, const WindowImage& image);
