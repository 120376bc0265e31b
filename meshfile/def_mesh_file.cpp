// DefMeshFile: opening, frame selection, queries and reference-counted voxel loading.
#include "meshfile/def_mesh_file.h"

#include <cmath>
#include <new>

#include "meshfile/proxy_format.h"
#include "meshfile/voxel_codec.h"

namespace {

constexpr DWORD kLockSpinCount = 2000;
constexpr int kSpinAttempts = 1500;
constexpr int kYieldAttempts = 1500;
// Below this fraction a frame counts as whole and positions stay as stored.
constexpr float kMinFraction = 1e-6f;
constexpr size_t kMaxKeptScratchBytes = size_t(8) << 20;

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
void DefMeshFile::enterLock() {
  for (int i = 0; i < kSpinAttempts; ++i) {
    if (TryEnterCriticalSection(&lock)) return;
  }
  for (int i = 0; i < kYieldAttempts; ++i) {
    if (TryEnterCriticalSection(&lock)) return;
    Sleep(0);
  }
  EnterCriticalSection(&lock);
}

int DefMeshFile::openFile(const char* name) {
  try {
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
      frames.push_back(std::move(table));
    }
  } catch (...) {
    return 0;  // a file we cannot hold is a file we refuse
  }
}

int DefMeshFile::closeFile() {
  for (auto& table : frames) {
    if (loadedVoxels == 0) break;
    for (VoxelEntry& entry : table->entries) {
      if (entry.users == 0) continue;
      FreeVoxelData(entry.record);
      entry.users = 0;
      --loadedVoxels;
    }
  }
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
  if (velocities->elementCount < count || positions->byteSize() < 12 * count ||
      velocities->byteSize() < 12 * count) {
    return;
  }
  auto* p = static_cast<float*>(positions->data);
  const auto* v = static_cast<const float*>(velocities->data);
  for (uint64_t i = 0; i < 3 * count; ++i) p[i] += v[i] * fraction;
}

void DefMeshFile::loadVoxel(VoxelEntry& entry) {
  try {
    ReadVoxelBlock(stream, fileBytes, entry.offset, entry.record, packedScratch);
    applyVelocities(entry.record);
  } catch (const std::bad_alloc&) {
    FreeVoxelData(entry.record);  // a voxel we cannot hold is handed out without channels
  }
  // The packed bytes of one huge channel are not kept beside the voxels, which
  // the renderer's byte counts would not see.
  if (packedScratch.capacity() > kMaxKeptScratchBytes) std::vector<uint8_t>().swap(packedScratch);
}

VUtils::VoxelRecord* DefMeshFile::acquireVoxel(int index, uint64_t* bytesAdded) {
  if (bytesAdded) *bytesAdded = 0;
  FrameTable* table = currentTable();
  if (!table || index < 0 || static_cast<size_t>(index) >= table->entries.size()) return nullptr;
  VoxelEntry& entry = table->entries[index];
  enterLock();
  if (entry.users != 0) {
    ++entry.users;
    LeaveCriticalSection(&lock);
    return &entry.record;
  }
  loadVoxel(entry);
  const uint64_t bytes = RecordByteSize(entry.record);
  entry.users = 1;
  ++loadedVoxels;
  LeaveCriticalSection(&lock);
  if (bytesAdded) *bytesAdded = bytes;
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
  enterLock();
  if (entry.users <= 0) {
    LeaveCriticalSection(&lock);
    return;
  }
  if (--entry.users > 0) {
    LeaveCriticalSection(&lock);
    return;
  }
  const uint64_t bytes = RecordByteSize(entry.record);
  FreeVoxelData(entry.record);
  --loadedVoxels;
  LeaveCriticalSection(&lock);
  if (bytesFreed) *bytesFreed = bytes;
}
