// Reading the header and the frame tables of a proxy file.
#include "meshfile/frame_table.h"

#include <algorithm>
#include <cstring>

#include "meshfile/p_stream.h"
#include "meshfile/proxy_format.h"
#include "meshfile/stream_io.h"

using namespace proxy_format;

namespace {

// Reads up to length bytes, in pieces when the length exceeds one read; returns
// the bytes read before the end of the file or an error.
uint64_t ReadUpTo(PStream& stream, uint8_t* buffer, uint64_t length) {
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  uint64_t total = 0;
  while (total < length) {
    const uint32_t want = static_cast<uint32_t>(std::min(kPiece, length - total));
    uint32_t count = 0;
    const int error = stream.read(buffer + total, want, &count);
    total += count;
    if (error != 0 || count < want) break;
  }
  return total;
}

}  // namespace

void LinkSharedBlocks(FrameTable& table) {
  std::vector<VoxelEntry>& entries = table.entries;
  const int32_t count = static_cast<int32_t>(entries.size());
  // The writer stores blocks in table order, so a table without a shared block is
  // told by one pass; only other tables pay for sorting.
  bool ascending = true;
  for (int32_t i = 0; i < count; ++i) {
    entries[i].holder = i;
    if (i > 0 && entries[i].offset <= entries[i - 1].offset) ascending = false;
  }
  if (ascending) return;
  std::vector<int32_t> byOffset(count);
  for (int32_t i = 0; i < count; ++i) byOffset[i] = i;
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [&](int32_t a, int32_t b) { return entries[a].offset < entries[b].offset; });
  for (int32_t k = 1; k < count; ++k) {
    const VoxelEntry& previous = entries[byOffset[k - 1]];
    if (entries[byOffset[k]].offset == previous.offset) entries[byOffset[k]].holder = previous.holder;
  }
}

// Both forms in one read of the longer one's size: a shorter file simply leaves
// fewer bytes to decide by.
std::optional<ProxyHeader> ReadProxyHeader(PStream& stream) {
  ProxyHeader header;
  uint8_t bytes[kHeaderSizeA] = {};
  uint32_t got = 0;
  if (stream.read(bytes, kHeaderSizeA, &got) != 0 || got < 4) return std::nullopt;
  if (std::memcmp(bytes, kMagicB, 4) == 0) {
    header.formB = true;
    header.tableOffsetField = kTableOffsetFieldB;
  } else {
    if (got < 11 || std::memcmp(bytes, kMagicA, 7) != 0) return std::nullopt;
    header.version = ReadU32(bytes + 7);
    if (*header.version > kVersion) return std::nullopt;
    header.tableOffsetField = kTableOffsetFieldA;
  }
  if (got < header.tableOffsetField + 8) return std::nullopt;
  header.tableOffset = ReadU64(bytes + header.tableOffsetField);
  // Seeks take signed distances: an offset from 2^63 up cannot be reached.
  if (header.tableOffset > uint64_t(INT64_MAX)) return std::nullopt;
  if (stream.seekFromStart(static_cast<int64_t>(header.tableOffset)) != 0) return std::nullopt;
  return header;
}

bool FrameTableWalker::readCount() {
  uint8_t countBytes[4];
  countRead = ReadExactly(stream, countBytes, 4);
  count = countRead ? ReadU32(countBytes) : 0;
  return countRead;
}

TableEntry DecodeEntry(const uint8_t* in) {
  TableEntry entry;
  entry.offset = ReadU64(in);
  entry.box.pmin = {ReadF32(in + 8), ReadF32(in + 12), ReadF32(in + 16)};
  entry.box.pmax = {ReadF32(in + 20), ReadF32(in + 24), ReadF32(in + 28)};
  entry.flags = ReadU32(in + 32);
  return entry;
}

FrameTableWalker::Step FrameTableWalker::next(std::vector<TableEntry>& r_entries) {
  const Step step = next();
  r_entries.clear();
  if (step != Step::kTable) return step;
  r_entries.resize(tableCount);
  for (uint32_t i = 0; i < tableCount; ++i) r_entries[i] = DecodeEntry(bytes.data() + uint64_t(i) * kEntrySize);
  return step;
}

FrameTableWalker::Step FrameTableWalker::next() {
  tableCount = 0;
  if (!started) {
    started = true;
    readCount();
  }
  if (!countRead) return Step::kEnd;
  if (count == 0) return Step::kTerminator;

  // Entries that cannot all lie in the file are cut short: refuse them before
  // allocating anything for them.
  const int64_t position = stream.tell();
  const uint64_t entryBytes = uint64_t(count) * kEntrySize;
  if (count > kMaxCount || position < 0 || fileSize < position || entryBytes > uint64_t(fileSize - position)) {
    return Step::kCutShort;
  }
  // The entries and the next count in one read; a missing next count ends the list.
  bytes.resize(entryBytes + 4);
  const uint64_t got = ReadUpTo(stream, bytes.data(), bytes.size());
  if (got < entryBytes) return Step::kCutShort;
  tableCount = count;
  countRead = got == bytes.size();
  count = countRead ? ReadU32(bytes.data() + entryBytes) : 0;
  return Step::kTable;
}
