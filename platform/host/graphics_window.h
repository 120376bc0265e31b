// GraphicsWindow, ViewExp and HitRegion: a headless viewport. The window projects
// object-space lines through its transform and a pinhole camera and paints them
// into an RGB image; in picking mode (GW_PICK) the same calls test the lines
// against a point hit region instead and record the nearest hit in pixels. The
// viewport is wireframe only: meshes draw their visible edges in the line colour.
#pragma once

#include <vector>

#include "host/matrix3.h"
#include "host/max_types.h"
#include "host/point3.h"
#include "win/windows.h"

class Mesh;

class INode;
class ModContext;
class HitData;

// Drawing limits.
constexpr DWORD GW_WIREFRAME = 0x1;
constexpr DWORD GW_LIGHTING = 0x2;
constexpr DWORD GW_PICK = 0x1000;

// Mesh components to render (Mesh::render's compFlags).
constexpr int COMP_ALL = 0xFF;

// Hit types: only a point region (a click) can be tested here.
constexpr int HITTYPE_POINT = 1;
constexpr int POINT_RGN = 1;

enum ColorType { LINE_COLOR = 0 };

class Material {
 public:
  Point3 Kd{0.5f, 0.5f, 0.5f};  // diffuse
};

class HitRegion {
 public:
  int type = 0;  // POINT_RGN, or 0: a region nothing can hit
  int crossing = TRUE;
  int epsilon = 0;  // pixels
  IPoint2 pt;
};

// A point region of epsi pixels around *p for HITTYPE_POINT; any other type gives a
// region that nothing hits.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p);

class GraphicsWindow {
 public:
  GraphicsWindow(int width, int height);

  int getWinSizeX() const { return width_; }
  int getWinSizeY() const { return height_; }
  // A pinhole camera at position looking at target, horizontal field of view in degrees.
  void setCamera(const Point3& position, const Point3& target, const Point3& up, float fovDeg);

  void setTransform(const Matrix3& objectToWorld) { transform_ = objectToWorld; }
  Matrix3 getTransform() const { return transform_; }
  void setColor(ColorType t, float r, float g, float b);
  Color getLineColor() const { return lineColor_; }
  Material* getMaterial() { return &material_; }
  void setMaterial(const Material& m) { material_ = m; }
  DWORD getRndLimits() const { return rndLimits_; }
  void setRndLimits(DWORD limits) { rndLimits_ = limits; }

  void setHitRegion(HitRegion* hr) { hitRegion_ = hr ? *hr : HitRegion(); }
  void clearHitCode() {
    hitCode_ = FALSE;
    hitDistance_ = 0;
  }
  BOOL checkHitCode() const { return hitCode_; }
  DWORD getHitDistance() const { return hitDistance_; }

  // ct points in object space; closed joins the last to the first. Per-vertex colours
  // (rgb) and edge flags (es) are not used by this wireframe window and may be null.
  void polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es);
  // One object-space line: painted, or tested in picking mode. True when it was hit.
  bool segment(const Point3& a, const Point3& b);
  // Like segment in picking mode, whatever the drawing limits.
  bool hitSegment(const Point3& a, const Point3& b);

  // The eye ray through a point of the window (pixel centres at +0.5), in world space.
  void screenRay(const Point2& screen, Point3& r_origin, Point3& r_direction) const;
  // A world point's place on the window; false behind the camera.
  bool worldToScreen(const Point3& world, Point2& r_screen) const;

  const std::vector<Color>& pixels() const { return pixels_; }
  Color pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  void clear(const Color& background);

 private:
  // The segment on the screen, clipped to the camera's near side; false when behind it.
  bool project(const Point3& a, const Point3& b, Point2& sa, Point2& sb) const;
  void paint(Point2 a, Point2 b);

  int width_, height_;
  std::vector<Color> pixels_;
  Matrix3 transform_;
  Matrix3 cameraFromWorld_;
  float focal_ = 1.f;
  Color lineColor_{1.f, 1.f, 1.f};
  Material material_;
  DWORD rndLimits_ = GW_WIREFRAME | GW_LIGHTING;
  HitRegion hitRegion_;
  BOOL hitCode_ = FALSE;
  DWORD hitDistance_ = 0;
};

// ViewExp::SnapPoint flags.
constexpr DWORD SNAP_IN_3D = 1 << 0;

struct ViewHit {
  INode* node = nullptr;
  DWORD distance = 0;
};

// A viewport: its graphics window, the window's camera, the hits logged by hit
// tests (nearest first on request), and a window of its size that takes the
// viewport's mouse messages for the host's command modes (command_modes.h). A copy
// gets a window of its own when asked.
class ViewExp {
 public:
  ViewExp(int width, int height) : gw_(width, height) {}
  ViewExp(const ViewExp& other) : gw_(other.gw_), hits_(other.hits_) {}
  ViewExp& operator=(const ViewExp& other);
  ~ViewExp();
  GraphicsWindow* getGW() { return &gw_; }
  HWND GetHWnd();
  // The point of the construction plane under a screen point: the world XY plane,
  // or the XY plane of plane2d (plane to world) when given, in that plane's
  // coordinates; snapped to the grid when the host's snapping is on. `out` becomes
  // the snapped point's place on the screen. A ray that misses the plane takes the
  // point below its place 10 units from the eye.
  Point3 SnapPoint(IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0);
  void LogHit(INode* node, ModContext* mc, DWORD dist, ULONG info, HitData* hitdat = nullptr);
  void ClearHitList() { hits_.clear(); }
  int HitCount() const { return static_cast<int>(hits_.size()); }
  const ViewHit* GetClosestHit() const;

 private:
  GraphicsWindow gw_;
  std::vector<ViewHit> hits_;
  HWND window_ = nullptr;
};

// Hit-tests a node's mesh at a point as the viewport draws it (its visible edges
// under the node's object transform); true on a hit, with the distance in the
// window's hit code.
bool HitTestNodeMesh(Mesh& mesh, TimeValue t, INode* inode, int type, int crossing, IPoint2* p, ViewExp* vpt);
