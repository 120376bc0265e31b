// Reading and writing voxel blocks.
#include "meshfile/voxel_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "meshfile/p_stream.h"
#include "meshfile/proxy_format.h"
#include "meshfile/stream_io.h"

using namespace proxy_format;
using VUtils::VoxelChannel;
using VUtils::VoxelRecord;

namespace {

constexpr uint64_t kRecordBytes = 56;
constexpr uint64_t kChannelBytes = 24;

// Reads one voxel block front to back. It keeps its own position instead of
// asking the stream, and every read also fetches the next 4 bytes of the block
// (the next packed length, as a rule), so a packed channel costs one read.
// Destinations therefore have room for kLookahead bytes past what is asked.
class BlockReader {
 public:
  static constexpr uint32_t kLookahead = 4;

  BlockReader(PStream& stream, int64_t fileSize, uint64_t offset)
      : stream(stream), fileSize(uint64_t(fileSize)), position(offset) {}

  // The bytes of the file after the logical position (0 when past its end).
  uint64_t remaining() const { return position < fileSize ? fileSize - position : 0; }

  bool read(uint8_t* buffer, uint32_t length) {
    const uint32_t fromCarry = std::min(length, carried);
    std::memcpy(buffer, carry, fromCarry);
    std::memmove(carry, carry + fromCarry, carried - fromCarry);
    carried -= fromCarry;
    position += fromCarry;
    if (fromCarry == length) return true;
    const uint32_t wanted = length - fromCarry;
    uint32_t got = 0;
    if (stream.read(buffer + fromCarry, wanted + kLookahead, &got) != 0 || got < wanted) return false;
    position += wanted;
    carried = got - wanted;
    std::memcpy(carry, buffer + length, carried);
    return true;
  }

  bool readU32(uint32_t& r_value) {
    uint8_t bytes[4 + kLookahead];
    if (!read(bytes, 4)) return false;
    r_value = ReadU32(bytes);
    return true;
  }

 private:
  PStream& stream;
  uint64_t fileSize;
  uint64_t position;
  uint8_t carry[kLookahead] = {};
  uint32_t carried = 0;
};

// Reads one channel's data block; false leaves the channel without data.
bool ReadChannelData(BlockReader& in, VoxelChannel& channel, std::vector<uint8_t>& scratch) {
  const uint64_t size = uint64_t(channel.elementSize) * channel.elementCount;
  if (size > kMaxCount) return false;
  if (!(channel.flags & VUtils::kChannelPacked)) {
    if (size > in.remaining()) return false;
    auto data = std::make_unique_for_overwrite<uint8_t[]>(size + BlockReader::kLookahead);
    if (!in.read(data.get(), static_cast<uint32_t>(size))) return false;
    channel.data = data.release();
    return true;
  }
  uint32_t packedSize = 0;
  if (!in.readU32(packedSize)) return false;
  if (packedSize > in.remaining() || size > uint64_t(packedSize) * kMaxInflateRatio) return false;
  if (scratch.size() < uint64_t(packedSize) + BlockReader::kLookahead)
    scratch.resize(uint64_t(packedSize) + BlockReader::kLookahead);
  if (!in.read(scratch.data(), packedSize)) return false;
  // A zero-size channel still needs a valid output pointer for zlib.
  auto data = std::make_unique_for_overwrite<uint8_t[]>(std::max<uint64_t>(size, 1));
  uLongf inflated = static_cast<uLongf>(size);
  if (uncompress(data.get(), &inflated, scratch.data(), packedSize) != Z_OK || inflated != size) return false;
  channel.data = data.release();
  return true;
}

}  // namespace

