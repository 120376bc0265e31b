// Device contexts that paint into a top-level window's image: solid brushes and
// pens, lines, filled rectangles, rectangles, pixels and text in the system's one
// bitmap font (bitmap_font.h), whatever face a font names. Coordinates are the
// client pixels of the context's window; nothing is drawn outside its clip.
// Colours are COLORREF, red in the low byte.
#pragma once

#include "win/windows.h"

struct RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
  LONG x = 0, y = 0;
};
struct SIZE {
  LONG cx = 0, cy = 0;
};

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct HDC__;
using HDC = HDC__*;
// Brushes, pens and fonts are one kind of object here, told apart by what made them.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;

// Stock objects; DC_BRUSH and DC_PEN take the context's own colours (SetDCBrushColor,
// SetDCPenColor). Stock objects are never deleted.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;
HGDIOBJ GetStockObject(int which);

HBRUSH CreateSolidBrush(COLORREF color);
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF color);
// A font of a face and a height in pixels (negative: the character height). Every
// font draws with the bitmap font; the face is kept for what asks.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
#define CreateFont CreateFontA
BOOL DeleteObject(HGDIOBJ object);
// Selects a brush, pen or font; returns the one it replaces.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);

// Fills left <= x < right, top <= y < bottom.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The outline in the selected pen and the inside in the selected brush; the right
// and bottom edges are left out, as on Windows.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* r_previous);
// A line from the current position to (x, y) in the selected pen, without its last
// pixel; (x, y) becomes the current position.
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// The pixel's colour, or CLR_INVALID outside the clip.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
COLORREF GetPixel(HDC dc, int x, int y);

// Text with its cell's top left at (x, y), in the text colour, on the background
// colour when the mode is OPAQUE.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
#define TextOut TextOutA
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* r_size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
// Text in a rectangle: lines broken at '\n' (and between words with DT_WORDBREAK),
// aligned by the flags, clipped to the rectangle unless DT_NOCLIP. Returns the height
// of the text; DT_CALCRECT only measures, setting the rectangle's right and bottom.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
#define DrawText DrawTextA

// System colours of the user interface.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
