// Windows and dialogs, headless: window classes with their procedures, windows
// made from the dialog templates of a module's resource script (controls by id,
// class, text, position and size in dialog units of the template's font), window
// user data, messages sent synchronously, standard buttons, check boxes, radio
// buttons, static texts and edit fields, keyboard focus and mouse capture. Nothing
// reaches a display: each top-level window paints into an image of its own
// (wingdi.h), which CaptureWindow reads. There is no message queue: a message is
// handled when it is sent, and invalidated windows are painted by UpdateWindow.
#pragma once

#include <vector>

#include "win/wingdi.h"

using ATOM = WORD;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using HMENU = HWND;
using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

constexpr WORD LOWORD(WPARAM w) { return static_cast<WORD>(w & 0xFFFF); }
constexpr WORD HIWORD(WPARAM w) { return static_cast<WORD>((w >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return WPARAM(low) | (WPARAM(high) << 16); }
constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(low))) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}
// Mouse positions in lParam: signed client coordinates.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<short>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<short>((l >> 16) & 0xFFFF); }
// A resource named by number rather than by string.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---- messages -------------------------------------------------------------------
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;

// Buttons.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;
// Edit fields: typing replaces the text while it is all selected (after the field
// takes the focus, or EM_SETSEL), and each change sends EN_CHANGE.
constexpr UINT EM_SETSEL = 0x00B1;
constexpr WORD EN_CHANGE = 0x0300;

// WM_NCHITTEST answers: a transparent window (a group box, a static text) lets the
// mouse through to the window beneath it.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTCLIENT = 1;

// Keys and mouse-button states.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// ---- styles ---------------------------------------------------------------------
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD BS_LEFTTEXT = 0x20;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_AUTOHSCROLL = 0x80;

// ---- window classes -------------------------------------------------------------
struct WNDCLASSEXA {
  UINT cbSize = sizeof(WNDCLASSEXA);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;  // bytes of per-window storage, read with Get/SetWindowLongPtr(offset)
  HINSTANCE hInstance = nullptr;
  HBRUSH hbrBackground = nullptr;  // what WM_ERASEBKGND fills with; none leaves the image as it is
  LPCSTR lpszClassName = nullptr;
};
using WNDCLASSEX = WNDCLASSEXA;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// Registers a class by name; registering a name again returns its existing atom.
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
#define RegisterClassEx RegisterClassExA
BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance);
#define UnregisterClass UnregisterClassA
// A registered class's description: how a class that builds on another (a
// superclass) finds the procedure it passes messages on to.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR name, WNDCLASSEXA* r_class);
#define GetClassInfoEx GetClassInfoExA
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define CallWindowProc CallWindowProcA

struct CREATESTRUCTA {
  LPVOID lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  DWORD style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
using CREATESTRUCT = CREATESTRUCTA;

// ---- windows --------------------------------------------------------------------
// A child's id is passed as its menu handle, as on Windows. A window without a
// parent is top-level: it owns the image that it and its descendants paint into.
// WM_NCCREATE and WM_CREATE (lParam: the CREATESTRUCT) reach the class procedure;
// answering -1 to WM_CREATE makes the call fail.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowEx CreateWindowExA
// Sends WM_DESTROY to the window, destroys its children, then sends WM_NCDESTROY
// (children first) and frees it. Focus and capture held by a destroyed window end.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define SendMessage SendMessageA
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
#define SendDlgItemMessage SendDlgItemMessageA
// Text, the erase with the class brush, paint validation, hit testing as client.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define DefWindowProc DefWindowProcA

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWLP_USERDATA = -21;
constexpr int DWLP_MSGRESULT = 0;
// Negative indices are the window's own fields; an offset from 0 on reads the
// class's per-window storage, one LONG_PTR every sizeof(LONG_PTR) bytes.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
#define SetWindowLongPtr SetWindowLongPtrA
#define GetWindowLongPtr GetWindowLongPtrA

BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
int GetWindowTextLengthA(HWND window);
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax);
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_CHILD = 5;
// The first child (GW_CHILD) or the next sibling (GW_HWNDNEXT), in creation order.
HWND GetWindow(HWND window, UINT relation);
// The class name, as registered. (No GetClassName macro: the host's objects have an
// operation of that name.)
int GetClassNameA(HWND window, LPSTR buffer, int bufferMax);

// Rectangles in pixels: the window's own client area from (0, 0), and its place in
// the coordinates of its top-level window, which stand in for the screen's.
BOOL GetClientRect(HWND window, RECT* r_rect);
BOOL GetWindowRect(HWND window, RECT* r_rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The child of parent under a point of parent's client area, skipping invisible
// and disabled children with these flags; the parent itself when no child is there.
constexpr UINT CWP_ALL = 0;
constexpr UINT CWP_SKIPINVISIBLE = 1;
constexpr UINT CWP_SKIPDISABLED = 2;
constexpr UINT CWP_SKIPTRANSPARENT = 4;
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- dialogs --------------------------------------------------------------------
// Makes the dialog of template `name` of the module's resource script as a child of
// parent (top-level without one): the dialog, then each control in template order
// with its class, id, text, style, and position and size turned from dialog units
// into pixels by the template font's base units; each control gets the dialog's
// font. Then WM_INITDIALOG (lParam: initParam) goes to the procedure. Null when the
// module has no such template or a control's class is not registered.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM initParam);
#define CreateDialogParam CreateDialogParamA
// The same from a template in memory (as a resource script's parser makes it).
struct DialogTemplate;
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialogTemplate, HWND parent,
                                DLGPROC procedure, LPARAM initParam);
#define CreateDialogIndirectParam CreateDialogIndirectParamA
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);

BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears every other button whose id lies from first to last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// ---- painting -------------------------------------------------------------------
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
};
// A context over the window's client area in its top-level window's image,
// clipped to the client area and to every ancestor's.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Marks the window and its descendants to be painted again (the whole client area
// whatever the rectangle).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Paints every marked window of the window's tree, parents before children: erase
// (WM_ERASEBKGND) when asked, then WM_PAINT.
BOOL UpdateWindow(HWND window);

// Frames of raised and sunken controls: an outer and an inner ring of light and
// shadow lines along the rectangle's sides (BF_RECT); BF_MIDDLE also fills the inside
// with the button face.
constexpr UINT BDR_RAISEDOUTER = 0x1;
constexpr UINT BDR_SUNKENOUTER = 0x2;
constexpr UINT BDR_RAISEDINNER = 0x4;
constexpr UINT BDR_SUNKENINNER = 0x8;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT BF_RECT = 0xF;
constexpr UINT BF_MIDDLE = 0x800;
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL OffsetRect(RECT* rect, int dx, int dy);

// The image of a window's area as last painted, after UpdateWindow: pixels row by
// row from the top, 0x00BBGGRR each.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  COLORREF at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
WindowImage CaptureWindow(HWND window);

// ---- input ----------------------------------------------------------------------
// What a system's input queue would do with a mouse event at a point of a top-level
// window: it goes to the window holding the capture, otherwise to the deepest
// visible, enabled, non-transparent window under the point, with the point in that
// window's client coordinates. Returns the procedure's answer.
LRESULT DeliverMouseMessage(HWND topLevel, UINT message, POINT point, WPARAM keys);
