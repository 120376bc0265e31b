// Basic host types: class identities, time, strings and the message constants that
// the plug-in exchanges with the host.
#pragma once

#include <cstdint>
#include <string>

#include "win/windows.h"

using TimeValue = int;
using USHORT = unsigned short;
using SClass_ID = ULONG;
using PartID = ULONG;
using RefMessage = unsigned int;
using ChannelMask = ULONG;
using BlockID = unsigned char;
using ParamID = short;
using MtlID = unsigned short;
using MCHAR = char;

constexpr TimeValue TIME_NegInfinity = static_cast<TimeValue>(0x80000000u);
constexpr TimeValue TIME_PosInfinity = 0x7FFFFFFF;
// 4800 ticks per second; at the default 30 frames per second a frame is 160 ticks.
constexpr int TIME_TICKSPERSEC = 4800;

// A class identity as stored in scene files: two 32-bit words.
class Class_ID {
 public:
  constexpr Class_ID() = default;
  constexpr Class_ID(ULONG a, ULONG b) : a_(a & 0xFFFFFFFFu), b_(b & 0xFFFFFFFFu) {}
  constexpr ULONG PartA() const { return a_; }
  constexpr ULONG PartB() const { return b_; }
  constexpr bool operator==(const Class_ID& other) const = default;
  constexpr bool operator<(const Class_ID& other) const { return a_ < other.a_ || (a_ == other.a_ && b_ < other.b_); }

 private:
  ULONG a_ = 0xFFFFFFFFu, b_ = 0xFFFFFFFFu;
};

// Super classes.
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;

constexpr ULONG TRIOBJ_CLASS_ID = 9;
constexpr Class_ID triObjectClassID(TRIOBJ_CLASS_ID, 0);
constexpr Class_ID defObjectClassID(0, 0);

// Mesh channel bits, for DeepCopy and change notifications.
constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
constexpr ChannelMask GEOM_CHANNEL = 1 << 1;
constexpr ChannelMask TEXMAP_CHANNEL = 1 << 2;
constexpr ChannelMask MTL_CHANNEL = 1 << 3;
constexpr ChannelMask SELECT_CHANNEL = 1 << 4;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1 << 5;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1 << 6;
constexpr ChannelMask VERTCOLOR_CHANNEL = 1 << 7;
constexpr ChannelMask GFX_DATA_CHANNEL = 1 << 8;
constexpr ChannelMask DISP_APPROX_CHANNEL = 1 << 9;
constexpr ChannelMask EXTENSION_CHANNEL = 1 << 13;
constexpr ChannelMask ALL_CHANNELS = 0x23FF;
constexpr PartID PART_ALL = 0x800037FF;

// Messages.
constexpr RefMessage REFMSG_CHANGE = 0x50;
// A query rather than a change: marks the dependents (INode::BeginDependencyTest).
constexpr RefMessage REFMSG_TEST_DEPENDENCY = 0x2A;

// Viewport redraw flags.
constexpr DWORD REDRAW_BEGIN = 1 << 0;
constexpr DWORD REDRAW_INTERACTIVE = 1 << 1;
constexpr DWORD REDRAW_END = 1 << 2;
constexpr DWORD REDRAW_NORMAL = 1 << 3;

using CStr = std::string;
using TSTR = std::string;
