// Windows: classes, the window tree, messages, focus, capture, mouse input and
// painting order. Messages are handled when they are sent; nothing is queued.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "window_internal.h"

namespace {

// Registered classes by name. Each sits behind a unique_ptr, so the raw pointers that windows keep
// stay valid while other classes come and go.
std::map<std::string, std::unique_ptr<WindowClass>>& Classes() {
  static std::map<std::string, std::unique_ptr<WindowClass>> classes;
  return classes;
}

// Every window between its creation and FreeTree. Handles are checked against this set before use,
// and messages to a window outside it are dropped.
std::set<HWND>& LiveWindows() {
  static std::set<HWND> windows;
  return windows;
}

// Both are null or a window that was live when set; FreeTree clears them when that window goes, so
// neither outlives it.
HWND focusWindow = nullptr;
HWND captureWindow = nullptr;

LRESULT HitTestAnswer(HWND window, POINT clientPoint) {
  return SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(clientPoint.x, clientPoint.y));
}

// Left and top edges are inside, right and bottom outside, so two windows that share an edge never
// both claim a point. With left 10 and right 20, x may be 10 to 19.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest window under a point of window's client area that takes the mouse:
// a transparent child (a group box) lets it through to the siblings beneath.
HWND DeepestWindowAt(HWND window, POINT point) {
  // Children are tried in list order, which is creation order, so the earliest created of two
  // overlapping siblings wins. Hidden and disabled children are passed over with all their
  // descendants, and the point falls to a later sibling or to window itself.
  for (HWND child : window->children) {
    if (!(child->style & WS_VISIBLE) || (child->style & WS_DISABLED) || !Contains(child->rect, point)) continue;
    const POINT inChild{point.x - child->rect.left, point.y - child->rect.top};
    HWND found = DeepestWindowAt(child, inChild);
    // A result other than child is a descendant that takes the mouse. It is returned before child
    // is asked, so a control inside a transparent group box is still found.
    if (found != child) return found;
    if (HitTestAnswer(child, inChild) == HTTRANSPARENT) continue;
    return child;
  }
  return window;
}

// Paints parents before children, because they all draw into one image and a parent's background
// would cover a child drawn earlier. Once a window is painted, everything visible below it is
// painted too; an unmarked window is skipped, but its children are still visited. A hidden window
// ends the walk for its whole branch.
void PaintTree(HWND window, bool parentPainted) {
  if (!(window->style & WS_VISIBLE)) return;
  const bool paint = parentPainted || window->invalid;
  if (paint) {
    // A window painted only because of its parent gets both marks as well, so its handler sees the
    // same state as a window that was invalidated directly.
    window->invalid = true;
    window->erase = true;
    SendMessage(window, WM_PAINT, 0, 0);
    // Cleared after the handler returns, so an InvalidateRect on this window from inside its own
    // WM_PAINT does not ask for another round.
    window->invalid = false;
    window->erase = false;
  }
  // The list may change while children paint; walk a copy.
  const std::vector<HWND> children = window->children;
  for (HWND child : children) {
    if (IsLiveWindow(child)) PaintTree(child, paint);
  }
}

// First pass of destruction: WM_DESTROY goes to the parent before its children, and this pass
// itself frees nothing, so a handler can still read its child controls. Handlers may destroy
// windows themselves, hence the copied list and the check on each child.
void DestroyTree(HWND window) {
  SendMessage(window, WM_DESTROY, 0, 0);
  const std::vector<HWND> children = window->children;
  for (HWND child : children) {
    if (IsLiveWindow(child)) DestroyTree(child);
  }
}

// Second pass: children are freed before their parent. WM_NCDESTROY is sent while the window is
// still in the live set, since SendMessage would otherwise drop it; it is the last message the
// window gets.
void FreeTree(HWND window) {
  const std::vector<HWND> children = window->children;
  for (HWND child : children) FreeTree(child);
  SendMessage(window, WM_NCDESTROY, 0, 0);
  if (focusWindow == window) focusWindow = nullptr;
  if (captureWindow == window) captureWindow = nullptr;
  // The window owns dialogFont and deletes it here. The font set with WM_SETFONT is left alone and
  // stays with whoever supplied it.
  if (window->dialogFont) DeleteObject(window->dialogFont);
  LiveWindows().erase(window);
  delete window;
}

}  // namespace

// ---- internals shared with painting and dialogs ---------------------------------

const WindowClass* FindWindowClass(const char* name) {
  // Standard classes are registered before the lookup, so a program can create them without
  // registering anything first.
  RegisterStandardClasses();
  if (name == nullptr) return nullptr;
  const auto it = Classes().find(name);
  return it == Classes().end() ? nullptr : it->second.get();
}