void ReadVoxelBlock(PStream& stream, int64_t fileSize, uint64_t offset, VoxelRecord& record,
                    std::vector<uint8_t>& scratch, const BlockAdmission& admit) {
  record.channelCount = 0;
  record.channels = nullptr;
  record.sorted = 1;  // no channels are in order too
  if (offset > uint64_t(INT64_MAX) || stream.seekFromStart(static_cast<int64_t>(offset)) != 0) return;
  BlockReader in(stream, fileSize, offset);
  // A channel count whose headers cannot lie in the file gives a voxel without channels.
  uint32_t channelCount = 0;
  if (!in.readU32(channelCount)) return;
  const uint64_t headerBytes = uint64_t(channelCount) * kChannelHeaderSize;
  if (channelCount > kMaxCount || headerBytes > in.remaining()) return;
  if (scratch.size() < headerBytes + BlockReader::kLookahead) scratch.resize(headerBytes + BlockReader::kLookahead);
  if (!in.read(scratch.data(), static_cast<uint32_t>(headerBytes))) return;
  auto channels = std::make_unique<VoxelChannel[]>(channelCount);
  for (uint32_t i = 0; i < channelCount; ++i) {
    const uint8_t* header = scratch.data() + i * kChannelHeaderSize;
    channels[i].elementSize = ReadU32(header);
    channels[i].elementCount = ReadU32(header + 4);
    channels[i].id = ReadU16(header + 8);
    channels[i].linkId = ReadU16(header + 10);
    channels[i].flags = ReadU32(header + 12);
  }
  if (admit) {
    VoxelRecord headers;
    headers.channelCount = static_cast<int32_t>(channelCount);
    headers.channels = channels.get();
    headers.sorted = 0;
    const bool admitted = admit(headers);
    headers.channels = nullptr;
    if (!admitted) return;
  }
  for (uint32_t i = 0; i < channelCount; ++i) {
    bool read = false;
    try {
      read = ReadChannelData(in, channels[i], scratch);
    } catch (const std::bad_alloc&) {
      // more than can be had: like data that cannot be read
    }
    if (!read) break;
  }
  // The checksums that follow are not checked, so they are not read.
  std::stable_sort(channels.get(), channels.get() + channelCount,
                   [](const VoxelChannel& a, const VoxelChannel& b) { return a.id < b.id; });
  record.channelCount = static_cast<int32_t>(channelCount);
  record.channels = channels.release();
}

void FreeVoxelData(VoxelRecord& record) {
  for (int32_t i = 0; i < record.channelCount; ++i) {
    delete[] static_cast<uint8_t*>(record.channels[i].data);
    record.channels[i].data = nullptr;
  }
  delete[] record.channels;
  record.channels = nullptr;
  record.channelCount = 0;
  record.sorted = 0;
  record.positions = nullptr;
  record.faces = nullptr;
  delete record.tree;
  record.tree = nullptr;
  record.treeCounter = 0;
}

uint64_t RecordByteSize(const VoxelRecord& record) {
  uint64_t bytes = kRecordBytes;
  for (int32_t i = 0; i < record.channelCount; ++i) {
    bytes += kChannelBytes;
    if (record.channels[i].data != nullptr) bytes += record.channels[i].byteSize();
  }
  if (record.tree != nullptr) bytes += record.tree->byteSize();
  return bytes;
}

uint64_t ClaimedByteSize(const VoxelRecord& headers) {
  uint64_t bytes = kRecordBytes;
  for (int32_t i = 0; i < headers.channelCount; ++i) {
    const uint64_t size = headers.channels[i].byteSize();
    bytes += kChannelBytes + (size <= kMaxCount ? size : 0);
  }
  return bytes;
}

uint32_t ChannelChecksum(const VoxelChannel& channel, const uint8_t* data, uint32_t size) {
  uint32_t sum = channel.elementSize + channel.elementCount + channel.id + channel.linkId + channel.flags;
  const uint32_t words = size / 4;
  for (uint32_t i = 0; i < words; ++i) sum += ReadU32(data + 4 * i);
  for (uint32_t i = words * 4; i < size; ++i) sum += data[i];
  return sum;
}

