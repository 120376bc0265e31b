// DefMeshFile: opening, frame selection, queries and reference-counted voxel loading
// within a memory budget.
#include "meshfile/def_mesh_file.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "meshfile/proxy_format.h"
#include "meshfile/voxel_codec.h"
#include "resources/entry_guard.h"

namespace {

constexpr DWORD kLockSpinCount = 2000;
constexpr int kSpinAttempts = 1500;
constexpr int kYieldAttempts = 1500;
// Below this fraction a frame counts as whole and positions stay as stored.
constexpr float kMinFraction = 1e-6f;
constexpr size_t kMaxKeptScratchBytes = size_t(8) << 20;

// Room for the tree that a renderer builds over a voxel: the renderer's trees copy
// the positions and the faces and report those bytes as their size. Counted from
// the headers' claims before a load, from the data read after it.
uint64_t TreeRoom(const VUtils::VoxelRecord& record, bool claimed) {
  uint64_t bytes = 0;
  for (uint16_t id : {VUtils::kChannelPositions, VUtils::kChannelFaces}) {
    const VUtils::VoxelChannel* channel = record.getChannel(id);
    if (channel == nullptr) continue;
    const uint64_t size = channel->byteSize();
    if (claimed ? size <= proxy_format::kMaxCount : channel->data != nullptr) bytes += size;
  }
  return bytes;
}

}  // namespace

DefMeshFile::DefMeshFile() { InitializeCriticalSectionAndSpinCount(&lock, kLockSpinCount); }

DefMeshFile::~DefMeshFile() {
  closeFile();
  DeleteCriticalSection(&lock);
}

FrameTable* DefMeshFile::currentTable() {
  return current >= 0 && current < static_cast<int32_t>(frames.size()) ? frames[current].get() : nullptr;
}

// Voxel loads are short next to the cost of a sleep: spin first, then yield, and
// block only when the holder takes longer than that.
CriticalSectionLock DefMeshFile::enterLock() {
  for (int i = 0; i < kSpinAttempts; ++i) {
    if (TryEnterCriticalSection(&lock)) return CriticalSectionLock(lock, std::adopt_lock);
  }
  for (int i = 0; i < kYieldAttempts; ++i) {
    if (TryEnterCriticalSection(&lock)) return CriticalSectionLock(lock, std::adopt_lock);
    Sleep(0);
  }
  return CriticalSectionLock(lock);
}

// A file we cannot hold is a file we refuse.
int DefMeshFile::openFile(const char* name) {
  return Guarded(0, [&] { return readHeaderAndTables(name); });
}

int DefMeshFile::readHeaderAndTables(const char* name) {
  if (stream.openCount() > 0 || !frames.empty()) closeFile();
  if (stream.openWith(name, GENERIC_READ, FILE_SHARE_READ, 0) != 0) return 0;
  fileBytes = stream.size();
  if (fileBytes < 0 || !ReadProxyHeader(stream)) return 0;
  FrameTableWalker walker(stream, fileBytes);
  current = 0;
  fraction = 0.f;
  for (;;) {
    switch (walker.next()) {
      case FrameTableWalker::Step::kEnd: return frames.empty() ? 0 : 1;
      case FrameTableWalker::Step::kTerminator: return 1;
      case FrameTableWalker::Step::kCutShort: return 0;
      case FrameTableWalker::Step::kTable: break;
    }
    auto table = std::make_unique<FrameTable>();
    table->entries.reserve(walker.entryCount());
    for (uint32_t i = 0; i < walker.entryCount(); ++i) {
      const TableEntry stored = DecodeEntry(walker.entryBytes() + uint64_t(i) * proxy_format::kEntrySize);
      VUtils::VoxelRecord record;
      record.index = static_cast<int32_t>(i);
      table->entries.push_back({stored.offset, stored.box, stored.flags, 0, record});
    }
    LinkSharedBlocks(*table);
    frames.push_back(std::move(table));
  }
}

