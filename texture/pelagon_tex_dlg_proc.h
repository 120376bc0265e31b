// PelagonTexDlgProc: the procedure of the texture's rollup page. It sets up the
// seed spinner, the six amount spinners and the six colour swatches from the texture
// it serves, writes every change back into that texture, and paints the "Color
// Result" grid: 30 by 30 cells coloured the way the texture colours 900 instances,
// corrected for the host's display gamma when that is on. The procedure is a member
// of its texture and is never deleted on its own.
#pragma once

#include "host/param_map.h"

class PelagonTex;

class PelagonTexDlgProc final : public ParamMap2UserDlgProc {
 public:
  explicit PelagonTexDlgProc(PelagonTex* texture) : servedTexture(texture) {}

  // Answers 0 for every message.
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override {}
  // Serves another texture: an open page's controls move to it and show its values.
  void SetThing(ReferenceTarget* m) override;
  void Update(TimeValue /*t*/) override {}

  // Paints the grid now, through the page's own device context.
  void Repaint();

  PelagonTex* servedTexture;
  HWND rollupWindow = nullptr;  // the open page; null while none is open
};

// The grid's first cell and its pitch, in pixels of the rollup page.
constexpr int kGridLeft = 13, kGridTop = 110, kGridCell = 10, kGridCells = 30;
