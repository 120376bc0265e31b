// The standard controls: static texts, buttons (push buttons, check boxes, radio
// buttons, group boxes) and edit fields, with their painting and mouse and
// keyboard handling, and the frames that every control draws with.
#include <algorithm>
#include <string>

#include "win/bitmap_font.h"
#include "window_internal.h"

namespace {

// Per-window storage of the Button class.
constexpr int kCheckSlot = 0;
// Lies right behind the check state. The Button class has to be registered with room for both
// slots, as RegisterStandardClasses does.
constexpr int kPressedSlot = static_cast<int>(sizeof(LONG_PTR));
constexpr int kBoxSize = 10;  // check boxes and radio buttons, in pixels

// The stock DC brush takes its colour from the device context, so painting in many colours creates
// no brush that would have to be deleted.
void SetBrushColor(HDC dc, COLORREF color) {
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(dc, color);
}

void Fill(HDC dc, RECT r, COLORREF color) {
  SetBrushColor(dc, color);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Lines are rectangles one pixel thick whose end coordinate is not drawn, as with any RECT.
void HorizontalLine(HDC dc, int x0, int x1, int y, COLORREF color) { Fill(dc, RECT{x0, y, x1, y + 1}, color); }
void VerticalLine(HDC dc, int x, int y0, int y1, COLORREF color) { Fill(dc, RECT{x, y0, x + 1, y1}, color); }

// One ring of a frame: light on the top and left, dark on the bottom and right.
void Ring(HDC dc, const RECT& r, COLORREF light, COLORREF dark) {
  // The light lines stop one pixel short and the dark ones run the full length, so the top right
  // and bottom left corners are dark. In a 10-pixel box the light top covers columns 0 to 8 and
  // the dark side is column 9.
  HorizontalLine(dc, r.left, r.right - 1, r.top, light);
  VerticalLine(dc, r.left, r.top, r.bottom - 1, light);
  HorizontalLine(dc, r.left, r.right, r.bottom - 1, dark);
  VerticalLine(dc, r.right - 1, r.top, r.bottom, dark);
}

void Text(HDC dc, HWND window, RECT r, UINT format, COLORREF color) {
  SetBkMode(dc, TRANSPARENT);
  // A disabled window overrides the caller's colour here, so the painting code of each control
  // need not ask.
  SetTextColor(dc, IsWindowEnabled(window) ? color : GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, window->text.c_str(), -1, &r, format);
}

// ---- static texts ----------------------------------------------------------------

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      const DWORD type = window->style & SS_TYPEMASK;
      const UINT format = type == SS_CENTER  ? DT_CENTER | DT_WORDBREAK
                          : type == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                                             : DT_LEFT | DT_WORDBREAK;
      Text(dc, window, client, format, GetSysColor(COLOR_WINDOWTEXT));
      EndPaint(window, &ps);
      return 0;
    }
    // Lets the mouse through to whatever lies under the label, so a static text never takes a
    // click.
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---- buttons ------------------------------------------------------------------------

DWORD ButtonType(HWND window) { return window->style & BS_TYPEMASK; }

// The buttons of window's radio group: from the sibling that starts the group (with
// WS_GROUP) up to the next one that starts another.
std::vector<HWND> RadioGroup(HWND window) {
  std::vector<HWND> group;
  // Without a parent there are no siblings to search, and the button forms a group alone.
  if (window->parent == nullptr) return {window};
  const auto& siblings = window->parent->children;
  auto self = std::find(siblings.begin(), siblings.end(), window);
  auto first = self;
  while (first != siblings.begin() && !((*first)->style & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The first member usually carries WS_GROUP itself, hence the test against first. With
    // children A (WS_GROUP), B, C (WS_GROUP), D, the group of B is A and B, and that of D is C and
    // D. Members of other kinds are included; Click filters them out.
    if (it != first && ((*it)->style & WS_GROUP)) break;
    group.push_back(*it);
  }
  return group;
}

void SetCheck(HWND window, UINT check) {
  // An unchanged state causes no repaint. The parent is not told from here, so BM_SETCHECK can be
  // sent from a command handler without setting off another WM_COMMAND.
  if (GetWindowLongPtr(window, kCheckSlot) == static_cast<LONG_PTR>(check)) return;
  SetWindowLongPtr(window, kCheckSlot, static_cast<LONG_PTR>(check));
  InvalidateRect(window, nullptr, TRUE);
}

void Click(HWND window) {
  // The automatic kinds change their state before the parent gets BN_CLICKED, so its handler
  // already reads the new one. Plain check boxes and radio buttons only notify and leave the state
  // to the parent; a group box does neither.
  switch (ButtonType(window)) {
    case BS_AUTOCHECKBOX:
      SetCheck(window, GetWindowLongPtr(window, kCheckSlot) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTORADIOBUTTON:
      for (HWND other : RadioGroup(window)) {
        if (other != window && ButtonType(other) == BS_AUTORADIOBUTTON) SetCheck(other, BST_UNCHECKED);
      }
      SetCheck(window, BST_CHECKED);
      break;
    case BS_GROUPBOX: return;
    default: break;
  }
  SendMessage(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(window->id), BN_CLICKED),
              reinterpret_cast<LPARAM>(window));
}

void PaintGroupBox(HDC dc, HWND window, const RECT& client) {
  // The frame's top line runs through the middle of the caption line: 13 / 2 puts it 6 pixels
  // down.
  const int lineY = kFontLineHeight / 2;
  // An etched frame: a shadow line with a light line inside it.
  const RECT outer{client.left, client.top + lineY, client.right - 1, client.bottom - 1};
  const RECT inner{outer.left + 1, outer.top + 1, outer.right + 1, outer.bottom + 1};
  // The light ring goes first, one pixel down and right, so that the shadow ring covers it where
  // they cross.
  Ring(dc, inner, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNHIGHLIGHT));
  Ring(dc, outer, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
  if (window->text.empty()) return;
  const int width = FontTextWidth(window->text);
  // Clears the frame behind the caption. The text starts at 8 and the gap runs from 6 to 10 +
  // width, which leaves two pixels free on either side.
  Fill(dc, RECT{client.left + 6, client.top, client.left + 10 + width, client.top + kFontLineHeight},
       GetSysColor(COLOR_BTNFACE));
  Text(dc, window, RECT{client.left + 8, client.top, client.right, client.top + kFontLineHeight}, DT_LEFT,
       GetSysColor(COLOR_WINDOWTEXT));
}

void PaintCheckMark(HDC dc, int x, int y) {
  // A tick in the 10-pixel box: down to the lower left, then up to the right.
  for (int i = 0; i < 3; ++i) {
    // Each step is one column, two pixels tall: columns 2 to 4 descend from rows 4-5 to rows 6-7.
    Fill(dc, RECT{x + 2 + i, y + 4 + i, x + 3 + i, y + 6 + i}, GetSysColor(COLOR_WINDOWTEXT));
  }
  for (int i = 0; i < 4; ++i) {
    // Columns 5 to 8 climb from rows 5-6 to rows 2-3, which keeps the tick inside the box's
    // one-pixel ring.
    Fill(dc, RECT{x + 5 + i, y + 5 - i, x + 6 + i, y + 7 - i}, GetSysColor(COLOR_WINDOWTEXT));
  }
}

void PaintRadio(HDC dc, int x, int y, bool checked) {
  // A round box: rows of the circle's inside, framed by its outline.
  static constexpr int kInset[kBoxSize] = {3, 1, 1, 0, 0, 0, 0, 1, 1, 3};
  for (int row = 0; row < kBoxSize; ++row) {
    const int inset = kInset[row];
    // Each row is laid in the outline colour and then covered by the inside colour, one pixel
    // shorter at both ends. Row 1, with inset 1, is outline in columns 1 to 8 and inside in 2 to
    // 7; the first and last rows stay all outline.
    Fill(dc, RECT{x + inset, y + row, x + kBoxSize - inset, y + row + 1}, GetSysColor(COLOR_BTNSHADOW));
    if (row > 0 && row < kBoxSize - 1) {
      Fill(dc, RECT{x + inset + 1, y + row, x + kBoxSize - inset - 1, y + row + 1}, GetSysColor(COLOR_WINDOW));
    }
  }
  if (checked) Fill(dc, RECT{x + 3, y + 3, x + 7, y + 7}, GetSysColor(COLOR_WINDOWTEXT));
}

void PaintButton(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  const bool checked = GetWindowLongPtr(window, kCheckSlot) == BST_CHECKED;
  const bool pressed = GetWindowLongPtr(window, kPressedSlot) != 0;
  const DWORD type = ButtonType(window);
  if (type == BS_GROUPBOX) {
    PaintGroupBox(dc, window, client);
  } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
    RECT frame = client;
    DrawEdge(dc, &frame, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
    RECT textRect = client;
    // The label moves down and right by a pixel while the button is held, along with the sunken
    // edge.
    if (pressed) OffsetRect(&textRect, 1, 1);
    Text(dc, window, textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
  } else {
    const bool leftText = (window->style & BS_LEFTTEXT) != 0;
    // With BS_LEFTTEXT the box sits at the right end. In a client 80 wide it starts at 70 and the
    // text ends at 67; otherwise the text starts at 13.
    const int boxX = leftText ? client.right - kBoxSize : client.left;
    const int boxY = (client.bottom - kBoxSize) / 2;
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      PaintRadio(dc, boxX, boxY, checked);
    } else {
      Fill(dc, RECT{boxX, boxY, boxX + kBoxSize, boxY + kBoxSize}, GetSysColor(COLOR_WINDOW));
      Ring(dc, RECT{boxX, boxY, boxX + kBoxSize, boxY + kBoxSize}, GetSysColor(COLOR_BTNSHADOW),
           GetSysColor(COLOR_BTNHIGHLIGHT));
      if (checked) PaintCheckMark(dc, boxX, boxY);
    }
    const RECT textRect = leftText ? RECT{client.left, client.top, boxX - 3, client.bottom}
                                   : RECT{boxX + kBoxSize + 3, client.top, client.right, client.bottom};
    Text(dc, window, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
  }
  EndPaint(window, &ps);
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintButton(window); return 0;
    // A group box lies around other controls, so it must let the mouse through to them.
    case WM_NCHITTEST: return ButtonType(window) == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case WM_LBUTTONDOWN:
      if (ButtonType(window) == BS_GROUPBOX) return 0;
      // The capture brings the button's release to this window even when the mouse has left it;
      // otherwise the button could stay drawn as pressed.
      SetCapture(window);
      SetWindowLongPtr(window, kPressedSlot, 1);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      // Without the capture the press did not begin on this button, so its release is no click.
      if (GetCapture() != window) return 0;
      ReleaseCapture();
      SetWindowLongPtr(window, kPressedSlot, 0);
      InvalidateRect(window, nullptr, TRUE);
      RECT client;
      GetClientRect(window, &client);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Releasing outside the button abandons the click. Click comes last, after the capture and
      // pressed state are cleared, because the parent's handler may do anything, even destroy this
      // window.
      if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) Click(window);
      return 0;
    }
    // A click from code skips the pressed look and the capture but changes state and notifies like
    // a real one.
    case BM_CLICK: Click(window); return 0;
    case BM_GETCHECK: return GetWindowLongPtr(window, kCheckSlot);
    case BM_SETCHECK: SetCheck(window, static_cast<UINT>(wParam)); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---- edit fields ----------------------------------------------------------------------

// Per-window storage of the Edit class: whether the whole text is selected.
constexpr int kSelectAllSlot = 0;

void EditChanged(HWND window) {
  // Callers change the text first, so a parent that reads the field on EN_CHANGE finds the new
  // contents.
  InvalidateRect(window, nullptr, TRUE);
  SendMessage(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(window->id), EN_CHANGE),
              reinterpret_cast<LPARAM>(window));
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      Fill(dc, client, GetSysColor(COLOR_WINDOW));
      // BF_MIDDLE is left out so that the edge does not paint over the fill just made. DrawEdge
      // does not shrink client, hence the text's own margins below.
      DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT);
      RECT textRect{client.left + 3, client.top, client.right - 2, client.bottom};
      // The selected text shows in the highlight colour while the field has the focus.
      const bool selected = GetWindowLongPtr(window, kSelectAllSlot) && GetFocus() == window && !window->text.empty();
      if (selected) {
        const int top = (textRect.top + textRect.bottom - 11) / 2;
        // The highlight reaches one pixel past the text on both sides, but is cut at the field's
        // right margin when the text is too long.
        const LONG right = std::min<LONG>(textRect.left + FontTextWidth(window->text) + 1, textRect.right);
        Fill(dc, RECT{textRect.left - 1, top, right, top + 11}, GetSysColor(COLOR_HIGHLIGHT));
      }
      Text(dc, window, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
           GetSysColor(selected ? COLOR_WINDOW : COLOR_WINDOWTEXT));
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_SETFOCUS:
    case EM_SETSEL:
      // The range in EM_SETSEL is not looked at: the field knows only all selected or nothing
      // selected, and gaining the focus selects all.
      SetWindowLongPtr(window, kSelectAllSlot, 1);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      SetWindowLongPtr(window, kSelectAllSlot, 0);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_CHAR: {
      const char c = static_cast<char>(wParam);
      // The first key after a selection replaces the text; later ones work at its end. With 120
      // selected, typing 5 and then 0 gives 5 and then 50, while Backspace would clear the field
      // at once.
      const bool replace = GetWindowLongPtr(window, kSelectAllSlot) != 0;
      if (c == static_cast<char>(VK_BACK)) {
        if (replace) window->text.clear();
        else if (!window->text.empty()) window->text.pop_back();
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        if (replace) window->text.clear();
        window->text += c;
      } else {
        // Other control characters, such as Enter and Tab, leave text and selection alone and send
        // no EN_CHANGE.
        return 0;
      }
      SetWindowLongPtr(window, kSelectAllSlot, 0);
      EditChanged(window);
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

void Register(const char* name, WNDPROC proc, int extraBytes, HBRUSH background) {
  WNDCLASSEXA wc;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extraBytes;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  // A global class can be used by every module in the process, not only by the one that registers
  // it.
  wc.style = CS_GLOBALCLASS;
  RegisterClassExA(&wc);
}

}  // namespace

BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (dc == nullptr || rect == nullptr) return FALSE;
  // Works on a copy, so the caller's rectangle stays as it was. The middle is filled before the
  // rings, which would otherwise be painted over.
  RECT r = *rect;
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
  if (flags & BF_MIDDLE) Fill(dc, r, GetSysColor(COLOR_BTNFACE));
  if ((flags & BF_RECT) != BF_RECT) return TRUE;  // only whole frames are drawn here
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    if (edge & BDR_RAISEDOUTER) Ring(dc, r, light, RGB(64, 64, 64));
    else Ring(dc, r, dark, light);
    // Moves in by one pixel so that the inner ring lies within the outer one. EDGE_RAISED and
    // EDGE_SUNKEN ask for both rings.
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    if (edge & BDR_RAISEDINNER) Ring(dc, r, GetSysColor(COLOR_BTNFACE), dark);
    else Ring(dc, r, RGB(64, 64, 64), GetSysColor(COLOR_BTNFACE));
  }
  return TRUE;
}

void RegisterStandardClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  Register("Static", StaticProc, 0, nullptr);
  // The extra bytes must cover the slots used above: two LONG_PTR for a button's check and pressed
  // states, one for an edit field's selection.
  Register("Button", ButtonProc, 2 * static_cast<int>(sizeof(LONG_PTR)), nullptr);
  Register("Edit", EditProc, static_cast<int>(sizeof(LONG_PTR)), nullptr);
  // Win32's own class name for dialogs. Unlike the three controls it is given a background brush.
  Register("#32770", DialogWindowProc, 0, GetSysColorBrush(COLOR_BTNFACE));
}
