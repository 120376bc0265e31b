// FarmManifest: the list, beside a farm's outputs, of the files that exist and are
// whole, so that a re-submission renders only what is missing. Each task adds its
// piece once the piece is in place; the join adds the frames. A file counts as
// there while its size and CRC-32 still match its entry. The file is text, one
// entry a line, fields separated by tabs:
//
//   # pelagon farm manifest: crc32, bytes, render key, path from this folder
//   1c291ca3	48213	9f3a01c2	tiles/shot.0001.tile1of4.png
//
// Updates take an exclusive lock on "<manifest>.lock" and replace the file
// atomically, so tasks that finish together never lose each other's entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ManifestEntry {
  std::string crc;  // 8 lower-case hex digits
  uint64_t bytes = 0;
  std::string render;  // the render key of the piece (app/image_piece.h)
};

class FarmManifest {
 public:
  // The manifest at path; empty when there is none yet. Throws InputError for a
  // file that is not a manifest.
  static FarmManifest Read(const std::string& path);

  // The entry of a path relative to the manifest's folder, or null.
  const ManifestEntry* find(const std::string& relativePath) const;
  // True when the file exists with the entry's size and checksum and the render key.
  bool holds(const std::string& folder, const std::string& relativePath, const std::string& render) const;
  const std::map<std::string, ManifestEntry>& entries() const { return entries_; }
  void put(const std::string& relativePath, const ManifestEntry& entry) { entries_[relativePath] = entry; }

 private:
  std::map<std::string, ManifestEntry> entries_;  // by relative path
};

// Checks that each file is an image piece, then enters it with its size, checksum
// and render key, under the manifest's lock. Throws InputError naming what failed.
void RecordInManifest(const std::string& manifestPath, const std::vector<std::string>& files);
