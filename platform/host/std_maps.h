// The host's standard texture maps that scene files offer: a constant, a checker and
// a gradient over a map channel's coordinates, a 3D noise in world or object space,
// and a bitmap (PNG) over a map channel. Colours are linear; the mono value of a
// map is the mean of its colour's three channels, except where a map says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/imtl.h"
#include "host/shade_context.h"

// One colour everywhere. Made from a mono value v, its colour is (v, v, v) and its
// mono value exactly v.
class ConstantMap : public Texmap {
 public:
  explicit ConstantMap(float value) : color_(value, value, value), mono_(value) {}
  explicit ConstantMap(const Color& color) : color_(color), mono_((color.r + color.g + color.b) / 3.f) {}
  void GetClassName(TSTR& s) override { s = "Constant"; }
  AColor EvalColor(ShadeContext& /*sc*/) override { return AColor(color_); }
  float EvalMono(ShadeContext& /*sc*/) override { return mono_; }

 private:
  Color color_;
  float mono_;
};

// Squares of color1 and color2 over (u, v) of a map channel: color1 where
// floor(u * tileU) + floor(v * tileV) is even.
class CheckerMap : public Texmap {
 public:
  Color color1{0.f, 0.f, 0.f}, color2{1.f, 1.f, 1.f};
  int channel = 1;
  float tileU = 1.f, tileV = 1.f;
  void GetClassName(TSTR& s) override { s = "Checker"; }
  AColor EvalColor(ShadeContext& sc) override;
};

// color1 at 0 to color2 at 1 along u (axis 0) or v (axis 1) of a map channel,
// held at the ends outside 0 to 1.
class GradientMap : public Texmap {
 public:
  Color color1{0.f, 0.f, 0.f}, color2{1.f, 1.f, 1.f};
  int channel = 1;
  int axis = 0;
  void GetClassName(TSTR& s) override { s = "Gradient"; }
  AColor EvalColor(ShadeContext& sc) override;
};

// Smooth lattice noise in 3D between color1 (noise 0) and color2 (noise 1), of
// feature size `size`, over the world-space point or the object-space point.
class NoiseMap : public Texmap {
 public:
  Color color1{0.f, 0.f, 0.f}, color2{1.f, 1.f, 1.f};
  float size = 1.f;
  bool objectSpace = false;
  void GetClassName(TSTR& s) override { s = "Noise"; }
  AColor EvalColor(ShadeContext& sc) override;
  // The noise value in [0, 1] at a point (in units of the feature size).
  static float Noise(const Point3& p);
};

// A PNG image over (u, v) of a map channel, repeated `tile` times and filtered
// bilinearly; v = 0 is the image's bottom row. LoadMapFiles reads the file; before
// that, or when it could not be read, the map is black.
class BitmapMap : public Texmap {
 public:
  std::string file;
  int channel = 1;
  float tileU = 1.f, tileV = 1.f;
  void GetClassName(TSTR& s) override { s = "Bitmap"; }
  AColor EvalColor(ShadeContext& sc) override;
  int LoadMapFiles(TimeValue t) override;
  bool Loaded() const { return width_ > 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;  // RGBA, 8 bits a channel, rows top to bottom
};
