// Files that a scene names, checked before anything reads them: only regular files
// are read (a folder, a device or a pipe would read as empty, never end or block),
// within a size bound, and a path with a NUL character inside is refused rather than
// cut short where the system would stop reading it.
#pragma once

#include <cstdint>
#include <string>

// Bound of an OBJ file, read by a scene or by proxy convert. Generous: an OBJ of
// 1 GiB holds some 20 million triangles.
constexpr uintmax_t kMaxObjFileBytes = uintmax_t{1} << 30;

// Why `path` cannot be read as an input of at most maxBytes, or "" when it can. The
// reason is a short phrase for "<key>: <reason>: <path>"; opening never blocks.
std::string InputFileProblem(const std::string& path, uintmax_t maxBytes = UINTMAX_MAX);

// The same for a text file; a NUL byte near its start marks binary data (an image,
// a proxy file), which a text reader would read past as empty.
std::string TextFileProblem(const std::string& path, uintmax_t maxBytes);
