// FrameTable: one frame's index into a proxy file. Maps each voxel to its byte
// offset, box and flags, so one voxel can be read without touching the others.
// Filled once when the file opens; read without a lock by render threads.
// ProxyHeader and FrameTableWalker read the header and walk the tables, for the
// reader's opening and for the writer's appending alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "renderer/mesh_interface.h"

class PStream;

struct VoxelEntry {
  uint64_t offset = 0;
  VUtils::Box box;  // the empty box until the table entry is read
  uint32_t flags = 0;
  int32_t users = 0;  // 0: unused (kept loaded when charge is not 0)
  VUtils::VoxelRecord record;
  // Entries of one table that name the same block share the first such entry's
  // record: holder is that entry's index (its own for the first). Only a holder's
  // users, record and the fields below are used. Set by LinkSharedBlocks.
  int32_t holder = 0;
  // Loaded voxels only, all guarded by the reader's lock. charge is what the voxel
  // holds of its reader's budget, 0 when its record holds nothing of its own.
  uint64_t charge = 0;
  float loadedFraction = 0.f;         // the frame fraction its positions were loaded at
  VoxelEntry* olderUnused = nullptr;  // the reader's unused loaded voxels, oldest first
  VoxelEntry* newerUnused = nullptr;
};

struct FrameTable {
  std::vector<VoxelEntry> entries;  // sized once; records are handed out by address
};

// Points every entry at the first entry of the table with its block's offset.
void LinkSharedBlocks(FrameTable& table);

// One table entry as stored.
struct TableEntry {
  uint64_t offset = 0;
  VUtils::Box box;
  uint32_t flags = 0;
};

struct ProxyHeader {
  bool formB = false;
  std::optional<uint32_t> version;  // form A only
  uint64_t tableOffset = 0;
  uint32_t tableOffsetField = 0;  // where the table offset is stored
};

// Reads the header from the start of the stream and seeks to the table offset;
// nothing when the magic, the version (above 4096) or the offset is unusable.
[[nodiscard]] std::optional<ProxyHeader> ReadProxyHeader(PStream& stream);

// One stored 36-byte table entry.
TableEntry DecodeEntry(const uint8_t* bytes);

// Walks the frame tables from the stream's position. Each table costs one read:
// its entries and the next table's count come in together.
class FrameTableWalker {
 public:
  enum class Step {
    kTable,       // a table was read into the entries
    kTerminator,  // a count of 0
    kEnd,         // the next count could not be read: the list ends
    kCutShort,    // a table's entries could not be read completely
  };

  FrameTableWalker(PStream& stream, int64_t fileSize) : stream(stream), fileSize(fileSize) {}
  // After kTable, entryCount() entries of 36 bytes each lie at entryBytes(),
  // valid until the next call; DecodeEntry reads one.
  Step next();
  Step next(std::vector<TableEntry>& r_entries);
  uint32_t entryCount() const { return tableCount; }
  const uint8_t* entryBytes() const { return bytes.data(); }

 private:
  bool readCount();

  PStream& stream;
  int64_t fileSize;
  bool started = false;
  bool countRead = false;
  uint32_t count = 0;       // the count read ahead
  uint32_t tableCount = 0;  // the entries of the table last read
  std::vector<uint8_t> bytes;
};
