/*
 * Reads, checks and updates the text list of finished images. Read turns the file into a map by
 * relative path, and holds compares an entry with the file on disk. RecordInManifest gathers its
 * new entries first, then takes the lock, reads the current list, merges and writes it back.
 * Reading needs no lock because the file is replaced as a whole.
 */
#include "app/farm_manifest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "app/image_piece.h"
#include "app/text_file.h"

namespace fs = std::filesystem;

namespace {

// The leading # makes Read skip this line.
constexpr const char* kHeading = "# pelagon farm manifest: crc32, bytes, render key, path from this folder";

// An exclusive lock on a file beside the manifest, held for the object's life.
class ManifestLock {
 public:
  explicit ManifestLock(const std::string& manifestPath) {
    const std::string path = manifestPath + ".lock";
    // The lock sits on a separate file because the manifest itself is replaced at each update, and
    // a lock on the old file would not hold back a process that opens the new one.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw InputError{path + ": cannot be opened (" + std::strerror(errno) + ")"};
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Saved because close may change errno before the message is built.
        const int error = errno;
        ::close(fd_);
        throw InputError{path + ": cannot be locked (" + std::strerror(error) + ")"};
      }
    }
  }
  // Closing the descriptor releases the lock; the lock file stays for the next user.
  ~ManifestLock() { ::close(fd_); }
  ManifestLock(const ManifestLock&) = delete;
  ManifestLock& operator=(const ManifestLock&) = delete;

 private:
  int fd_ = -1;
};

void WriteManifest(const std::string& path, const FarmManifest& manifest) {
  std::string text = std::string(kHeading) + "\n";
  for (const auto& [name, e] : manifest.entries()) {
    text += e.crc + "\t" + std::to_string(e.bytes) + "\t" + e.render + "\t" + name + "\n";
  }
  WriteTextFile(path, text);
}

}  // namespace

FarmManifest FarmManifest::Read(const std::string& path) {
  FarmManifest manifest;
  std::ifstream in(path);
  if (!in) return manifest;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string crc, bytes, render, name;
    if (!std::getline(fields, crc, '\t') || !std::getline(fields, bytes, '\t') || !std::getline(fields, render, '\t') ||
        !std::getline(fields, name) || crc.size() != 8 || bytes.empty() ||
        bytes.find_first_not_of("0123456789") != std::string::npos || name.empty()) {
      throw InputError{path + ":" + std::to_string(number) +
                       ": is not a manifest line (crc32, bytes, render key, "
                       "path, separated by tabs)"};
    }
    // When a path occurs twice, the later line wins.
    manifest.entries_[name] = {crc, std::stoull(bytes), render};
  }
  return manifest;
}

const ManifestEntry* FarmManifest::find(const std::string& relativePath) const {
  auto it = entries_.find(relativePath);
  return it == entries_.end() ? nullptr : &it->second;
}

bool FarmManifest::holds(const std::string& folder, const std::string& relativePath, const std::string& render) const {
  const ManifestEntry* entry = find(relativePath);
  if (entry == nullptr || entry->render != render) return false;
  const std::string path = (fs::path(folder) / relativePath).string();
  std::error_code error;
  // The size is compared first because it is cheap and spares reading a file that is cut short. A
  // missing file sets error and gives false.
  if (fs::file_size(path, error) != entry->bytes || error) return false;
  const std::optional<std::string> bytes = ReadWholeFile(path);
  return bytes && Crc32Hex(*bytes) == entry->crc;
}

void RecordInManifest(const std::string& manifestPath, const std::vector<std::string>& files) {
  const fs::path folder = fs::absolute(manifestPath).parent_path();
  std::vector<std::pair<std::string, ManifestEntry>> added;
  for (const std::string& file : files) {
    // The render key comes from the image itself, not from the caller.
    const ImagePiece piece = ReadPieceImage(file).piece;
    const std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) throw InputError{file + ": cannot be read"};
    // With the manifest in /a, the file /a/tiles/x.png is entered as tiles/x.png, the form that
    // PlanFarm looks up.
    const std::string name = fs::absolute(file).lexically_relative(folder).lexically_normal().string();
    if (name.find_first_of("\t\n") != std::string::npos) {
      throw InputError{file + ": its path holds a tab or a line break, which the manifest's lines cannot hold"};
    }
    if (name.empty() || name.rfind("..", 0) == 0) {
      throw InputError{file + ": is not inside the manifest's folder " + folder.string()};
    }
    added.push_back({name, {Crc32Hex(*bytes), bytes->size(), piece.render}});
  }
  // Locked before the read: two tasks that read the same old list would otherwise each write back
  // only their own entry. The slow work on the images is already done, so the lock is held
  // briefly.
  ManifestLock lock(manifestPath);
  FarmManifest manifest = FarmManifest::Read(manifestPath);
  for (auto& [name, entry] : added) manifest.put(name, entry);
  WriteManifest(manifestPath, manifest);
}
