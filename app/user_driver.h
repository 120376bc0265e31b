// UserDriver: acts as the user of the host, through the same input a person gives:
// mouse clicks on the controls of the command panel's pages, typing into an edit
// field and Enter, dragging a spinner, answers to the map browser, the open-file
// dialog and the colour picker that the next click opens, and clicks in a viewport
// (for the host's pick and creation modes). Controls are found by id on any open
// page of the command panel or the material editor. Nothing here reaches into a plug-in: what a click does is up to
// whoever handles it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/graphics_window.h"
#include "host/interface.h"

class UserDriver {
 public:
  explicit UserDriver(ViewExp* viewport = nullptr) : viewport_(viewport) {}

  // The control with this id on an open page of the command panel, else of the
  // material editor; null when none.
  HWND Control(int id) const;
  // A press and release at the middle of the control. Throws std::runtime_error
  // when no page has the control.
  void Click(int id);
  // Clicks into an edit field, selects its text as a double click does, types over
  // it and presses Enter when asked.
  void Type(int id, const std::string& text, bool enter = true);
  // Drags a spinner up by `pixels` (down when negative) one pixel at a time from the
  // middle of its upper half, calling afterMove after each pixel, then lets go.
  void DragSpinner(int id, int pixels, const std::function<void(int moved)>& afterMove = {});

  // What the next dialog of each kind answers.
  void AnswerBrowser(const BrowseAnswer& answer) { GetCOREInterface()->QueueBrowseAnswer(answer); }
  void AnswerFileDialog(std::optional<std::string> path);
  void AnswerColorPicker(std::optional<COLORREF> color);

  // Clicks and moves in the viewport, at a pixel.
  void ClickViewport(IPoint2 at);
  void RightClickViewport(IPoint2 at);
  void MoveInViewport(IPoint2 at);
  // A pixel on the node as the viewport draws it (the middle of its first visible
  // edge on the screen); nullopt when none of it is in view.
  std::optional<IPoint2> PixelOnNode(INode* node) const;

  // Paints what changed and gives the command panel's image.
  WindowImage PanelImage() const { return CaptureWindow(GetCOREInterface()->GetCommandPanel()); }

 private:
  void Mouse(HWND control, UINT message, POINT inControl, WPARAM keys);
  void ViewportMouse(UINT message, IPoint2 at, WPARAM keys);
  ViewExp* viewport_;
};
