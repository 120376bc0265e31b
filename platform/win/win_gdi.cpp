// Device contexts over a top-level window's image, and the drawing operations.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/bitmap_font.h"
#include "window_internal.h"

// Draws straight into the pixel image of a top-level window. BeginPaint and GetDC make a context
// that holds the window's origin and clip in that image along with the selected objects, and
// EndPaint or ReleaseDC frees it. Drawing calls check the context, turn the brush or pen into a
// plain colour and pass through Pixel, the one place where clip and image bounds are applied. The
// sets of live contexts and live objects decide what may be used or freed; they have no lock of
// their own, so calls must not overlap between threads.
struct GdiObject {
  enum Kind { kBrush, kPen, kFont } kind = kBrush;
  COLORREF color = 0;
  bool null = false;      // NULL_BRUSH, NULL_PEN: draws nothing
  bool dcColour = false;  // DC_BRUSH, DC_PEN: the context's own colour
  bool stock = false;
  int width = 1;     // pens
  std::string face;  // fonts
  int height = 0;
};

// Origin and clip are taken when the context is made and do not follow a window that moves later.
// The current position is in client coordinates, unlike the clip.
struct HDC__ {
  HWND window = nullptr;
  POINT origin;  // the window's client (0, 0) in the image
  RECT clip;     // in image coordinates
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  COLORREF dcBrushColor = RGB(255, 255, 255);
  COLORREF dcPenColor = RGB(0, 0, 0);
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  POINT position;
};

namespace {

std::set<HDC>& LiveContexts() {
  static std::set<HDC> contexts;
  return contexts;
}

// Holds what the Create functions made; stock objects are not listed.
std::set<HGDIOBJ>& LiveObjects() {
  static std::set<HGDIOBJ> objects;
  return objects;
}

GdiObject MakeObject(GdiObject::Kind kind, COLORREF color) {
  GdiObject o;
  o.kind = kind;
  o.color = color;
  return o;
}

// The table is filled on the first call and lives as long as the process, so its pointers can be
// kept. Entries start out as brushes, which is why the brush lines set only a colour or a flag.
GdiObject* StockObject(int which) {
  static GdiObject stock[20];
  static bool made = false;
  if (!made) {
    made = true;
    stock[WHITE_BRUSH].color = RGB(255, 255, 255);
    stock[BLACK_BRUSH].color = RGB(0, 0, 0);
    stock[NULL_BRUSH].null = true;
    stock[WHITE_PEN] = MakeObject(GdiObject::kPen, RGB(255, 255, 255));
    stock[BLACK_PEN] = MakeObject(GdiObject::kPen, RGB(0, 0, 0));
    stock[NULL_PEN] = MakeObject(GdiObject::kPen, 0);
    stock[NULL_PEN].null = true;
    stock[DEFAULT_GUI_FONT] = MakeObject(GdiObject::kFont, 0);
    stock[DEFAULT_GUI_FONT].face = "MS Shell Dlg";
    stock[DEFAULT_GUI_FONT].height = -11;
    stock[DC_BRUSH].dcColour = true;
    stock[DC_PEN] = MakeObject(GdiObject::kPen, 0);
    stock[DC_PEN].dcColour = true;
    // This comes last because assigning a MakeObject result replaces the whole entry, its stock
    // flag included.
    for (GdiObject& o : stock) o.stock = true;
  }
  return which >= 0 && which < 20 ? &stock[which] : nullptr;
}

// The set is asked before dc->window is read, so a freed context is not dereferenced. The window
// is checked as well, since it can be destroyed while a context is still out.
bool Valid(HDC dc) { return dc != nullptr && LiveContexts().count(dc) && IsLiveWindow(dc->window); }

// With origin (10, 30), client point (5, 5) is image point (15, 35); in an image 200 wide that is
// index 35 * 200 + 15 = 7015. Null means there is nothing to draw on. The pointer leads into the
// image itself, so it should be used at once.
COLORREF* Pixel(HDC dc, int x, int y) {
  const int ix = dc->origin.x + x, iy = dc->origin.y + y;
  if (ix < dc->clip.left || ix >= dc->clip.right || iy < dc->clip.top || iy >= dc->clip.bottom) return nullptr;
  // A child window has no image of its own here; its pixels lie in that of its top-level window.
  HWND top = TopLevelOf(dc->window);
  if (ix < 0 || iy < 0 || ix >= top->imageWidth || iy >= top->imageHeight) return nullptr;
  return &top->image[size_t(iy) * top->imageWidth + ix];
}

void Plot(HDC dc, int x, int y, COLORREF color) {
  if (COLORREF* p = Pixel(dc, x, y)) *p = color;
}

// False means draw nothing and leaves r_color unset. The kind is checked because FillRect passes
// on whatever object its caller gave; PenColour needs no such check, as SelectObject puts only
// pens in that slot.
bool BrushColour(HDC dc, HBRUSH brush, COLORREF& r_color) {
  if (brush == nullptr || brush->null || brush->kind != GdiObject::kBrush) return false;
  // The context's colour is read at drawing time, so a later SetDCBrushColor takes effect without
  // selecting the brush again.
  r_color = brush->dcColour ? dc->dcBrushColor : brush->color;
  return true;
}

bool PenColour(HDC dc, COLORREF& r_color) {
  HPEN pen = dc->pen;
  if (pen == nullptr || pen->null) return false;
  r_color = pen->dcColour ? dc->dcPenColor : pen->color;
  return true;
}

// Right and bottom are left out, so an empty or reversed area draws nothing.
void FillArea(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) Plot(dc, x, y, color);
  }
}

