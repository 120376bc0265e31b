// Proxy inspection for `pelagon proxy info` and `proxy dump`: what the reader makes
// of a file, as plain records, and their JSON and text forms. A file that the reader
// refuses is refused here with an InputError that says why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "meshfile/frame_table.h"

// Keys in the order they are set; floats as float, so a box value prints as the
// shortest text that reads back as the same 32-bit float.
using ProxyJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

struct ProxyListing {
  bool formB = false;
  std::optional<uint32_t> version;
  std::vector<std::vector<TableEntry>> frames;
};

struct ChannelDump {
  uint32_t elementSize = 0, elementCount = 0, flags = 0;
  uint16_t id = 0, linkId = 0;
  std::optional<std::vector<uint8_t>> bytes;  // unpacked; none when the channel has no data
};

struct VoxelDump {
  int frame = 0;
  float fraction = 0.f;
  std::vector<ChannelDump> channels;  // in held (sorted) order
};

// The file stream keeps 259 characters of a name, so a longer path would name
// another file: refused, as shownAs.
void CheckProxyPathLength(const std::string& path, const std::string& shownAs);

[[nodiscard]] ProxyListing ReadProxyListing(const std::string& path);
// frameTime is what selectFrame is given; a frame time below 0, not finite, or a
// voxel outside the frame is refused.
[[nodiscard]] VoxelDump ReadVoxelDump(const std::string& path, int voxel, float frameTime);

// The printers write as they go, voxel by voxel and in pieces of channel data, so
// a large table or channel never has to be held as text.
void PrintInfoJson(const ProxyListing& listing, std::FILE* out);
void PrintInfoText(const std::string& path, const ProxyListing& listing, std::FILE* out);
void PrintDumpJson(const VoxelDump& dump, std::FILE* out);
void PrintDumpText(const VoxelDump& dump, std::FILE* out);