// Only the pointer value is looked up, so a handle to a deleted window can be passed in.
bool IsLiveWindow(HWND window) { return window != nullptr && LiveWindows().count(window) != 0; }

HWND TopLevelOf(HWND window) {
  while (window->parent) window = window->parent;
  return window;
}

// Sums the offsets of the window and its ancestors, leaving out the top-level window, whose rect
// is a screen position. A button at (10, 20) in a panel at (100, 50) has origin (110, 70); a
// top-level window adds no offset.
POINT ClientOriginInImage(HWND window) {
  POINT origin;
  for (HWND w = window; w->parent; w = w->parent) {
    origin.x += w->rect.left;
    origin.y += w->rect.top;
  }
  return origin;
}

// The window's rectangle in image coordinates, cut to the client area of each ancestor. A child at
// x 80 to 120 in a parent 100 wide at the image's left edge is visible from 80 to 100.
RECT VisibleRectInImage(HWND window) {
  const POINT origin = ClientOriginInImage(window);
  RECT visible{origin.x, origin.y, origin.x + (window->rect.right - window->rect.left),
               origin.y + (window->rect.bottom - window->rect.top)};
  for (HWND w = window->parent; w; w = w->parent) {
    const POINT o = ClientOriginInImage(w);
    visible.left = std::max(visible.left, o.x);
    visible.top = std::max(visible.top, o.y);
    visible.right = std::min(visible.right, o.x + (w->rect.right - w->rect.left));
    visible.bottom = std::min(visible.bottom, o.y + (w->rect.bottom - w->rect.top));
  }
  // A window wholly outside an ancestor would give inverted edges; they are collapsed to a zero
  // width or height instead.
  if (visible.right < visible.left) visible.right = visible.left;
  if (visible.bottom < visible.top) visible.bottom = visible.top;
  return visible;
}

// Refits the pixel buffer to rect and keeps the overlapping top left part; new pixels are 0. It is
// called for top-level windows, whose image the children share.
void ResizeImage(HWND window) {
  const int width = std::max<int>(0, window->rect.right - window->rect.left);
  const int height = std::max<int>(0, window->rect.bottom - window->rect.top);
  if (width == window->imageWidth && height == window->imageHeight) return;
  std::vector<COLORREF> image(size_t(width) * height, 0);
  for (int y = 0; y < std::min(height, window->imageHeight); ++y) {
    for (int x = 0; x < std::min(width, window->imageWidth); ++x) {
      // Old and new rows differ in length, so each index uses its own width: going from 4 to 6
      // wide, pixel (1, 2) moves from index 9 to 13.
      image[size_t(y) * width + x] = window->image[size_t(y) * window->imageWidth + x];
    }
  }
  window->image = std::move(image);
  window->imageWidth = width;
  window->imageHeight = height;
}

// ---- classes ----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  RegisterStandardClasses();
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& classes = Classes();
  auto it = classes.find(wc->lpszClassName);
  // Registering a name again leaves the first registration untouched and still returns a nonzero
  // atom, so the second procedure is not used.
  if (it == classes.end()) {
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->proc = wc->lpfnWndProc;
    cls->extraBytes = std::max(0, wc->cbWndExtra);
    cls->background = wc->hbrBackground;
    cls->instance = wc->hInstance;
    it = classes.emplace(cls->name, std::move(cls)).first;
  }
  return static_cast<ATOM>(0xC000 + std::distance(classes.begin(), it));
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  if (name == nullptr) return FALSE;
  // Windows hold a raw pointer to their class, so erasing one in use would leave that pointer
  // dangling.
  for (HWND w : LiveWindows()) {
    if (w->windowClass && w->windowClass->name == name) return FALSE;  // still in use
  }
  return Classes().erase(name) ? TRUE : FALSE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR name, WNDCLASSEXA* r_class) {
  const WindowClass* cls = FindWindowClass(name);
  if (cls == nullptr || r_class == nullptr) return FALSE;
  *r_class = WNDCLASSEXA();
  r_class->lpfnWndProc = cls->proc;
  r_class->cbWndExtra = cls->extraBytes;
  r_class->hInstance = cls->instance;
  r_class->hbrBackground = cls->background;
  // Points into the class's own string, so it is valid only until the class is unregistered.
  r_class->lpszClassName = cls->name.c_str();
  return TRUE;
}

// Lets a replacement procedure pass a message on to the one it replaced, whose pointer
// SetWindowLongPtrA returned. It calls that procedure directly instead of window->proc, which
// would lead back to the replacement.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure && IsLiveWindow(window) ? procedure(window, message, wParam, lParam) : 0;
}

