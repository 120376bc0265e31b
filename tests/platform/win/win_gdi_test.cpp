// Device contexts painting into a window's image, painting order, and the bitmap font.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "win/bitmap_font.h"
#include "win/winuser.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// One counter serves all windows of the class, so a repaint of parent and child together adds two.
int paints = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++paints;
  // WM_PAINT is passed on as well, because the default handling clears the mark that asked for
  // painting.
  return DefWindowProc(window, message, wParam, lParam);
}

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEX wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "GdiTestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // Runs before each test without the class being unregistered in between, so registering the
    // same name again has to succeed.
    ASSERT_NE(RegisterClassEx(&wc), 0);
    top =
        CreateWindowEx(0, "GdiTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries its id, here 7.
    child = CreateWindowEx(0, "GdiTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 5, 20, 10, top,
                           reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_TRUE(top && child);
    // Paints what creation marked, so that tests start from a white image with nothing left to
    // repaint.
    UpdateWindow(top);
  }
  // Destroying the parent takes the child with it.
  void TearDown() override { DestroyWindow(top); }

  HWND top = nullptr, child = nullptr;
};

TEST_F(GdiTest, FillsAndLinesLeaveOutTheirFarEdgeAndStayInTheirWindow) {
  HDC dc = GetDC(child);
  HBRUSH red = CreateSolidBrush(kRed);
  // Covers columns 2 to 4 and rows 2 to 3 of the child, which are columns 12 to 14 and rows 7 to 8
  // of the captured image.
  const RECT r{2, 2, 5, 4};
  FillRect(dc, &r, red);
  // The stock pen takes its colour from the device context, so the colour set next is the one the
  // line is drawn in.
  SelectObject(dc, GetStockObject(DC_PEN));
  SetDCPenColor(dc, kBlue);
  MoveToEx(dc, 0, 9, nullptr);
  // Draws x from 0 to 3 in row 9, which is 10 to 13 in row 14 of the image.
  LineTo(dc, 4, 9);
  // The child is 20 wide, so x = 25 is outside it although the parent's image has a pixel there.
  EXPECT_EQ(GetPixel(dc, 25, 0), CLR_INVALID);
  ReleaseDC(child, dc);
  DeleteObject(red);

  const WindowImage image = CaptureWindow(top);
  ASSERT_EQ(image.width, 40);
  // Child pixel (x, y) is image pixel (x + 10, y + 5).
  EXPECT_EQ(image.at(12, 7), kRed);
  EXPECT_EQ(image.at(14, 8), kRed);
  EXPECT_EQ(image.at(15, 7), RGB(255, 255, 255));  // right edge left out
  EXPECT_EQ(image.at(12, 9), RGB(255, 255, 255));  // bottom edge left out
  EXPECT_EQ(image.at(10, 14), kBlue);
  EXPECT_EQ(image.at(13, 14), kBlue);
  EXPECT_EQ(image.at(14, 14), RGB(255, 255, 255));  // the line's last pixel left out
  const RECT huge{-100, -100, 100, 100};
  HDC topDc = GetDC(top);
  SetDCBrushColor(topDc, kBlue);
  FillRect(topDc, &huge, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  ReleaseDC(top, topDc);
  EXPECT_EQ(CaptureWindow(top).at(39, 29), kBlue);  // clipped to the image, not past it
}

TEST_F(GdiTest, InvalidatedWindowsRepaintWithTheirChildren) {
  paints = 0;
  UpdateWindow(top);
  EXPECT_EQ(paints, 0);  // nothing was marked
  InvalidateRect(child, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(paints, 1);
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(child);
  // One paint was counted before, and updating the child alone adds two.
  EXPECT_EQ(paints, 3);  // the parent, then the child it painted over
  ShowWindow(child, SW_HIDE);
  // Reset after hiding, so that just the update below is counted.
  paints = 0;
  UpdateWindow(top);
  EXPECT_EQ(paints, 1);  // a hidden child is not painted
}

TEST_F(GdiTest, TextUsesTheBitmapFont) {
  HDC dc = GetDC(top);
  SetTextColor(dc, kRed);
  // Without this the text would also fill the background behind the glyphs.
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 1, 0, "l|", 2);
  SIZE size;
  GetTextExtentPoint32(dc, "l|", 2, &size);
  EXPECT_EQ(size.cx, 3);  // two one-pixel glyphs and the space between
  EXPECT_EQ(size.cy, kFontLineHeight);
  RECT box{0, 0, 40, 30};
  // DT_CALCRECT measures and draws nothing, so the pixels checked below come from TextOut alone.
  EXPECT_EQ(DrawText(dc, "a b c", -1, &box, DT_CALCRECT), kFontLineHeight);
  EXPECT_EQ(box.right, FontTextWidth("a b c"));
  RECT narrow{0, 0, 12, 30};
  // At 12 pixels wide no two of the three words fit on one line, so each takes its own.
  EXPECT_EQ(DrawText(dc, "ab cd ef", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 3 * kFontLineHeight);
  ReleaseDC(top, dc);
  const WindowImage image = CaptureWindow(top);
  // 'l' is a column of 7 pixels from the glyph top; '|' reaches 2 rows lower.
  for (int row = 0; row < 7; ++row) EXPECT_EQ(image.at(1, kFontTopMargin + row), kRed) << row;
  EXPECT_EQ(image.at(1, kFontTopMargin + 7), RGB(255, 255, 255));
  EXPECT_EQ(image.at(3, kFontTopMargin + 8), kRed);
  EXPECT_EQ(image.at(2, kFontTopMargin), RGB(255, 255, 255));
}

TEST(BitmapFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  std::set<std::string> pictures;
  const FontGlyph& missing = GlyphOf('\x7f');
  // The space is left out because its glyph has no lit pixel, which the loop demands.
  for (char c = '!'; c <= '~'; ++c) {
    const FontGlyph& g = GlyphOf(c);
    ASSERT_GT(g.width, 0) << c;
    ASSERT_LE(g.width, 8) << c;
    // The width leads the picture, so two glyphs with equal rows but different widths count as
    // different.
    std::string picture(1, static_cast<char>(g.width));
    bool lit = false;
    for (int row = 0; row < kFontGlyphRows; ++row) {
      // Pixels sit in the low bits. At width 3 the shift drops bits 0 to 2, and whatever remains
      // lies outside the glyph.
      EXPECT_EQ(g.rows[row] >> g.width, 0) << c << " row " << row << " is wider than the glyph";
      picture += static_cast<char>(g.rows[row]);
      lit = lit || g.rows[row];
    }
    EXPECT_TRUE(lit) << c;
    // Comparing addresses tells whether the lookup fell back to the shared glyph for unknown
    // characters.
    EXPECT_NE(&g, &missing) << c;
    EXPECT_TRUE(pictures.insert(picture).second) << c << " looks like another character";
  }
  EXPECT_EQ(FontTextWidth(""), 0);
  // Two glyphs of one pixel and one gap: no gap follows the last glyph.
  EXPECT_EQ(FontTextWidth("ii"), 3);
}

}  // namespace
