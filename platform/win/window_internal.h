// What the window and painting parts of the Windows layer share: the window record
// behind an HWND, the class registry and the top-level image a window paints into.
// Private to platform/win.
#pragma once

#include <string>
#include <vector>

#include "win/winuser.h"

struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  int extraBytes = 0;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
};

struct HWND__ {
  const WindowClass* windowClass = nullptr;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;
  std::vector<HWND> children;  // creation order: top of the z-order first
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  RECT rect;  // in the parent's client coordinates; a top-level window's place on the screen
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;
  HFONT font = nullptr;
  bool invalid = true;
  bool erase = true;
  // Dialogs: their procedure, message result and the font they made for their controls.
  DLGPROC dialogProc = nullptr;
  LONG_PTR dialogResult = 0;
  HFONT dialogFont = nullptr;
  // Top-level windows: the image of the client area.
  int imageWidth = 0, imageHeight = 0;
  std::vector<COLORREF> image;
};

const WindowClass* FindWindowClass(const char* name);
bool IsLiveWindow(HWND window);
HWND TopLevelOf(HWND window);
// The window's client origin in its top-level window's image.
POINT ClientOriginInImage(HWND window);
// The part of the image the window may paint: its client area within every ancestor's.
RECT VisibleRectInImage(HWND window);
// Sizes a top-level window's image to its client area.
void ResizeImage(HWND window);

// Registers the standard classes (Static, Button, Edit, the dialog class) once.
void RegisterStandardClasses();
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