// Bresenham from (x0, y0) towards (x1, y1), leaving out the last pixel.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // dy is kept negative, so one error term serves both axes. From (0, 0) to (4, 2) it starts at 4
  // - 2 = 2, and the loop plots (0, 0), (1, 1), (2, 1) and (3, 2).
  int error = dx + dy;
  while (x0 != x1 || y0 != y1) {
    Plot(dc, x0, y0, color);
    // Both tests use this value from before either step; when both hold, the move is diagonal.
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void Text(HDC dc, int x, int y, std::string_view text) {
  // The background goes first, or it would cover the glyphs. It is one pixel wider than the
  // measured text.
  if (dc->bkMode == OPAQUE) FillArea(dc, x, y, x + FontTextWidth(text) + 1, y + kFontLineHeight, dc->bkColor);
  const COLORREF color = dc->textColor;
  ForEachTextPixel(text, x, y, [dc, color](int px, int py) { Plot(dc, px, py, color); });
}

// The lines of a text in a width: broken at '\n', and between words when wrapping.
std::vector<std::string_view> BreakLines(std::string_view text, int width, bool wrap) {
  // The lines are views into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The test is <= so that an empty text still gives one empty line, and "a\n" gives "a" and an
  // empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    while (wrap && FontTextWidth(paragraph) > width) {
      // Looks backwards for the last space whose preceding text fits. If each character were 6
      // wide, "ab cd ef" in a width of 30 would stop at cut 6: the line is "ab cd", the space is
      // dropped, and "ef" goes round again.
      size_t cut = paragraph.size();
      while (cut > 0 && (paragraph[cut - 1] != ' ' || FontTextWidth(paragraph.substr(0, cut - 1)) > width)) --cut;
      if (cut == 0) break;  // one word longer than the line: keep it whole
      lines.push_back(paragraph.substr(0, cut - 1));
      paragraph.remove_prefix(cut);
    }
    lines.push_back(paragraph);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// The window must be live. The caller owns the result and gives it back through FreeContext, which
// leaves the selected objects alone.
HDC MakeContext(HWND window) {
  auto* dc = new HDC__;
  dc->window = window;
  dc->origin = ClientOriginInImage(window);
  dc->clip = VisibleRectInImage(window);
  dc->brush = StockObject(WHITE_BRUSH);
  dc->pen = StockObject(BLACK_PEN);
  dc->font = window->font ? window->font : StockObject(DEFAULT_GUI_FONT);
  LiveContexts().insert(dc);
  return dc;
}

void FreeContext(HDC dc) {
  LiveContexts().erase(dc);
  delete dc;
}

}  // namespace