int DefMeshFile::closeFile() {
  for (auto& table : frames) {
    if (loadedVoxels == 0) break;
    for (VoxelEntry& entry : table->entries) {
      if (entry.users == 0 && entry.charge == 0) continue;
      entry.olderUnused = entry.newerUnused = nullptr;
      freeVoxel(entry);
      entry.users = 0;
    }
  }
  oldestUnused = newestUnused = nullptr;
  loadedVoxels = 0;
  frames.clear();
  fileBytes = 0;
  return stream.close();
}

int DefMeshFile::frameCount() { return static_cast<int>(frames.size()); }

int DefMeshFile::selectFrame(float time) {
  const int n = frameCount();
  if (n == 0) {
    current = 0;
    fraction = 0.f;
    return 0;
  }
  float t = std::isfinite(time) ? std::fmod(time, static_cast<float>(n)) : 0.f;
  // Times before the start fold back into the animation rather than naming frame -1.
  if (t < 0.f) t += static_cast<float>(n);
  if (!(t < static_cast<float>(n))) t = 0.f;
  int i = static_cast<int>(t);
  if (t < static_cast<float>(i)) i -= 1;
  current = i;
  fraction = t - static_cast<float>(i);
  return n;
}

int DefMeshFile::currentFrame() const { return current; }
float DefMeshFile::frameFraction() const { return fraction; }

int DefMeshFile::voxelCount() {
  const FrameTable* table = currentTable();
  return table ? static_cast<int>(table->entries.size()) : 0;
}

VUtils::Box DefMeshFile::voxelBox(int index) {
  const FrameTable* table = currentTable();
  if (!table || index < 0 || static_cast<size_t>(index) >= table->entries.size()) return {};
  return table->entries[index].box;
}

uint32_t DefMeshFile::voxelFlags(int index) {
  const FrameTable* table = currentTable();
  if (!table || index < 0 || static_cast<size_t>(index) >= table->entries.size()) return 0;
  return table->entries[index].flags;
}

VUtils::Box DefMeshFile::meshBox() {
  VUtils::Box box;
  const FrameTable* table = currentTable();
  if (!table) return box;
  for (size_t i = table->entries.size(); i-- > 0;) box += table->entries[i].box;
  return box;
}

void DefMeshFile::applyVelocities(VUtils::VoxelRecord& record) const {
  if (!(std::fabs(fraction) > kMinFraction)) return;
  const VUtils::VoxelChannel* positions = record.getChannel(VUtils::kChannelPositions);
  const VUtils::VoxelChannel* velocities = record.getChannel(VUtils::kChannelVelocities);
  if (!positions || !velocities || !positions->data || !velocities->data) return;
  // Both are three floats per vertex; fewer velocities than positions, or data
  // too short for its count, leave the positions as stored.
  const uint64_t count = positions->elementCount;
  if (velocities->elementCount < count || positions->byteSize() < 12 * count || velocities->byteSize() < 12 * count) {
    return;
  }
  auto* p = static_cast<float*>(positions->data);
  const auto* v = static_cast<const float*>(velocities->data);
  for (uint64_t i = 0; i < 3 * count; ++i) p[i] += v[i] * fraction;
}

void DefMeshFile::loadVoxel(VoxelEntry& entry) {
  uint64_t reserved = 0;
  try {
    ReadVoxelBlock(stream, fileBytes, entry.offset, entry.record, packedScratch,
                   [&](const VUtils::VoxelRecord& headers) { return admit(headers, reserved); });
    applyVelocities(entry.record);
  } catch (const std::bad_alloc&) {
    FreeVoxelData(entry.record);  // a voxel we cannot hold is handed out without channels
  }
  // The packed bytes of one huge channel are not kept beside the voxels, which
  // the renderer's byte counts would not see.
  if (packedScratch.capacity() > kMaxKeptScratchBytes) std::vector<uint8_t>().swap(packedScratch);
  entry.loadedFraction = fraction;
  // Channels whose data could not be read hold less than their headers claimed.
  entry.charge = entry.record.channels != nullptr ? RecordByteSize(entry.record) + TreeRoom(entry.record, false) : 0;
  budget->giveBack(reserved - entry.charge);
}

