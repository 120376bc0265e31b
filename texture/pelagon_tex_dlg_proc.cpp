// The texture's rollup page: its controls, the values they write and the preview
// grid. The grid draws one long sequence of the host generator from Seed, six
// draws a cell, and mixes each cell's colour as the texture mixes an instance's:
// it shows the spread of colours that instances get, not particular instances.
#include "texture/pelagon_tex_dlg_proc.h"

#include <cmath>
#include <iterator>

#include "host/gamma.h"
#include "host/rand_generator.h"
#include "resources/entry_guard.h"
#include "texture/pelagon_tex.h"

namespace {

constexpr int kSeedEdit = 1090, kSeedSpinner = 1091;
constexpr float kSeedScale = 6.f;
constexpr COLORREF kNewSwatch = 0xFFFFFF;

// One colour of the page: its swatch, its amount's edit field and spinner.
struct ColorRow {
  int swatch, edit, spinner;
  Color PelagonTex::*color;
  float PelagonTex::*amount;
  const char* pickerTitle;
};

constexpr ColorRow kRows[6] = {
    {1022, 1093, 1094, &PelagonTex::Color1, &PelagonTex::Amount1, "Color1"},
    {1023, 1095, 1096, &PelagonTex::Color2, &PelagonTex::Amount2, "Color2"},
    {1024, 1097, 1098, &PelagonTex::Color3, &PelagonTex::Amount3, "Color3"},
    {1025, 1099, 1100, &PelagonTex::Color4, &PelagonTex::Amount4, "Color4"},
    {1026, 1101, 1102, &PelagonTex::Color5, &PelagonTex::Amount5, "Color5"},
    {1027, 1103, 1104, &PelagonTex::Color6, &PelagonTex::Amount6, "Color6"},
};

// The spinners' limits are those the texture publishes.
const ParamDef& DefOf(float PelagonTex::*amount, int PelagonTex::*seed) {
  for (const PelagonTexParam& p : kPelagonTexParams) {
    if ((amount && p.amount == amount) || (seed && p.seed == seed)) return p.def;
  }
  return kPelagonTexParams[0].def;
}

// The low 8 bits of trunc(v), for any v: colours are not limited to 0 to 1.
BYTE LowByte(double v) {
  if (!std::isfinite(v)) return 0;
  double low = std::fmod(std::trunc(v), 256.0);
  if (low < 0) low += 256.0;
  return static_cast<BYTE>(low);
}

// A swatch's colour: each channel rounded, the product in single precision.
COLORREF SwatchColor(const Color& c) {
  const auto channel = [](float v) { return LowByte(static_cast<double>(v * 255.f) + 0.5); };
  return RGB(channel(c.r), channel(c.g), channel(c.b));
}

Color FromSwatch(COLORREF c) { return Color(GetRValue(c) / 255.f, GetGValue(c) / 255.f, GetBValue(c) / 255.f); }

// A cell's colour on the page: each channel above 0 to the power g, then cut to a byte.
COLORREF CellColor(const Color& c, double g) {
  const auto channel = [g](float v) {
    const double corrected = v > 0.f ? std::exp(std::log(static_cast<double>(v)) * g) : static_cast<double>(v);
    return LowByte(corrected * 255.0);
  };
  return RGB(channel(c.r), channel(c.g), channel(c.b));
}

void PaintGrid(HDC dc, const PelagonTex& tex) {
  RandGenerator rng;
  rng.srand(tex.Seed);
  rng.Rand01();  // the first value is thrown away, as the texture does
  const double g = gammaMgr.IsEnabled() ? 1.0 / gammaMgr.GetDisplayGamma() : 1.0;
  HBRUSH brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
  for (int column = 0; column < kGridCells; ++column) {
    const int x = kGridLeft + column * kGridCell;
    for (int row = 0; row < kGridCells; ++row) {
      const int y = kGridTop + row * kGridCell;
      SetDCBrushColor(dc, CellColor(tex.MixColors(rng), g));
      const RECT cell{x, y, x + kGridCell, y + kGridCell};
      FillRect(dc, &cell, brush);
    }
  }
}

void SetUpControls(HWND page, PelagonTex& tex) {
  tex.seedSpin = GetISpinner(GetDlgItem(page, kSeedSpinner));
  for (size_t i = 0; i < std::size(kRows); ++i) tex.amountSpin[i] = GetISpinner(GetDlgItem(page, kRows[i].spinner));
  if (ISpinnerControl* seed = tex.seedSpin) {
    const ParamDef& def = DefOf(nullptr, &PelagonTex::Seed);
    seed->LinkToEdit(GetDlgItem(page, kSeedEdit), EDITTYPE_INT);
    seed->SetLimits(static_cast<int>(def.min), static_cast<int>(def.max), FALSE);
    seed->SetScale(kSeedScale);
    seed->SetValue(tex.Seed, FALSE);
  }
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (tex.amountSpin[i]) tex.amountSpin[i]->LinkToEdit(GetDlgItem(page, kRows[i].edit), EDITTYPE_FLOAT);
  }
  for (size_t i = 0; i < std::size(kRows); ++i) {
    tex.colorSwatch[i] = GetIColorSwatch(GetDlgItem(page, kRows[i].swatch), kNewSwatch, kRows[i].pickerTitle);
  }
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const ColorRow& row = kRows[i];
    if (ISpinnerControl* amount = tex.amountSpin[i]) {
      const ParamDef& def = DefOf(row.amount, nullptr);
      amount->SetLimits(static_cast<float>(def.min), static_cast<float>(def.max), FALSE);
      amount->SetAutoScale(TRUE);
      amount->SetValue(tex.*row.amount, FALSE);
    }
    if (tex.colorSwatch[i]) tex.colorSwatch[i]->SetColor(SwatchColor(tex.*row.color), FALSE);
  }
}