// ---- contexts ---------------------------------------------------------------------

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!IsLiveWindow(window) || paint == nullptr) return nullptr;
  HDC dc = MakeContext(window);
  paint->hdc = dc;
  paint->fErase = FALSE;
  GetClientRect(window, &paint->rcPaint);
  if (window->erase) {
    // Cleared before the message is sent, so a BeginPaint inside the handler does not ask for
    // erasing again.
    window->erase = false;
    // A handler that returns zero has not erased, and fErase then tells the painter to do it.
    paint->fErase = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  // The window is not needed to free the context, so one destroyed while painting still gets its
  // context released.
  if (paint == nullptr || !LiveContexts().count(paint->hdc)) return FALSE;
  FreeContext(paint->hdc);
  if (IsLiveWindow(window)) window->invalid = false;
  return TRUE;
}

// Unlike BeginPaint, this leaves the window's erase and invalid flags as they are.
HDC GetDC(HWND window) { return IsLiveWindow(window) ? MakeContext(window) : nullptr; }

int ReleaseDC(HWND, HDC dc) {
  if (dc == nullptr || !LiveContexts().count(dc)) return 0;
  FreeContext(dc);
  return 1;
}

// ---- objects ------------------------------------------------------------------------

HGDIOBJ GetStockObject(int which) { return StockObject(which); }

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new GdiObject(MakeObject(GdiObject::kBrush, color));
  LiveObjects().insert(brush);
  return brush;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto* pen = new GdiObject(MakeObject(GdiObject::kPen, color));
  pen->null = style == PS_NULL;
  pen->width = std::max(width, 1);
  LiveObjects().insert(pen);
  return pen;
}

HFONT CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR face) {
  auto* font = new GdiObject(MakeObject(GdiObject::kFont, 0));
  // A std::string cannot be made from a null pointer, so a missing face becomes an empty name.
  font->face = face ? face : "";
  font->height = height;
  LiveObjects().insert(font);
  return font;
}

// Contexts keep plain pointers to what is selected, so an object has to be replaced in every live
// context before it is deleted.
BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr || object->stock || !LiveObjects().count(object)) return FALSE;
  LiveObjects().erase(object);
  delete object;
  return TRUE;
}

// The object's kind picks the slot, and the object that was in that slot comes back, so the caller
// can select it again afterwards.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!Valid(dc) || object == nullptr) return nullptr;
  HGDIOBJ* slot = object->kind == GdiObject::kBrush ? &dc->brush
                  : object->kind == GdiObject::kPen ? &dc->pen
                                                    : &dc->font;
  HGDIOBJ old = *slot;
  *slot = object;
  return old;
}

// Returns the previous colour so that it can be restored, as the other colour setters do;
// CLR_INVALID marks an unusable context.
COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return CLR_INVALID;
  return std::exchange(dc->dcBrushColor, color);
}

COLORREF SetDCPenColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return CLR_INVALID;
  return std::exchange(dc->dcPenColor, color);
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return CLR_INVALID;
  return std::exchange(dc->textColor, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return CLR_INVALID;
  return std::exchange(dc->bkColor, color);
}