namespace {

struct PackedChannel {
  VoxelChannel header;         // as stored: no elements when the record's channel has no data
  std::vector<uint8_t> bytes;  // packed, or the raw data when packing failed
  uint32_t size = 0;           // unpacked size
};

// The packed form of a channel; clears the packed bit and keeps the raw bytes
// when zlib cannot pack them.
PackedChannel PackChannel(VoxelChannel& channel) {
  PackedChannel packed;
  const bool usable = channel.data != nullptr && channel.byteSize() <= kMaxCount;
  packed.size = usable ? static_cast<uint32_t>(channel.byteSize()) : 0;
  const auto* raw = static_cast<const uint8_t*>(channel.data);
  // The format's own bound (0.2% + 12), or zlib's where that is larger.
  const uint32_t bound = packed.size + static_cast<uint32_t>(2ull * packed.size / 1000) + 12;
  uLongf packedLength = std::max<uLongf>(bound, compressBound(packed.size));
  packed.bytes.resize(packedLength);
  const uint8_t none = 0;
  if (compress2(packed.bytes.data(), &packedLength, packed.size > 0 ? raw : &none, packed.size,
                Z_DEFAULT_COMPRESSION) == Z_OK) {
    packed.bytes.resize(packedLength);
    channel.flags |= VUtils::kChannelPacked;
  } else {
    packed.bytes.assign(raw, raw + packed.size);
    channel.flags &= ~VUtils::kChannelPacked;
  }
  packed.header = channel;
  packed.header.data = nullptr;
  if (!usable) packed.header.elementCount = 0;
  return packed;
}

class BlockWriter {
 public:
  explicit BlockWriter(PStream& stream) : stream(stream) {}
  void put(const void* bytes, uint32_t length) {
    if (length > 0 && !WriteAll(stream, bytes, length)) failed = true;
  }
  void putU32(uint32_t value) {
    uint8_t bytes[4];
    PutU32(bytes, value);
    put(bytes, 4);
  }
  bool ok() const { return !failed; }

 private:
  PStream& stream;
  bool failed = false;
};

}  // namespace

bool WriteVoxelBlock(PStream& stream, VoxelRecord& record) {
  const uint32_t channelCount =
      record.channels != nullptr && record.channelCount > 0 ? static_cast<uint32_t>(record.channelCount) : 0;
  std::vector<PackedChannel> packed;
  packed.reserve(channelCount);
  for (uint32_t i = 0; i < channelCount; ++i) packed.push_back(PackChannel(record.channels[i]));

  BlockWriter out(stream);
  std::vector<uint8_t> headers(4 + channelCount * kChannelHeaderSize);
  uint8_t* at = PutU32(headers.data(), channelCount);
  for (uint32_t i = 0; i < channelCount; ++i) {
    const VoxelChannel& channel = packed[i].header;
    at = PutU32(at, channel.elementSize);
    at = PutU32(at, channel.elementCount);
    at = PutU16(at, channel.id);
    at = PutU16(at, channel.linkId);
    at = PutU32(at, channel.flags);
  }
  out.put(headers.data(), static_cast<uint32_t>(headers.size()));
  for (uint32_t i = 0; i < channelCount; ++i) {
    if (packed[i].header.flags & VUtils::kChannelPacked) out.putU32(static_cast<uint32_t>(packed[i].bytes.size()));
    out.put(packed[i].bytes.data(), static_cast<uint32_t>(packed[i].bytes.size()));
  }
  std::vector<uint8_t> checksums(4 * channelCount);
  for (uint32_t i = 0; i < channelCount; ++i) {
    PutU32(checksums.data() + 4 * i,
           ChannelChecksum(packed[i].header, static_cast<const uint8_t*>(record.channels[i].data), packed[i].size));
  }
  out.put(checksums.data(), static_cast<uint32_t>(checksums.size()));
  return out.ok();
}
