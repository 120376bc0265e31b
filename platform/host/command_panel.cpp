// The command panel with its rollup pages, the main window, and the material and
// map browser answered by a caller.
#include <algorithm>

#include "host/interface.h"
#include "host_ui.h"

namespace {

// The class name is used twice in GetMAXHWnd, to register the class and to create the window, and
// the two must match.
constexpr const char* kMainClass = "MaxMainWindow";

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

HostUi& Interface::ui() {
  // Made on first use, so ui_ may still be null: reach the state through ui() and never through
  // ui_ directly.
  if (!ui_) ui_ = std::make_unique<HostUi>();
  return *ui_;
}

HWND Interface::GetCommandPanel() { return ui().commandPanel.Window(); }

HWND Interface::GetMAXHWnd() {
  HostUi& u = ui();
  // IsWindow rejects both a handle never set and one whose window has been destroyed, so a later
  // call makes a new window; callers should ask again rather than keep the handle.
  if (!IsWindow(u.mainWindow)) {
    WNDCLASSEX wc;
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = kMainClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassEx(&wc);
    u.mainWindow = CreateWindowEx(0, kMainClass, "Pelagon host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
  }
  return u.mainWindow;
}

HWND Interface::AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                              LPARAM param, DWORD /*flags*/, int category) {
  return ui().commandPanel.AddPage(instance, dlgTemplate, dlgProc, title, param, category);
}

void Interface::DeleteRollupPage(HWND page) { ui().commandPanel.DeletePage(page); }

const std::vector<RollupPage>& Interface::RollupPages() { return ui().commandPanel.Pages(); }

MtlBase* Interface::DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL& newMat, BOOL& cancel) {
  HostUi& u = ui();
  u.browseRequests.push_back({parent, flags});
  // Both results start out as a cancel, so an early return below needs no further work to report
  // one.
  newMat = FALSE;
  cancel = TRUE;
  if (u.browseAnswers.empty()) return nullptr;
  // Copied before the pop, which destroys the queue's own element.
  const BrowseAnswer answer = u.browseAnswers.front();
  u.browseAnswers.pop_front();
  switch (answer.kind) {
    case BrowseAnswer::kCancel: return nullptr;
    case BrowseAnswer::kNone:
      // "None" is only there to choose when the call offers it.
      if (flags & BROWSE_INCNONE) cancel = FALSE;
      // Null is returned for a chosen "None" as well as for a cancel, so only the cancel flag
      // tells them apart.
      return nullptr;
    case BrowseAnswer::kChoose: {
      MtlBase* found = FindSceneMtl(answer.name);
      if (found == nullptr) return nullptr;
      const SClass_ID kind = found->SuperClassID();
      // An entry of the wrong kind ends as a cancel, because cancel is still TRUE here.
      if ((flags & BROWSE_MAPSONLY) && kind != TEXMAP_CLASS_ID) return nullptr;
      if ((flags & BROWSE_MATSONLY) && kind != MATERIAL_CLASS_ID) return nullptr;
      cancel = FALSE;
      return found;
    }
    case BrowseAnswer::kNew:
      if (answer.made == nullptr) return nullptr;
      newMat = TRUE;
      // The new object is returned even with cancel TRUE, but is then not added to the scene.
      cancel = answer.cancelAfter ? TRUE : FALSE;
      if (!cancel) AddSceneMtl(answer.made);
      return answer.made;
  }
  return nullptr;
}

void Interface::QueueBrowseAnswer(const BrowseAnswer& answer) { ui().browseAnswers.push_back(answer); }

const std::vector<BrowseRequest>& Interface::BrowseRequests() { return ui().browseRequests; }