int SetBkMode(HDC dc, int mode) {
  // Neither mode is 0, so a result of 0 can only mean failure.
  if (!Valid(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bkMode, mode);
}

// ---- drawing ------------------------------------------------------------------------

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  COLORREF color;
  // The brush comes from the argument; the one selected in the context plays no part.
  if (!Valid(dc) || rect == nullptr || !BrushColour(dc, brush, color)) return 0;
  FillArea(dc, rect->left, rect->top, rect->right, rect->bottom, color);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (!Valid(dc)) return FALSE;
  // Corners may come in any order, but the border below needs left and top to be the smaller ones.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  COLORREF color;
  // The inside is filled first and the border drawn over it. For (0, 0, 10, 5) the border lies on
  // columns 0 and 9 and rows 0 and 4. A null brush or pen skips just its own part.
  if (BrushColour(dc, dc->brush, color)) FillArea(dc, left, top, right, bottom, color);
  if (PenColour(dc, color)) {
    FillArea(dc, left, top, right, top + 1, color);
    FillArea(dc, left, bottom - 1, right, bottom, color);
    FillArea(dc, left, top, left + 1, bottom, color);
    FillArea(dc, right - 1, top, right, bottom, color);
  }
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* r_previous) {
  if (!Valid(dc)) return FALSE;
  if (r_previous) *r_previous = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  if (!Valid(dc)) return FALSE;
  COLORREF color;
  if (PenColour(dc, color)) Line(dc, dc->position.x, dc->position.y, x, y, color);
  // The position moves even when the pen draws nothing. The end pixel was left out, and a
  // following LineTo begins with it, so joined lines have no gap.
  dc->position = POINT{x, y};
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!Valid(dc)) return CLR_INVALID;
  COLORREF* p = Pixel(dc, x, y);
  if (p == nullptr) return CLR_INVALID;
  *p = color;
  return color;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!Valid(dc)) return CLR_INVALID;
  // This reads the image shared by the whole top-level window, so it can return what another
  // window drew there.
  const COLORREF* p = Pixel(dc, x, y);
  return p ? *p : CLR_INVALID;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (!Valid(dc) || text == nullptr || length < 0) return FALSE;
  Text(dc, x, y, std::string_view(text, static_cast<size_t>(length)));
  return TRUE;
}

// The text is measured as a single line, whatever breaks it holds, and without the extra
// background pixel that Text adds.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* r_size) {
  if (!Valid(dc) || text == nullptr || length < 0 || r_size == nullptr) return FALSE;
  r_size->cx = FontTextWidth(std::string_view(text, static_cast<size_t>(length)));
  r_size->cy = kFontLineHeight;
  return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
  if (!Valid(dc) || text == nullptr || rect == nullptr) return 0;
  // A negative length means the text ends at its terminating zero; otherwise no terminator is
  // needed.
  const std::string_view all(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  const int width = rect->right - rect->left;
  std::vector<std::string_view> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(all);  // drawn below with its breaks as spaces
  } else {
    lines = BreakLines(all, width, (format & DT_WORDBREAK) != 0);
  }
  const int height = static_cast<int>(lines.size()) * kFontLineHeight;
  // Only measures: right and bottom are moved to fit the text, and nothing is drawn. Wrapping has
  // already used the width the rectangle came in with.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (std::string_view line : lines) widest = std::max(widest, FontTextWidth(line));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  // Vertical placement applies to single-line text only; several lines start at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - kFontLineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - kFontLineHeight;
  }
  const RECT savedClip = dc->clip;
  if (!(format & DT_NOCLIP)) {
    // The rectangle is shifted into image coordinates and intersected with the clip, so it can
    // narrow the drawing area but not widen it. The saved clip must be put back, because the
    // context lives on.
    dc->clip.left = std::max(dc->clip.left, dc->origin.x + rect->left);
    dc->clip.top = std::max(dc->clip.top, dc->origin.y + rect->top);
    dc->clip.right = std::min(dc->clip.right, dc->origin.x + rect->right);
    dc->clip.bottom = std::min(dc->clip.bottom, dc->origin.y + rect->bottom);
  }
  for (std::string_view line : lines) {
    // A copy is needed because the view points into the caller's constant text. Only single-line
    // text still has breaks to replace; BreakLines has taken them out otherwise.
    std::string shown(line);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    const int w = FontTextWidth(shown);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    Text(dc, x, y, shown);
    y += kFontLineHeight;
  }
  dc->clip = savedClip;
  return height;
}

// ---- system colours -------------------------------------------------------------------

DWORD GetSysColor(int index) {
  // The palette is fixed, and an index not listed gives black.
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(49, 106, 197);
    case COLOR_BTNFACE: return RGB(197, 197, 197);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(0, 0, 0);
  }
}

HBRUSH GetSysColorBrush(int index) {
  // One stock brush per system colour, never deleted.
  static GdiObject brushes[32];
  if (index < 0 || index >= 32) return nullptr;
  brushes[index].kind = GdiObject::kBrush;
  brushes[index].stock = true;
  // Set again on each call, so one index keeps giving the same brush with the colour GetSysColor
  // reports. The stock flag makes DeleteObject refuse it.
  brushes[index].color = GetSysColor(index);
  return &brushes[index];
}
