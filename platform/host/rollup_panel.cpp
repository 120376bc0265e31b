/*
 * Keeps a list of dialog pages sorted by category and stacks their windows in one popup. Adding or
 * deleting a page changes the list and then runs Layout, which moves the pages, resizes the panel
 * and asks for a repaint. The title bars are not windows: the panel paints them in the gaps that
 * Layout leaves above the pages.
 */
#include "rollup_panel.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kMargin = 4;
constexpr int kTitleHeight = 16;
constexpr int kPageWidth = 162;  // a command panel page's width in pixels (108 dialog units)

}  // namespace

HWND RollupPanel::Window() {
  // Also true after the window was destroyed from outside, in which case a new one is made.
  if (!IsWindow(window_)) {
    WNDCLASSEX wc;
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = className_;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNSHADOW);
    RegisterClassEx(&wc);
    window_ = CreateWindowEx(0, className_, title_, WS_POPUP | WS_VISIBLE, 0, 0, kPageWidth + 2 * kMargin, kMargin,
                             nullptr, nullptr, nullptr, nullptr);
    // Messages sent while CreateWindowEx runs arrive before this pointer is set; PanelProc finds
    // null then and uses the default handling.
    SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  return window_;
}

HWND RollupPanel::AddPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                          LPARAM param, int category) {
  // The title is copied before the page's procedure runs: it may be a buffer that
  // the procedure reuses.
  RollupPage entry;
  entry.title = title ? title : "";
  // The procedure gets WM_INITDIALOG inside this call, before the page is in pages_.
  HWND page = CreateDialogParam(instance, dlgTemplate, Window(), dlgProc, param);
  if (page == nullptr) return nullptr;
  entry.window = page;
  entry.instance = instance;
  // A template given by name rather than by number is recorded as 0.
  entry.dialogTemplate = IS_INTRESOURCE(dlgTemplate) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(dlgTemplate)) : 0;
  entry.category = category;
  // Finds the first page of a higher category, so equal categories keep the order they were added
  // in: with 10, 20, 30 present, a new 20 goes just before 30.
  const auto at =
      std::find_if(pages_.begin(), pages_.end(), [category](const RollupPage& p) { return p.category > category; });
  pages_.insert(at, entry);
  Layout();
  return page;
}

void RollupPanel::DeletePage(HWND page) {
  const auto it = std::find_if(pages_.begin(), pages_.end(), [page](const RollupPage& p) { return p.window == page; });
  if (it == pages_.end()) return;
  // The entry goes before the window does, so messages sent during DestroyWindow find no page that
  // is half gone.
  pages_.erase(it);
  DestroyWindow(page);
  Layout();
}

// Puts each page under its title bar and fits the panel to them.
void RollupPanel::Layout() {
  // With pages 100 and 50 high, the first sits at 4 + 16 = 20 and y becomes 124; the second sits
  // at 140 and y ends at 194, the panel's height.
  int y = kMargin;
  int width = kPageWidth;
  for (const RollupPage& page : pages_) {
    RECT r;
    GetClientRect(page.window, &r);
    width = std::max<int>(width, r.right);
    MoveWindow(page.window, kMargin, y + kTitleHeight, r.right, r.bottom, FALSE);
    y += kTitleHeight + r.bottom + kMargin;
  }
  MoveWindow(Window(), 0, 0, width + 2 * kMargin, y, TRUE);
  InvalidateRect(Window(), nullptr, TRUE);
}

void RollupPanel::PaintTitles() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  for (const RollupPage& page : pages_) {
    RECT pageRect;
    GetClientRect(page.window, &pageRect);
    POINT corner;
    ClientToScreen(page.window, &corner);
    ScreenToClient(window_, &corner);
    // The bar stays a pixel inside its strip at top and bottom: a page at y 20 has its bar from 5
    // to 19.
    RECT bar{corner.x, corner.y - kTitleHeight + 1, corner.x + pageRect.right, corner.y - 1};
    DrawEdge(dc, &bar, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    const std::string title = "- " + page.title;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, title.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(window_, &ps);
}

LRESULT CALLBACK RollupPanel::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* panel = reinterpret_cast<RollupPanel*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (message == WM_PAINT && panel) {
    panel->PaintTitles();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}
