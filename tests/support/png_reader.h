// Reads a PNG file that the program wrote back into 8-bit RGB rows, for tests that
// check images, through the renderer's own reader; or into its filtered rows, for
// tests and benchmarks of the writer's filters and compression.
#pragma once

#include <string>
#include <vector>

struct Png {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows from the top
};

[[nodiscard]] bool ReadPng(const std::string& path, Png& r_png);

// The filtered rows of an 8-bit RGB PNG file: its IDAT chunks joined and inflated,
// each row's filter type, then its filtered bytes. Empty when the file holds no such
// stream of the size its header gives.
std::vector<unsigned char> FilteredPngRows(const std::string& path);
