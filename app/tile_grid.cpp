/*
 * Turns an "I/N" argument into a pixel rectangle: ParseTile enforces the ranges that TileRegion's
 * divisions rely on, and GridOf shapes the grid.
 */
#include "app/tile_grid.h"

#include <cstdio>

#include "app/commands.h"

TileGrid GridOf(int tileCount) {
  TileGrid grid;
  for (int rows = 1; rows * rows <= tileCount; ++rows) {
    // Later divisors overwrite earlier ones: 12 tries 1, 2, 3 and keeps 3 rows.
    if (tileCount % rows == 0) grid.rows = rows;
  }
  grid.columns = tileCount / grid.rows;
  return grid;
}

VUtils::RenderRegion TileRegion(const TileChoice& tile, int width, int height) {
  const TileGrid grid = GridOf(tile.count);
  if (grid.columns > width || grid.rows > height) {
    throw UsageError{std::to_string(tile.count) + " tiles are a grid of " + std::to_string(grid.columns) + "x" +
                     std::to_string(grid.rows) + ", more than the " + std::to_string(width) + "x" +
                     std::to_string(height) + " image has pixels"};
  }
  const int column = (tile.index - 1) % grid.columns, row = (tile.index - 1) / grid.columns;
  // Adjacent tiles compute their shared edge identically, so rounding leaves no gap: width 10 in 3
  // columns gives 0, 3, 6, 10.
  auto edge = [](int i, int parts, int size) { return static_cast<int>(int64_t(i) * size / parts); };
  return {edge(column, grid.columns, width), edge(row, grid.rows, height), edge(column + 1, grid.columns, width),
          edge(row + 1, grid.rows, height)};
}

TileChoice ParseTile(const std::string& text, const std::string& option) {
  TileChoice tile;
  int used = 0;
  // %n exposes trailing text; the character search rejects spaces and signs that %d accepts.
  if (std::sscanf(text.c_str(), "%d/%d%n", &tile.index, &tile.count, &used) != 2 || size_t(used) != text.size() ||
      text.find_first_of(" +-") != std::string::npos) {
    throw UsageError{option + ": \"" + text + "\" is not of the form I/N (tile I of N)"};
  }
  if (tile.count < 1 || tile.count > kMaxTiles || tile.index < 1 || tile.index > tile.count) {
    throw UsageError{option + ": " + text + " must have 1 <= I <= N <= " + std::to_string(kMaxTiles)};
  }
  return tile;
}