void ReleaseControls(PelagonTex& tex) {
  if (tex.seedSpin) ReleaseISpinner(tex.seedSpin);
  tex.seedSpin = nullptr;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (tex.amountSpin[i]) ReleaseISpinner(tex.amountSpin[i]);
    if (tex.colorSwatch[i]) ReleaseIColorSwatch(tex.colorSwatch[i]);
    tex.amountSpin[i] = nullptr;
    tex.colorSwatch[i] = nullptr;
  }
}

// A value notification by control id; whether the grid changes with it. A new seed
// repaints too, so that the grid always shows the values the page holds.
bool ValueChanged(PelagonTex& tex, int id) {
  if (id == kSeedEdit || id == kSeedSpinner) {
    if (tex.seedSpin) tex.Seed = tex.seedSpin->GetIVal();
    return true;
  }
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const ColorRow& row = kRows[i];
    if (id == row.swatch) {
      if (tex.colorSwatch[i]) tex.*row.color = FromSwatch(tex.colorSwatch[i]->GetColor());
      return true;
    }
    if (id == row.edit || id == row.spinner) {
      if (tex.amountSpin[i]) tex.*row.amount = tex.amountSpin[i]->GetFVal();
      return true;
    }
  }
  return false;
}

}  // namespace

INT_PTR PelagonTexDlgProc::DlgProc(TimeValue /*t*/, IParamMap2* /*map*/, HWND hWnd, UINT msg, WPARAM wParam,
                                   LPARAM /*lParam*/) {
  Guarded([&] {
    switch (msg) {
      case WM_INITDIALOG:
        rollupWindow = hWnd;
        SetUpControls(hWnd, *servedTexture);
        break;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        PaintGrid(dc, *servedTexture);
        EndPaint(hWnd, &ps);
        break;
      }
      case WM_DESTROY:
        rollupWindow = nullptr;
        ReleaseControls(*servedTexture);
        break;
      case CC_SPINNER_CHANGE:
      case CC_SPINNER_BUTTONUP:
      case CC_COLOR_CHANGE:
      case WM_CUSTEDIT_ENTER:
        if (ValueChanged(*servedTexture, LOWORD(wParam))) Repaint();
        break;
      default: break;
    }
  });
  return 0;
}

void PelagonTexDlgProc::Repaint() {
  if (rollupWindow == nullptr) return;
  HDC dc = GetDC(rollupWindow);
  if (dc == nullptr) return;
  PaintGrid(dc, *servedTexture);
  ReleaseDC(rollupWindow, dc);
}

void PelagonTexDlgProc::SetThing(ReferenceTarget* m) {
  Guarded([&] {
    if (m == nullptr || m->ClassID() != kPelagonTexClassId) return;
    auto* next = static_cast<PelagonTex*>(m);
    if (next == servedTexture) return;
    PelagonTex* served = servedTexture;
    servedTexture = next;
    if (rollupWindow == nullptr) return;
    // One set of controls, held by the texture served, showing its values.
    ReleaseControls(*served);
    SetUpControls(rollupWindow, *next);
    Repaint();
  });
}