// Makes room for a block from its headers, freeing this reader's unused voxels
// oldest first; a voxel that can never fit frees none.
bool DefMeshFile::admit(const VUtils::VoxelRecord& headers, uint64_t& r_reserved) {
  const uint64_t bytes = ClaimedByteSize(headers) + TreeRoom(headers, true);
  if (bytes <= budget->limit()) {
    do {
      if (budget->reserve(bytes)) {
        r_reserved = bytes;
        return true;
      }
    } while (releaseOldestUnused());
  }
  budget->countNotLoaded();
  return false;
}

void DefMeshFile::freeVoxel(VoxelEntry& entry) {
  FreeVoxelData(entry.record);
  budget->giveBack(entry.charge);
  entry.charge = 0;
  --loadedVoxels;
}

void DefMeshFile::keepUnused(VoxelEntry& entry) {
  entry.olderUnused = newestUnused;
  entry.newerUnused = nullptr;
  (newestUnused ? newestUnused->newerUnused : oldestUnused) = &entry;
  newestUnused = &entry;
}

void DefMeshFile::forgetUnused(VoxelEntry& entry) {
  (entry.olderUnused ? entry.olderUnused->newerUnused : oldestUnused) = entry.newerUnused;
  (entry.newerUnused ? entry.newerUnused->olderUnused : newestUnused) = entry.olderUnused;
  entry.olderUnused = entry.newerUnused = nullptr;
}

bool DefMeshFile::releaseOldestUnused() {
  if (oldestUnused == nullptr) return false;
  VoxelEntry& entry = *oldestUnused;
  forgetUnused(entry);
  freeVoxel(entry);
  budget->countReleased();
  return true;
}

void DefMeshFile::releaseUnusedVoxels() {
  const CriticalSectionLock held = enterLock();
  while (VoxelEntry* entry = oldestUnused) {
    forgetUnused(*entry);
    freeVoxel(*entry);
  }
}

void DefMeshFile::shareBudget(VUtils::VoxelMemoryBudget& shared) {
  uint64_t held = 0;
  for (auto& table : frames) {
    for (const VoxelEntry& entry : table->entries) held += entry.charge;
  }
  budget->giveBack(held);
  shared.charge(held);
  budget = &shared;
}

VUtils::VoxelRecord* DefMeshFile::acquireVoxel(int index, uint64_t* bytesAdded) {
  if (bytesAdded) *bytesAdded = 0;
  FrameTable* table = currentTable();
  if (!table || index < 0 || static_cast<size_t>(index) >= table->entries.size()) return nullptr;
  VoxelEntry& entry = table->entries[table->entries[index].holder];
  const CriticalSectionLock held = enterLock();
  if (entry.users != 0) {
    ++entry.users;
    return &entry.record;
  }
  if (entry.charge != 0) {
    forgetUnused(entry);
    // Positions that velocities moved for another fraction are read again.
    if (entry.loadedFraction != fraction) freeVoxel(entry);
  }
  if (entry.charge == 0) {
    loadVoxel(entry);
    ++loadedVoxels;
  }
  entry.users = 1;
  if (bytesAdded) *bytesAdded = RecordByteSize(entry.record);
  return &entry.record;
}

void DefMeshFile::relinquishVoxel(VUtils::VoxelRecord* record, uint64_t* bytesFreed) {
  if (bytesFreed) *bytesFreed = 0;
  FrameTable* table = currentTable();
  if (!record || !table || record->index < 0 || static_cast<size_t>(record->index) >= table->entries.size()) {
    return;
  }
  VoxelEntry& entry = table->entries[record->index];
  // A record of another frame, or one given back more often than taken, is left alone.
  if (&entry.record != record) return;
  const CriticalSectionLock held = enterLock();
  if (entry.users <= 0 || --entry.users > 0) return;
  const uint64_t bytes = RecordByteSize(entry.record);
  if (entry.charge == 0) {
    freeVoxel(entry);  // nothing was loaded: the next user tries again
  } else {
    // A tree larger than the room kept for it counts too, and may take the room
    // of voxels that are not in use.
    if (bytes > entry.charge) {
      budget->charge(bytes - entry.charge);
      entry.charge = bytes;
    }
    keepUnused(entry);
    while (budget->held() > budget->limit() && releaseOldestUnused()) {
    }
  }
  if (bytesFreed) *bytesFreed = bytes;
}
