// The temporary's name is "<final name>.partial-<process>-<serial>", its leaf cut
// short where the folder's name limit or the caller's path limit asks for it.
#include "win/atomic_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// One entry of the table of pending temporaries. The state moves free -> filling
// (claimed by one thread) -> listed (the path is complete) -> free; a signal handler
// reads only listed entries.
struct ListedTemporary {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
enum : int { kFree = 0, kFilling = 1, kListed = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "the table is read from signal handlers");

// Zero before the program starts, so that no page of the table is touched until a
// temporary is listed in it.
constinit ListedTemporary listedTemporaries[kMaxListedTemporaries]{};

int List(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxListedTemporaries; ++i) {
    int expected = kFree;
    if (!listedTemporaries[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(listedTemporaries[i].path, path.c_str(), path.size() + 1);
    listedTemporaries[i].state.store(kListed, std::memory_order_release);
    return i;
  }
  return -1;
}

std::string TemporaryName(const std::string& finalPath, size_t maxPathLength) {
  static std::atomic<uint64_t> serial{0};
  const std::string suffix = ".partial-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  const size_t slash = finalPath.rfind('/');
  const size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t folderLength = leafStart;
  if (maxPathLength < folderLength || maxPathLength - folderLength < suffix.size() || NAME_MAX < suffix.size()) {
    return {};
  }
  const size_t leafRoom = std::min<size_t>(NAME_MAX, maxPathLength - folderLength) - suffix.size();
  return finalPath.substr(0, leafStart) + finalPath.substr(leafStart, leafRoom) + suffix;
}

}  // namespace

AtomicFile::AtomicFile(std::string finalPath, size_t maxPathLength)
    : final(std::move(finalPath)), temporary(TemporaryName(final, maxPathLength)), slot(List(temporary)) {}

AtomicFile::~AtomicFile() {
  if (!settled && !temporary.empty()) ::unlink(temporary.c_str());
  release();
}

bool AtomicFile::commit() {
  if (settled) return !failure;
  settled = true;
  if (temporary.empty()) {
    failure = std::make_error_code(std::errc::filename_too_long);
  } else if (std::rename(temporary.c_str(), final.c_str()) != 0) {
    failure = std::error_code(errno, std::generic_category());
    ::unlink(temporary.c_str());
  }
  release();
  return !failure;
}

void AtomicFile::release() {
  if (slot < 0) return;
  listedTemporaries[slot].state.store(kFree, std::memory_order_release);
  slot = -1;
}

std::error_code WriteFileAtomically(const std::string& path, const std::function<int(FILE*)>& write) {
  AtomicFile output(path);
  if (output.temporaryPath().empty()) return std::make_error_code(std::errc::filename_too_long);
  FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
  if (file == nullptr) return std::error_code(errno, std::generic_category());
  const int writeError = write(file);
  const int closeError = std::fclose(file) == 0 ? 0 : errno;
  if (writeError != 0 || closeError != 0) {
    return std::error_code(writeError != 0 ? writeError : closeError, std::generic_category());
  }
  if (!output.commit()) return output.error();
  return {};
}

void RemovePendingTemporaries() {
  for (ListedTemporary& entry : listedTemporaries) {
    if (entry.state.load(std::memory_order_acquire) == kListed) ::unlink(entry.path);
  }
}
