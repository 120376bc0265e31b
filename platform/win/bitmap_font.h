// The system's one font: a proportional bitmap font whose glyphs are written in
// bitmap_font.cpp, one line of rows per character. A glyph is up to 7 rows above
// the baseline and 2 below it, inside a line 13 pixels high; characters advance by
// their width and one pixel. Characters outside printable ASCII draw as a box.
#pragma once

#include <string_view>

// Line height, and the empty rows above a glyph's top row.
constexpr int kFontLineHeight = 13;
constexpr int kFontTopMargin = 3;
constexpr int kFontGlyphRows = 9;
// The font's dialog base units (average character width and height), which turn
// dialog units into pixels: x pixels = units * 6 / 4, y pixels = units * 13 / 8.
constexpr int kFontBaseUnitX = 6;
constexpr int kFontBaseUnitY = 13;

struct FontGlyph {
  int width = 0;                            // pixels; the advance is width + 1
  unsigned char rows[kFontGlyphRows] = {};  // bit (width - 1 - x) is column x
  bool lit(int x, int row) const { return (rows[row] >> (width - 1 - x)) & 1; }
};

const FontGlyph& GlyphOf(char c);
// The width of a run of text: the sum of the advances less the last spacing pixel.
int FontTextWidth(std::string_view text);

// Calls plot(x, y) for every lit pixel of the text with its line's top left at (x, y).
template <class Plot>
void ForEachTextPixel(std::string_view text, int x, int y, Plot plot) {
  for (const char c : text) {
    const FontGlyph& g = GlyphOf(c);
    for (int row = 0; row < kFontGlyphRows; ++row) {
      for (int col = 0; col < g.width; ++col) {
        if (g.lit(col, row)) plot(x + col, y + kFontTopMargin + row);
      }
    }
    x += g.width + 1;
  }
}
