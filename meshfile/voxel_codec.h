// The voxel codec: a voxel block of a proxy file read into a VoxelRecord's
// channels, and a record's channels written back as a block. Reading never fails
// as a whole: a channel whose header or data cannot be read sensibly (a size that
// overflows or cannot lie in the file, data cut short, a failed inflate) gets no
// data, and neither does any channel after it. Consistency between channels is
// left to the users of the voxel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "renderer/mesh_interface.h"

class PStream;

// Asked once a block's channel headers are read and before any of its data: the
// record then holds the channels as their headers give them, unsorted and without
// data. Saying no leaves the record without channels.
using BlockAdmission = std::function<bool(const VUtils::VoxelRecord& headers)>;

// Reads the block at offset into the record's channels (count, array, data) and
// sorts them by id. fileSize bounds what a block may claim. scratch is reused
// between loads for the packed bytes.
void ReadVoxelBlock(PStream& stream, int64_t fileSize, uint64_t offset, VUtils::VoxelRecord& record,
                    std::vector<uint8_t>& scratch, const BlockAdmission& admit = nullptr);

// Frees the channels' data, the channel array and the tree, and clears the
// record's counts, shortcuts and tree counter.
void FreeVoxelData(VUtils::VoxelRecord& record);

// 56 for the record, 24 per channel plus its size when it has data, plus what
// the attached tree reports.
uint64_t RecordByteSize(const VUtils::VoxelRecord& record);

// What RecordByteSize will say of a record whose channels, as their headers claim,
// all get their data; a size that no channel can have counts as none.
uint64_t ClaimedByteSize(const VUtils::VoxelRecord& headers);

// The stored checksum of a channel over its unpacked bytes.
uint32_t ChannelChecksum(const VUtils::VoxelChannel& channel, const uint8_t* data, uint32_t size);

// Writes the record's channels as one packed voxel block at the stream's position
// and sets the packed bit in the record's channel flags. A channel that zlib
// cannot pack is stored unpacked; a channel without data is stored with no
// elements. Returns false when a write failed or came up short.
bool WriteVoxelBlock(PStream& stream, VUtils::VoxelRecord& record);
