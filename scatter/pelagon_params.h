// The scatter object's parameters as tables of members, so that cloning, saving and
// loading walk one list. Chunk ids are stored in scenes: never renumber them.
#pragma once

#include "scatter/pelagon.h"

struct IntParam {
  USHORT chunk;
  const char* name;
  int Pelagon::*member;
};

struct FloatParam {
  USHORT chunk;
  const char* name;
  float Pelagon::*member;
};

inline constexpr IntParam kIntParams[] = {
    {0x0101, "count", &Pelagon::count},
    {0x0102, "scaleMaskOn", &Pelagon::scaleMaskOn},
    {0x0103, "movePivotToCenter", &Pelagon::movePivotToCenter},
    {0x0104, "countMaskOn", &Pelagon::countMaskOn},
    {0x0105, "previewCount", &Pelagon::previewCount},
    {0x0106, "previewMode", &Pelagon::previewMode},
    {0x0107, "autoUpdate", &Pelagon::autoUpdate},
    {0x0108, "seed", &Pelagon::seed},
    {0x0109, "startOrientation", &Pelagon::startOrientation},
    {0x010A, "samples", &Pelagon::samples},
    {0x010B, "loopMode", &Pelagon::loopMode},
    {0x010C, "fractionalFrames", &Pelagon::fractionalFrames},
};

inline constexpr FloatParam kFloatParams[] = {
    {0x0201, "dummySize", &Pelagon::dummySize},
    {0x0202, "scaleFrom", &Pelagon::scaleFrom},
    {0x0203, "scaleTo", &Pelagon::scaleTo},
    {0x0204, "rotateX", &Pelagon::rotateX},
    {0x0205, "rotateY", &Pelagon::rotateY},
    {0x0206, "rotateZ", &Pelagon::rotateZ},
    {0x0207, "moveXFrom", &Pelagon::moveXFrom},
    {0x0208, "moveXTo", &Pelagon::moveXTo},
    {0x0209, "moveYFrom", &Pelagon::moveYFrom},
    {0x020A, "moveYTo", &Pelagon::moveYTo},
    {0x020B, "moveZFrom", &Pelagon::moveZFrom},
    {0x020C, "moveZTo", &Pelagon::moveZTo},
    {0x020D, "useNormal", &Pelagon::useNormal},
    {0x020E, "minScale", &Pelagon::minScale},
    {0x020F, "speed", &Pelagon::speed},
};

constexpr USHORT kChunkProxyFile = 0x0301;
constexpr USHORT kChunkSurfaceNode = 0x0302;
// Maps belong to the scene; the object stores the names it finds them by.
constexpr USHORT kChunkCountMask = 0x0311;
constexpr USHORT kChunkScaleMask = 0x0312;

// Copies every parameter (not the run-time state) from one object to another.
void CopyParameters(const Pelagon& from, Pelagon& to);
