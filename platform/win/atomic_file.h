// AtomicFile: a file written under a temporary name beside its final name and
// renamed into place, so the final name shows the old file or the whole new one and
// never a part. The temporary name is unique per process and per object and lies in
// the final file's own folder (the rename never crosses file systems). Whatever
// goes wrong, the temporary does not outlive the object: commit moves it into
// place or removes it, and an object destroyed without commit removes it.
//
//   AtomicFile output(path);
//   FILE* f = std::fopen(output.temporaryPath().c_str(), "wb");   // write, then close
//   ...
//   if (!written || !closed || !output.commit()) return false;   // nothing left behind
//
// Every temporary name in use is listed in a fixed process-wide table, so that
// RemovePendingTemporaries can clear them from a signal handler.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

class AtomicFile {
 public:
  // maxPathLength bounds the temporary path for writers that keep only so many
  // characters of a name; the name is shortened to fit, never moved to another
  // folder. When nothing fits, temporaryPath() is empty and no file can be written.
  explicit AtomicFile(std::string finalPath, size_t maxPathLength = kNoPathLimit);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& temporaryPath() const { return temporary; }
  const std::string& finalPath() const { return final; }

  // Renames the temporary (closed by its writer) over the final name. True when the
  // file stands in place; otherwise the temporary is removed, the final name keeps
  // what it held and error() says why.
  [[nodiscard]] bool commit();
  const std::error_code& error() const { return failure; }

  static constexpr size_t kNoPathLimit = static_cast<size_t>(-1);

 private:
  void release();

  std::string final;
  std::string temporary;
  int slot = -1;  // in the table of pending temporaries, or -1 when not listed
  bool settled = false;
  std::error_code failure;
};

// A whole file written through an AtomicFile: write gets the temporary, open for
// binary writing, and answers 0 or the errno of its first failure; the file is closed
// and renamed into place only when everything went well. The system's error, or none.
[[nodiscard]] std::error_code WriteFileAtomically(const std::string& path, const std::function<int(FILE*)>& write);

// Removes the files of every temporary name still in use. It takes no lock and
// allocates nothing, so a signal handler may call it; at most
// kMaxListedTemporaries names are listed at once (a temporary beyond them is still
// removed by its object, only not here).
void RemovePendingTemporaries();
constexpr int kMaxListedTemporaries = 64;
