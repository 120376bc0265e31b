// Points, vectors and colours of the host: three floats, with the usual arithmetic.
#pragma once

#include <cmath>

class Point3 {
 public:
  float x = 0, y = 0, z = 0;

  constexpr Point3() = default;
  // The float, double and int forms let plain literals of one type be passed without casts. Mixing
  // int and float arguments in one call is ambiguous and does not compile.
  constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Point3(double x_, double y_, double z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}
  // Whole numbers up to 16777216 in magnitude convert exactly; larger ones may be rounded to the
  // nearest float.
  constexpr Point3(int x_, int y_, int z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}

  // Index 0 is x, 1 is y and 2 is z, counted from the address of x, so the order of the three
  // fields matters. The caller keeps i within 0 to 2.
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }

  constexpr Point3 operator-() const { return {-x, -y, -z}; }
  constexpr Point3 operator+(const Point3& p) const { return {x + p.x, y + p.y, z + p.z}; }
  constexpr Point3 operator-(const Point3& p) const { return {x - p.x, y - p.y, z - p.z}; }
  constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  // There is no test for zero: dividing by 0 gives infinities or NaN in the components.
  constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
  // Componentwise product.
  constexpr Point3 operator*(const Point3& p) const { return {x * p.x, y * p.y, z * p.z}; }
  // Dot product, as the host spells it.
  constexpr float operator%(const Point3& p) const { return x * p.x + y * p.y + z * p.z; }
  // Cross product, as the host spells it.
  constexpr Point3 operator^(const Point3& p) const {
    // X ^ Y gives Z: (1, 0, 0) ^ (0, 1, 0) is (0, 0, 1), and swapping the operands flips the sign.
    // In C++ ^ binds more loosely than + and ==, so put the product in parentheses inside larger
    // expressions.
    return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x};
  }
  Point3& operator+=(const Point3& p) {
    x += p.x;
    y += p.y;
    z += p.z;
    return *this;
  }
  Point3& operator-=(const Point3& p) {
    x -= p.x;
    y -= p.y;
    z -= p.z;
    return *this;
  }
  Point3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  Point3& operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }
  // Compares the components exactly, with no tolerance; a point holding a NaN is not even equal to
  // itself.
  constexpr bool operator==(const Point3& p) const = default;

  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Saves the square root when lengths are only compared with each other.
  float LengthSquared() const { return x * x + y * y + z * z; }
  // A unit vector of the same direction; the zero vector stays zero.
  Point3 Normalize() const {
    // For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8). A vector so small that its
    // squares underflow to 0 also counts as zero and comes back unchanged.
    const float l = Length();
    return l == 0.f ? *this : Point3(x / l, y / l, z / l);
  }
};

// Lets the factor stand on the left, which a member operator of Point3 cannot do.
inline constexpr Point3 operator*(float f, const Point3& p) { return p * f; }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline float Length(const Point3& p) { return p.Length(); }
inline constexpr Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
inline constexpr float DotProd(const Point3& a, const Point3& b) { return a % b; }

using UVVert = Point3;
using VertColor = Point3;

class Point2 {
 public:
  float x = 0, y = 0;
  constexpr Point2() = default;
  constexpr Point2(float x_, float y_) : x(x_), y(y_) {}
  constexpr bool operator==(const Point2&) const = default;
};

class IPoint2 {
 public:
  int x = 0, y = 0;
  constexpr IPoint2() = default;
  constexpr IPoint2(int x_, int y_) : x(x_), y(y_) {}
  constexpr bool operator==(const IPoint2&) const = default;
};

// A linear RGB colour.
class Color {
 public:
  float r = 0, g = 0, b = 0;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  // Explicit, so a point or vector does not turn into a colour unnoticed.
  explicit constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
  constexpr Color operator+(const Color& c) const { return {r + c.r, g + c.g, b + c.b}; }
  // Results are not clamped, so components may go above 1.
  constexpr Color operator*(float f) const { return {r * f, g * f, b * f}; }
  constexpr Color operator*(const Color& c) const { return {r * c.r, g * c.g, b * c.b}; }
  constexpr bool operator==(const Color&) const = default;
};

// A colour with alpha.
class AColor {
 public:
  float r = 0, g = 0, b = 0, a = 0;
  // Alpha is 0 here, while the constructors that take a colour default it to 1.
  constexpr AColor() = default;
  constexpr AColor(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
  // Not explicit: a Color passes wherever an AColor is expected and becomes opaque.
  constexpr AColor(const Color& c, float a_ = 1.f) : r(c.r), g(c.g), b(c.b), a(a_) {}
  constexpr bool operator==(const AColor&) const = default;
};
