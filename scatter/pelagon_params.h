// The scatter object's parameters as tables of members, so that cloning, saving,
// loading and the published parameters walk one list. Chunk ids are stored in
// scenes: never renumber them. min and max are the limits of the rollup's spinners
// and radio buttons; the object itself stores whatever it is given.
#pragma once

#include "host/published_params.h"
#include "scatter/pelagon.h"

struct IntParam {
  USHORT chunk;
  const char* name;
  int Pelagon::*member;
  ParamKind kind;  // kInt, or kBool for a check box
  double min, max;
};

struct FloatParam {
  USHORT chunk;
  const char* name;
  float Pelagon::*member;
  double min, max;
};

inline constexpr IntParam kIntParams[] = {
    {0x0101, "count", &Pelagon::count, ParamKind::kInt, 0, 10000000},
    {0x0102, "scaleMaskOn", &Pelagon::scaleMaskOn, ParamKind::kBool, 0, 1},
    {0x0103, "movePivotToCenter", &Pelagon::movePivotToCenter, ParamKind::kBool, 0, 1},
    {0x0104, "countMaskOn", &Pelagon::countMaskOn, ParamKind::kBool, 0, 1},
    {0x0105, "previewCount", &Pelagon::previewCount, ParamKind::kInt, 0, 100000},
    {0x0106, "previewMode", &Pelagon::previewMode, ParamKind::kInt, 0, 2},
    {0x0107, "autoUpdate", &Pelagon::autoUpdate, ParamKind::kBool, 0, 1},
    {0x0108, "seed", &Pelagon::seed, ParamKind::kInt, 0, 65535},
    {0x0109, "startOrientation", &Pelagon::startOrientation, ParamKind::kInt, 0, 5},
    {0x010A, "samples", &Pelagon::samples, ParamKind::kInt, 1, 100},
    {0x010B, "loopMode", &Pelagon::loopMode, ParamKind::kInt, 0, 1},
    {0x010C, "fractionalFrames", &Pelagon::fractionalFrames, ParamKind::kBool, 0, 1},
};

inline constexpr FloatParam kFloatParams[] = {
    {0x0201, "dummySize", &Pelagon::dummySize, 0.00001, 1e7},
    {0x0202, "scaleFrom", &Pelagon::scaleFrom, 0.00001, 1e7},
    {0x0203, "scaleTo", &Pelagon::scaleTo, 0.00001, 1e7},
    {0x0204, "rotateX", &Pelagon::rotateX, 0, 360},
    {0x0205, "rotateY", &Pelagon::rotateY, 0, 360},
    {0x0206, "rotateZ", &Pelagon::rotateZ, 0, 360},
    {0x0207, "moveXFrom", &Pelagon::moveXFrom, -1e7, 1e7},
    {0x0208, "moveXTo", &Pelagon::moveXTo, -1e7, 1e7},
    {0x0209, "moveYFrom", &Pelagon::moveYFrom, -1e7, 1e7},
    {0x020A, "moveYTo", &Pelagon::moveYTo, -1e7, 1e7},
    {0x020B, "moveZFrom", &Pelagon::moveZFrom, -1e7, 1e7},
    {0x020C, "moveZTo", &Pelagon::moveZTo, -1e7, 1e7},
    {0x020D, "useNormal", &Pelagon::useNormal, 0, 10},
    {0x020E, "minScale", &Pelagon::minScale, 0, 1e7},
    {0x020F, "speed", &Pelagon::speed, 0, 10000},
};

constexpr USHORT kChunkProxyFile = 0x0301;
constexpr USHORT kChunkSurfaceNode = 0x0302;
// Maps belong to the scene; the object stores the names it finds them by.
constexpr USHORT kChunkCountMask = 0x0311;
constexpr USHORT kChunkScaleMask = 0x0312;

// The parameters kept outside the two tables, published after them in this order.
inline constexpr ParamDef kProxyFileParam{"proxyFile", ParamKind::kString, 0, kProxyFileSize - 1};
inline constexpr ParamDef kSurfaceNodeParam{"surfaceNodeHandle", ParamKind::kNode};
inline constexpr ParamDef kCountMaskParam{"countMask", ParamKind::kMap};
inline constexpr ParamDef kScaleMaskParam{"scaleMask", ParamKind::kMap};

// Copies every parameter (not the run-time state) from one object to another.
void CopyParameters(const Pelagon& from, Pelagon& to);
