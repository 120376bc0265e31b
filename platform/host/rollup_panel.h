// RollupPanel: a top-level window that stacks rollup pages made from dialog
// templates, each under its title bar, ordered by category; the command panel and
// the material editor are each one. The window is made on first use and fits its
// pages. Private to platform/host.
#pragma once

#include <vector>

#include "host/interface.h"

class RollupPanel {
 public:
  RollupPanel(const char* className, const char* title) : className_(className), title_(title) {}
  RollupPanel(const RollupPanel&) = delete;
  RollupPanel& operator=(const RollupPanel&) = delete;

  HWND Window();
  // A page of the template below the pages of its category and lower categories;
  // param reaches the procedure's WM_INITDIALOG. Null when the dialog cannot be made.
  HWND AddPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title, LPARAM param,
               int category);
  // Destroys the page; a window that is no page of this panel is left alone.
  void DeletePage(HWND page);
  const std::vector<RollupPage>& Pages() const { return pages_; }

 private:
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Layout();
  void PaintTitles();

  const char* className_;
  const char* title_;
  HWND window_ = nullptr;
  std::vector<RollupPage> pages_;
};
