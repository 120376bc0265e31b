// The proxy file layout, shared by the reader and the writer. All integers are
// little-endian, floats IEEE-754 binary32, offsets unsigned 64-bit from the start
// of the file; nothing is padded or aligned. Voxel blocks and frame tables are
// reached only through offsets: the header names the tables, the table entries
// name the blocks, and entries of different frames may name the same block.
//
// Header, form A (the form written):
//   offset size  field
//   0      7     "vrmesh" and one zero byte
//   7      4     uint32 version, written 4096; 0..4096 are read
//   11     8     uint64 offset of the first frame table
// Header, form B (chosen when the first four bytes are exactly "vray"):
//   0      4     "vray"
//   4      8     uint64 offset of the first frame table
//
// Frame tables, one after the other from the table offset; table k is frame k:
//   0      4     uint32 voxel count N (0 ends the list; so does the end of the file)
//   4      36*N  entries: uint64 block offset, 3 x float32 box minimum,
//                3 x float32 box maximum, uint32 voxel flags
//
// Voxel block:
//   4            uint32 channel count M
//   16*M         channel headers: uint32 element size, uint32 element count,
//                uint16 id, uint16 link id, uint32 flags (0x10: packed)
//   ...          M data blocks in header order, S = element size * element count:
//                unpacked: S bytes; packed: uint32 length P, then P bytes of a
//                zlib stream (RFC 1950) that inflates to exactly S bytes
//   4*M          uint32 checksums in header order (written, never checked)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace proxy_format {

constexpr char kMagicA[7] = {'v', 'r', 'm', 'e', 's', 'h', '\0'};
constexpr char kMagicB[4] = {'v', 'r', 'a', 'y'};
constexpr uint32_t kVersion = 4096;
constexpr uint32_t kTableOffsetFieldA = 11;
constexpr uint32_t kTableOffsetFieldB = 4;
constexpr uint32_t kHeaderSizeA = 19;

constexpr uint32_t kEntrySize = 36;
constexpr uint32_t kChannelHeaderSize = 16;

// Counts and channel sizes are signed 32-bit quantities in the format.
constexpr uint64_t kMaxCount = 0x7FFFFFFF;
// Deflate cannot expand data by more than this factor, so a packed channel that
// claims more is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;

inline uint32_t ReadU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
inline uint16_t ReadU16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }
inline uint64_t ReadU64(const uint8_t* bytes) { return ReadU32(bytes) | uint64_t(ReadU32(bytes + 4)) << 32; }
inline float ReadF32(const uint8_t* bytes) {
  const uint32_t bits = ReadU32(bytes);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

inline uint8_t* PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
  return out + 4;
}
inline uint8_t* PutU16(uint8_t* out, uint16_t value) {
  out[0] = uint8_t(value);
  out[1] = uint8_t(value >> 8);
  return out + 2;
}
inline uint8_t* PutU64(uint8_t* out, uint64_t value) {
  PutU32(out, uint32_t(value));
  return PutU32(out + 4, uint32_t(value >> 32));
}
inline uint8_t* PutF32(uint8_t* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return PutU32(out, bits);
}

}  // namespace proxy_format

namespace proxy_format {

// The channel that our writers link map channel k's faces to: kMapFacesBase + k.
// Readers follow the link id and never assume this.
constexpr uint16_t kMapFacesBase = 2000;

}  // namespace proxy_format
