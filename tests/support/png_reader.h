// Reads a PNG file that the program wrote back into 8-bit RGB rows, for tests that
// check images, through the renderer's own reader.
#pragma once

#include <string>
#include <vector>

struct Png {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows from the top
};

[[nodiscard]] bool ReadPng(const std::string& path, Png& r_png);
