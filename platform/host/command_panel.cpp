// The command panel with its rollup pages, the main window, and the material and
// map browser answered by a caller.
#include <algorithm>

#include "host/interface.h"
#include "host_ui.h"

namespace {

constexpr const char* kPanelClass = "CommandPanel";
constexpr const char* kMainClass = "MaxMainWindow";
constexpr int kMargin = 4;
constexpr int kTitleHeight = 16;
constexpr int kPageWidth = 162;  // a rollup page's width in pixels (108 dialog units)

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterHostClass(const char* name, WNDPROC proc, int background) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = GetSysColorBrush(background);
  RegisterClassEx(&wc);
}

// Puts each page under its title bar and fits the panel to them.
void Layout(HostUi& ui) {
  int y = kMargin;
  int width = kPageWidth;
  for (const RollupPage& page : ui.pages) {
    RECT r;
    GetClientRect(page.window, &r);
    width = std::max<int>(width, r.right);
    MoveWindow(page.window, kMargin, y + kTitleHeight, r.right, r.bottom, FALSE);
    y += kTitleHeight + r.bottom + kMargin;
  }
  MoveWindow(ui.panel, 0, 0, width + 2 * kMargin, y, TRUE);
  InvalidateRect(ui.panel, nullptr, TRUE);
}

void PaintTitles(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  for (const RollupPage& page : GetCOREInterface()->RollupPages()) {
    RECT pageRect;
    GetClientRect(page.window, &pageRect);
    POINT corner;
    ClientToScreen(page.window, &corner);
    ScreenToClient(window, &corner);
    RECT bar{corner.x, corner.y - kTitleHeight + 1, corner.x + pageRect.right, corner.y - 1};
    DrawEdge(dc, &bar, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    const std::string title = "- " + page.title;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, title.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(window, &ps);
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintTitles(window);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

HostUi& Interface::ui() {
  if (!ui_) ui_ = std::make_unique<HostUi>();
  return *ui_;
}

HWND Interface::GetCommandPanel() {
  HostUi& u = ui();
  if (!IsWindow(u.panel)) {
    RegisterHostClass(kPanelClass, PanelProc, COLOR_BTNSHADOW);
    u.panel = CreateWindowEx(0, kPanelClass, "Command Panel", WS_POPUP | WS_VISIBLE, 0, 0,
                             kPageWidth + 2 * kMargin, kMargin, nullptr, nullptr, nullptr, nullptr);
  }
  return u.panel;
}

HWND Interface::GetMAXHWnd() {
  HostUi& u = ui();
  if (!IsWindow(u.mainWindow)) {
    RegisterHostClass(kMainClass, MainProc, COLOR_BTNFACE);
    u.mainWindow = CreateWindowEx(0, kMainClass, "Pelagon host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
  }
  return u.mainWindow;
}

HWND Interface::AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                              LPARAM param, DWORD /*flags*/, int category) {
  // The title is copied before the page's procedure runs: it may be a buffer that
  // the procedure reuses.
  RollupPage entry;
  entry.title = title ? title : "";
  HWND panel = GetCommandPanel();
  HWND page = CreateDialogParam(instance, dlgTemplate, panel, dlgProc, param);
  if (page == nullptr) return nullptr;
  entry.window = page;
  entry.instance = instance;
  entry.dialogTemplate = IS_INTRESOURCE(dlgTemplate) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(dlgTemplate)) : 0;
  entry.category = category;
  auto& pages = ui().pages;
  const auto at = std::find_if(pages.begin(), pages.end(), [category](const RollupPage& p) { return p.category > category; });
  pages.insert(at, entry);
  Layout(ui());
  return page;
}

void Interface::DeleteRollupPage(HWND page) {
  auto& pages = ui().pages;
  const auto it = std::find_if(pages.begin(), pages.end(), [page](const RollupPage& p) { return p.window == page; });
  if (it == pages.end()) return;
  pages.erase(it);
  DestroyWindow(page);
  Layout(ui());
}

const std::vector<RollupPage>& Interface::RollupPages() { return ui().pages; }

MtlBase* Interface::DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL& newMat, BOOL& cancel) {
  HostUi& u = ui();
  u.browseRequests.push_back({parent, flags});
  newMat = FALSE;
  cancel = TRUE;
  if (u.browseAnswers.empty()) return nullptr;
  const BrowseAnswer answer = u.browseAnswers.front();
  u.browseAnswers.pop_front();
  switch (answer.kind) {
    case BrowseAnswer::kCancel: return nullptr;
    case BrowseAnswer::kNone:
      // "None" is only there to choose when the call offers it.
      if (flags & BROWSE_INCNONE) cancel = FALSE;
      return nullptr;
    case BrowseAnswer::kChoose: {
      MtlBase* found = FindSceneMtl(answer.name);
      if (found == nullptr) return nullptr;
      const SClass_ID kind = found->SuperClassID();
      if ((flags & BROWSE_MAPSONLY) && kind != TEXMAP_CLASS_ID) return nullptr;
      if ((flags & BROWSE_MATSONLY) && kind != MATERIAL_CLASS_ID) return nullptr;
      cancel = FALSE;
      return found;
    }
    case BrowseAnswer::kNew:
      if (answer.made == nullptr) return nullptr;
      newMat = TRUE;
      cancel = answer.cancelAfter ? TRUE : FALSE;
      if (!cancel) AddSceneMtl(answer.made);
      return answer.made;
  }
  return nullptr;
}

void Interface::QueueBrowseAnswer(const BrowseAnswer& answer) { ui().browseAnswers.push_back(answer); }

const std::vector<BrowseRequest>& Interface::BrowseRequests() { return ui().browseRequests; }
