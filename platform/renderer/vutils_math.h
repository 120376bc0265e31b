// The renderer's vector types: Vector, Matrix (three rows), Transform (matrix and
// offset) and Box. Points are row vectors: p * T = p * m + offs, like the host.
#pragma once

#include <algorithm>
#include <cmath>

namespace VUtils {

struct Vector {
  float x = 0, y = 0, z = 0;
  constexpr Vector() = default;
  constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  constexpr Vector operator+(const Vector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  constexpr Vector operator-(const Vector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  constexpr Vector operator-() const { return {-x, -y, -z}; }
  constexpr Vector operator*(float f) const { return {x * f, y * f, z * f}; }
  constexpr bool operator==(const Vector&) const = default;
  Vector& operator+=(const Vector& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  float length() const { return std::sqrt(x * x + y * y + z * z); }
};

inline constexpr float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr Vector cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector normalize(const Vector& v) {
  const float l = v.length();
  return l > 0.f ? v * (1.f / l) : v;
}

// Three rows; a vector v maps to v * M = v.x * f[0] + v.y * f[1] + v.z * f[2].
struct Matrix {
  Vector f[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  constexpr Vector operator*(const Vector& v) const = delete;  // write v * M
  float determinant() const { return dot(cross(f[0], f[1]), f[2]); }
};

inline constexpr Vector operator*(const Vector& v, const Matrix& m) {
  return m.f[0] * v.x + m.f[1] * v.y + m.f[2] * v.z;
}

struct Transform {
  Matrix m;
  Vector offs;
};

inline constexpr Vector operator*(const Vector& p, const Transform& t) { return p * t.m + t.offs; }

// An axis-aligned box; empty while its minimum exceeds its maximum.
struct Box {
  Vector pmin{1e20f, 1e20f, 1e20f};
  Vector pmax{-1e20f, -1e20f, -1e20f};
  bool empty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  void add(const Vector& p) {
    pmin = {std::fmin(pmin.x, p.x), std::fmin(pmin.y, p.y), std::fmin(pmin.z, p.z)};
    pmax = {std::fmax(pmax.x, p.x), std::fmax(pmax.y, p.y), std::fmax(pmax.z, p.z)};
  }
  // Componentwise: minimum by minimum, maximum by maximum, an empty box included.
  // A NaN in b leaves that side as it was.
  Box& operator+=(const Box& b) {
    pmin = {std::min(pmin.x, b.pmin.x), std::min(pmin.y, b.pmin.y), std::min(pmin.z, b.pmin.z)};
    pmax = {std::max(pmax.x, b.pmax.x), std::max(pmax.y, b.pmax.y), std::max(pmax.z, b.pmax.z)};
    return *this;
  }
};

}  // namespace VUtils
