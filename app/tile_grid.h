// Tiles: an image cut into N pieces that farm tasks take one each. The grid has
// R rows and C = N / R columns, R the largest divisor of N not above its square
// root (4: 2 x 2, 6: 3 columns x 2 rows, 8: 4 x 2, a prime N: N columns), so the
// tiles are as near square as N allows. Tiles are numbered 1 to N row by row from
// the top left; column c of C spans x from c*W/C to (c+1)*W/C rounded down, rows
// alike, so the tiles cover every pixel once.
#pragma once

#include <string>

#include "renderer/vray_core.h"

struct TileGrid {
  int columns = 1, rows = 1;
};

struct TileChoice {
  int index = 1;  // 1 to count
  int count = 1;
};

TileGrid GridOf(int tileCount);

// The tile's pixels. Throws UsageError when the grid does not fit the image (a
// tile would have no pixels).
VUtils::RenderRegion TileRegion(const TileChoice& tile, int width, int height);

// "I/N" with 1 <= I <= N <= kMaxTiles; throws UsageError naming option otherwise.
TileChoice ParseTile(const std::string& text, const std::string& option);

inline constexpr int kMaxTiles = 4096;