// ---- windows ----------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  const WindowClass* cls = FindWindowClass(className);
  if (cls == nullptr || (parent != nullptr && !IsLiveWindow(parent))) {
    SetLastError(cls == nullptr ? 1407 /* ERROR_CANNOT_FIND_WND_CLASS */ : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* window = new HWND__;
  window->windowClass = cls;
  window->proc = cls->proc;
  window->parent = parent;
  // For a child the menu argument carries the control id that GetDlgItem searches for; a top-level
  // window gets id 0.
  window->id = parent ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
  window->style = style;
  window->exStyle = exStyle;
  window->text = windowName ? windowName : "";
  // Stored as edges, relative to the parent's client area for a child and to the screen for a
  // top-level window. Negative sizes become 0.
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  window->instance = instance;
  // Rounds the extra bytes up to whole LONG_PTR slots: with 8-byte slots, 10 bytes give (10 + 7) /
  // 8 = 2 slots, both zeroed.
  window->extra.assign((size_t(cls->extraBytes) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
  // Must precede the creation messages, because SendMessage ignores windows outside the live set.
  // The link to the parent is made first as well, so the handlers can already use GetParent and
  // GetDlgItem.
  LiveWindows().insert(window);
  if (parent) parent->children.push_back(window);
  else ResizeImage(window);

  CREATESTRUCTA cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = style;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Creation is refused by 0 from WM_NCCREATE or -1 from WM_CREATE; the first refusal skips the
  // second message. DestroyWindow then unlinks and frees the window, so its procedure also sees
  // the destruction messages.
  if (!SendMessage(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessage(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  // Marking the parent is enough to get the new child drawn, as PaintTree carries on from a
  // painted parent to its children.
  if (parent) InvalidateRect(parent, nullptr, TRUE);
  return window;
}

// Works in two passes: DestroyTree notifies the whole branch, then FreeTree releases it. In
// between, the window is taken out of its parent's list so that later tree walks cannot reach it.
BOOL DestroyWindow(HWND window) {
  if (!IsLiveWindow(window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DestroyTree(window);
  // A WM_DESTROY handler may have called DestroyWindow on the same window; the inner call has then
  // freed it and nothing may be touched.
  if (!IsLiveWindow(window)) return TRUE;  // destroyed by its own handlers
  HWND parent = window->parent;
  if (parent && IsLiveWindow(parent)) {
    std::erase(parent->children, window);
    InvalidateRect(parent, nullptr, TRUE);
  }
  FreeTree(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

// Calls the procedure at once on the caller's stack, so the handler has finished when this
// returns. A null or dead window yields 0, which lets callers pass a failed GetDlgItem result
// straight on.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLiveWindow(window) || window->proc == nullptr) return 0;
  return window->proc(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Zero would make CreateWindowExA give up, so a procedure that leaves this message to the
    // default still gets its window.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
      window->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      const size_t max = static_cast<size_t>(wParam);
      if (buffer == nullptr || max == 0) return 0;
      // wParam counts the terminator but the result does not: "Hello" with room for 4 is copied as
      // "Hel" and returns 3.
      const size_t n = std::min(window->text.size(), max - 1);
      std::memcpy(buffer, window->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    case WM_SETFONT:
      window->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(window->font);
    case WM_ERASEBKGND: {
      // Without a class brush nothing is filled, and 0 tells the sender that the background was
      // not erased.
      if (window->windowClass->background == nullptr) return 0;
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, window->windowClass->background);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
  }
}

// Returns the previous value. A result of 0 is ambiguous: it can be the old value, a dead window
// or an index out of range.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (!IsLiveWindow(window)) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_USERDATA:
      old = window->userData;
      window->userData = value;
      return old;
    case GWLP_ID:
      old = window->id;
      window->id = static_cast<int>(value);
      return old;
    case GWL_STYLE:
      old = window->style;
      window->style = static_cast<DWORD>(value);
      return old;
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    default: break;
  }
  // Checked before the extra slots, so on a window with a dialog procedure this index reaches the
  // message result and not the slot of the same offset.
  if (window->dialogProc && index == DWLP_MSGRESULT) {
    old = window->dialogResult;
    window->dialogResult = value;
    return old;
  }
  // Turns a byte offset into a slot: with 8-byte slots, index 8 is slot 1. A negative index not
  // handled above becomes size(), which the range check below rejects.
  const size_t slot = index >= 0 ? size_t(index) / sizeof(LONG_PTR) : window->extra.size();
  if (slot >= window->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  old = window->extra[slot];
  window->extra[slot] = value;
  return old;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (!IsLiveWindow(window)) return 0;
  switch (index) {
    case GWLP_USERDATA: return window->userData;
    case GWLP_ID: return window->id;
    case GWL_STYLE: return window->style;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    default: break;
  }
  // Follows the same order as SetWindowLongPtrA, so both reach the same storage for an index.
  // GWLP_HINSTANCE can only be read; the setter has no case for it.
  if (window->dialogProc && index == DWLP_MSGRESULT) return window->dialogResult;
  const size_t slot = index >= 0 ? size_t(index) / sizeof(LONG_PTR) : window->extra.size();
  return slot < window->extra.size() ? window->extra[slot] : 0;
}

// Goes through the window's procedure instead of writing text directly, so a control or a
// replacement procedure can react to the change.
BOOL SetWindowTextA(HWND window, LPCSTR text) {
  return IsLiveWindow(window) ? static_cast<BOOL>(SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
                              : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax) {
  if (!IsLiveWindow(window) || buffer == nullptr || bufferMax <= 0) return 0;
  return static_cast<int>(
      SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowText(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax) {
  return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, bufferMax));
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!IsLiveWindow(dialog)) return nullptr;
  // Only direct children are searched, and the first one created wins when ids repeat.
  for (HWND child : dialog->children) {
    if (child->id == id) return child;
  }
  SetLastError(1421 /* ERROR_CONTROL_ID_NOT_FOUND */);
  return nullptr;
}

int GetDlgCtrlID(HWND window) { return IsLiveWindow(window) ? window->id : 0; }

HWND GetParent(HWND window) { return IsLiveWindow(window) ? window->parent : nullptr; }

// Supports the first child and the next sibling, both in creation order; other relations give
// null. Top-level windows have no sibling list here, so GW_HWNDNEXT gives null for them.
HWND GetWindow(HWND window, UINT relation) {
  if (!IsLiveWindow(window)) return nullptr;
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  if (relation == GW_HWNDNEXT && window->parent) {
    auto& siblings = window->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it != siblings.end() && ++it != siblings.end()) return *it;
  }
  return nullptr;
}

int GetClassNameA(HWND window, LPSTR buffer, int bufferMax) {
  if (!IsLiveWindow(window) || buffer == nullptr || bufferMax <= 0) return 0;
  const std::string& name = window->windowClass->name;
  const size_t n = std::min(name.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The client area is the whole of rect moved to (0, 0); no room is set aside for a frame or
// caption.
BOOL GetClientRect(HWND window, RECT* r_rect) {
  if (!IsLiveWindow(window) || r_rect == nullptr) return FALSE;
  *r_rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* r_rect) {
  if (!IsLiveWindow(window) || r_rect == nullptr) return FALSE;
  POINT corner;
  ClientToScreen(window, &corner);
  *r_rect = RECT{corner.x, corner.y, corner.x + (window->rect.right - window->rect.left),
                 corner.y + (window->rect.bottom - window->rect.top)};
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  if (!IsLiveWindow(window)) return FALSE;
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // Only a top-level window has an image to refit. This happens before WM_SIZE, so a handler
  // already finds the new image size.
  if (window->parent == nullptr) ResizeImage(window);
  SendMessage(window, WM_SIZE, 0, MAKELPARAM(width, height));
  // The parent is marked because the area the child has left must be redrawn too, and painting it
  // repaints the child.
  if (repaint) InvalidateRect(window->parent ? window->parent : window, nullptr, TRUE);
  return TRUE;
}

// Adds the window's offset in the image, then the screen position of the top-level window. With
// origin (110, 70) and the top-level window at (300, 200), (5, 5) becomes (415, 275).
// ScreenToClient subtracts the same two offsets.
BOOL ClientToScreen(HWND window, POINT* point) {
  if (!IsLiveWindow(window) || point == nullptr) return FALSE;
  const POINT origin = ClientOriginInImage(window);
  const HWND top = TopLevelOf(window);
  point->x += origin.x + top->rect.left;
  point->y += origin.y + top->rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (!IsLiveWindow(window) || point == nullptr) return FALSE;
  const POINT origin = ClientOriginInImage(window);
  const HWND top = TopLevelOf(window);
  point->x -= origin.x + top->rect.left;
  point->y -= origin.y + top->rect.top;
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  if (!IsLiveWindow(window)) return FALSE;
  const BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
  // SW_HIDE is the only command told apart; every other value shows the window. The result is the
  // previous visibility, not success.
  if (command == SW_HIDE) window->style &= ~WS_VISIBLE;
  else window->style |= WS_VISIBLE;
  InvalidateRect(window->parent ? window->parent : window, nullptr, TRUE);
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  // A window counts as visible only if all its ancestors are visible too, since PaintTree stops at
  // a hidden one.
  for (HWND w = window; w; w = w->parent) {
    if (!IsLiveWindow(w) || !(w->style & WS_VISIBLE)) return FALSE;
  }
  return window ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (!IsLiveWindow(window)) return FALSE;
  const BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable) window->style &= ~WS_DISABLED;
  else window->style |= WS_DISABLED;
  // One flag says disabled and the other asks for enabled, so they are equal exactly when the
  // state changes: a disabled window being enabled gives TRUE and TRUE. Repeated calls send no
  // WM_ENABLE.
  if (wasDisabled == (enable ? TRUE : FALSE)) {
    SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(window, nullptr, TRUE);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) { return IsLiveWindow(window) && !(window->style & WS_DISABLED) ? TRUE : FALSE; }

// Looks at direct children only, in contrast to DeepestWindowAt, and lets the caller choose which
// kinds to skip. Returns parent when no child qualifies, and null when the point is outside parent
// altogether.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  if (!IsLiveWindow(parent)) return nullptr;
  RECT client;
  GetClientRect(parent, &client);
  if (!Contains(client, point)) return nullptr;
  for (HWND child : parent->children) {
    if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
    if (!Contains(child->rect, point)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) &&
        HitTestAnswer(child, POINT{point.x - child->rect.left, point.y - child->rect.top}) == HTTRANSPARENT) {
      continue;
    }
    return child;
  }
  return parent;
}

HWND SetFocus(HWND window) {
  if (window != nullptr && !IsLiveWindow(window)) return nullptr;
  HWND old = focusWindow;
  if (old == window) return old;
  // Changed before any message is sent, so GetFocus already gives the new window inside the
  // WM_KILLFOCUS handler.
  focusWindow = window;
  if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  // That handler may have moved the focus again or destroyed the window; WM_SETFOCUS then no
  // longer applies and is left out.
  if (window && focusWindow == window) SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return focusWindow; }

HWND SetCapture(HWND window) {
  HWND old = captureWindow;
  // A null or dead handle ends the capture. The former holder is told only when the capture really
  // passes from it.
  captureWindow = IsLiveWindow(window) ? window : nullptr;
  if (old && old != captureWindow) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(captureWindow));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = captureWindow;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
  // release and the calls cannot recurse endlessly.
  captureWindow = nullptr;
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return captureWindow; }

// ---- painting order and images --------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase) {
  if (!IsLiveWindow(window)) return FALSE;
  // The rectangle is ignored and the whole window is marked. Nothing is drawn until UpdateWindow
  // runs.
  window->invalid = true;
  // An earlier request to erase survives a later call that does not ask for it, until the window
  // is painted.
  window->erase = window->erase || erase;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!IsLiveWindow(window)) return FALSE;
  // A marked window anywhere in the tree is painted with everything above it.
  PaintTree(TopLevelOf(window), false);
  return TRUE;
}

WindowImage CaptureWindow(HWND window) {
  WindowImage image;
  if (!IsLiveWindow(window)) return image;
  // Pending changes are painted first, so the copy shows the current state.
  UpdateWindow(window);
  const HWND top = TopLevelOf(window);
  const POINT origin = ClientOriginInImage(window);
  image.width = window->rect.right - window->rect.left;
  image.height = window->rect.bottom - window->rect.top;
  image.pixels.assign(size_t(image.width) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int ix = origin.x + x, iy = origin.y + y;
      // A child may reach beyond the top-level image; those pixels keep the 0 they were filled
      // with.
      if (ix < 0 || iy < 0 || ix >= top->imageWidth || iy >= top->imageHeight) continue;
      image.pixels[size_t(y) * image.width + x] = top->image[size_t(iy) * top->imageWidth + ix];
    }
  }
  return image;
}

// ---- input ------------------------------------------------------------------------

LRESULT DeliverMouseMessage(HWND topLevel, UINT message, POINT point, WPARAM keys) {
  if (!IsLiveWindow(topLevel)) return 0;
  // Capture overrides the hit test, but only within the same top-level window; input for another
  // one finds its target by position.
  HWND target =
      captureWindow && TopLevelOf(captureWindow) == topLevel ? captureWindow : DeepestWindowAt(topLevel, point);
  const POINT origin = ClientOriginInImage(target);
  // The point arrives in the top-level window's client coordinates and is shifted to the target's:
  // (120, 80) with origin (110, 70) becomes (10, 10). During capture the point may lie outside the
  // target, so the differences can be negative.
  return SendMessage(target, message, keys, MAKELPARAM(point.x - origin.x, point.y - origin.y));
}
