/*
 * Projects 3D line segments and either draws them into a pixel buffer or measures them against a
 * click. The fork is in segment(): with GW_PICK set it goes to hitSegment, otherwise to project
 * and paint. Camera, transform, line colour and hit region are read as each segment arrives, so
 * they must be set beforehand. Hits accumulate in the window as a flag and the smallest distance,
 * while ViewExp keeps its own list of logged nodes.
 */
#include "host/graphics_window.h"

#include <algorithm>
#include <cmath>

namespace {

// Lines closer to the camera than this are cut, so nothing divides by a depth near 0.
constexpr float kNearDepth = 1e-3f;

// The nearest point is held between the ends. For a segment from (0,0) to (10,0), the point (14,3)
// gives t 1.4, clamped to 1, and distance 5. A segment of no length is measured from a.
float DistanceToSegment(const Point2& p, const Point2& a, const Point2& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float lengthSquared = dx * dx + dy * dy;
  float t = lengthSquared > 0.f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.f;
  t = std::clamp(t, 0.f, 1.f);
  const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// Cuts the segment to the rectangle (Liang-Barsky); false when it lies outside.
bool ClipToRect(Point2& a, Point2& b, float x0, float y0, float x1, float y1) {
  float t0 = 0.f, t1 = 1.f;
  const float dx = b.x - a.x, dy = b.y - a.y;
  // Negative p means the line enters across that side, positive that it leaves. From (-5,5) to
  // (15,5) in a 0 to 10 square, t0 becomes 0.25 and t1 0.75, so x runs from 0 to 10.
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: no crossing to divide for, only a test of which side the line is on.
    if (p[i] == 0.f) {
      if (q[i] < 0.f) return false;
      continue;
    }
    const float r = q[i] / p[i];
    if (p[i] < 0.f) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  const Point2 start = a;
  a = {start.x + t0 * dx, start.y + t0 * dy};
  b = {start.x + t1 * dx, start.y + t1 * dy};
  return true;
}

}  // namespace

void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p) {
  hr = HitRegion();
  hr.crossing = crossing;
  hr.epsilon = std::max(epsi, 0);
  // Other hit types, or a null point, keep the default type and position.
  if (type == HITTYPE_POINT && p != nullptr) {
    hr.type = POINT_RGN;
    hr.pt = *p;
  }
}

// Sizes below 1 become 1. The buffer is sized from width_ and height_, so the class must declare
// them before pixels_.
GraphicsWindow::GraphicsWindow(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), pixels_(size_t(width_) * height_) {
  setCamera(Point3(0.f, -10.f, 5.f), Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), 45.f);
}

void GraphicsWindow::setCamera(const Point3& position, const Point3& target, const Point3& up, float fovDeg) {
  // Camera space looks down -z with y up, like the renderer's camera.
  Point3 back = (position - target).Normalize();
  if (back.Length() == 0.f) back = Point3(0.f, 0.f, 1.f);
  Point3 right = (up ^ back).Normalize();
  // When up is parallel to the view the cross product vanishes, so another axis stands in: looking
  // straight down, back is (0,0,1) and y is used, which makes right (1,0,0).
  if (right.Length() == 0.f) {
    right = ((std::fabs(back.z) < 0.9f ? Point3(0.f, 0.f, 1.f) : Point3(0.f, 1.f, 0.f)) ^ back).Normalize();
  }
  cameraFromWorld_ = Inverse(Matrix3(right, back ^ right, back, position));
  const float fov = std::clamp(fovDeg, 1.f, 179.f) * kDegToRad;
  // Focal length in pixels, from the horizontal angle: 640 wide at 90 degrees gives 320.
  focal_ = 0.5f * width_ / std::tan(0.5f * fov);
}

void GraphicsWindow::setColor(ColorType t, float r, float g, float b) {
  if (t == LINE_COLOR) lineColor_ = Color(r, g, b);
}

void GraphicsWindow::clear(const Color& background) { std::fill(pixels_.begin(), pixels_.end(), background); }

bool GraphicsWindow::project(const Point3& a, const Point3& b, Point2& sa, Point2& sb) const {
  const Matrix3 cameraFromObject = transform_ * cameraFromWorld_;
  Point3 ca = a * cameraFromObject, cb = b * cameraFromObject;
  // A point that is not a number can neither be drawn nor hit.
  for (const Point3* c : {&ca, &cb}) {
    if (!std::isfinite(c->x) || !std::isfinite(c->y) || !std::isfinite(c->z)) return false;
  }
  const float limit = -kNearDepth;
  // After this at most one end is too near, so the cuts below never divide by a zero depth
  // difference.
  if (ca.z > limit && cb.z > limit) return false;
  if (ca.z > limit) ca = cb + (ca - cb) * ((limit - cb.z) / (ca.z - cb.z));
  if (cb.z > limit) cb = ca + (cb - ca) * ((limit - ca.z) / (cb.z - ca.z));
  auto toScreen = [this](const Point3& c) {
    return Point2(0.5f * width_ + focal_ * c.x / -c.z, 0.5f * height_ - focal_ * c.y / -c.z);
  };
  sa = toScreen(ca);
  sb = toScreen(cb);
  return std::isfinite(sa.x) && std::isfinite(sa.y) && std::isfinite(sb.x) && std::isfinite(sb.y);
}

void GraphicsWindow::paint(Point2 a, Point2 b) {
  // Pixel centres are at +0.5; a line is lit in every pixel its centre line crosses.
  if (!ClipToRect(a, b, 0.f, 0.f, width_ - 1e-3f, height_ - 1e-3f)) return;
  // Steps stay under a pixel on both axes, so no pixel is skipped: a length of 10.2 gives 12. The
  // added 1 keeps the divisor above zero for a single point.
  const int steps = static_cast<int>(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / steps;
    const int x = static_cast<int>(a.x + t * (b.x - a.x));
    const int y = static_cast<int>(a.y + t * (b.y - a.y));
    if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[size_t(y) * width_ + x] = lineColor_;
  }
}

void GraphicsWindow::screenRay(const Point2& screen, Point3& r_origin, Point3& r_direction) const {
  const Matrix3 worldFromCamera = Inverse(cameraFromWorld_);
  // Undoes the projection at depth 1; the middle of the screen gives (0, 0, -1).
  const Point3 inCamera((screen.x - 0.5f * width_) / focal_, -(screen.y - 0.5f * height_) / focal_, -1.f);
  r_origin = worldFromCamera.GetTrans();
  r_direction = worldFromCamera.VectorTransform(inCamera).Normalize();
}

bool GraphicsWindow::worldToScreen(const Point3& world, Point2& r_screen) const {
  const Point3 c = world * cameraFromWorld_;
  // Takes world coordinates, so transform_ is not applied; on this failure r_screen is left
  // unchanged.
  if (c.z > -kNearDepth) return false;
  r_screen = Point2(0.5f * width_ + focal_ * c.x / -c.z, 0.5f * height_ - focal_ * c.y / -c.z);
  return std::isfinite(r_screen.x) && std::isfinite(r_screen.y);
}

bool GraphicsWindow::hitSegment(const Point3& a, const Point3& b) {
  Point2 sa, sb;
  if (hitRegion_.type != POINT_RGN || !project(a, b, sa, sb)) return false;
  // Measured from the centre of the clicked pixel.
  const Point2 click(hitRegion_.pt.x + 0.5f, hitRegion_.pt.y + 0.5f);
  const float distance = DistanceToSegment(click, sa, sb);
  if (distance > static_cast<float>(hitRegion_.epsilon)) return false;
  const DWORD pixels = static_cast<DWORD>(distance);
  // hitDistance_ counts only once hitCode_ is set, so the first hit always stores its distance and
  // later ones only a smaller one.
  if (!hitCode_ || pixels < hitDistance_) hitDistance_ = pixels;
  hitCode_ = TRUE;
  return true;
}

bool GraphicsWindow::segment(const Point3& a, const Point3& b) {
  if (rndLimits_ & GW_PICK) return hitSegment(a, b);
  Point2 sa, sb;
  if (project(a, b, sa, sb)) paint(sa, sb);
  return false;
}

void GraphicsWindow::polyline(int ct, Point3* xyz, Point3* /*rgb*/, int closed, int* /*es*/) {
  if (xyz == nullptr || ct < 2) return;
  for (int i = 0; i + 1 < ct; ++i) segment(xyz[i], xyz[i + 1]);
  // With two points the closing line would only repeat the first.
  if (closed && ct > 2) segment(xyz[ct - 1], xyz[0]);
}

void ViewExp::LogHit(INode* node, ModContext* /*mc*/, DWORD dist, ULONG /*info*/, HitData* /*hitdat*/) {
  hits_.push_back({node, dist});
}

const ViewHit* ViewExp::GetClosestHit() const {
  if (hits_.empty()) return nullptr;
  // On equal distances the hit logged first wins. The pointer refers into hits_, so do not keep it
  // while more hits are logged.
  return &*std::min_element(hits_.begin(), hits_.end(),
                            [](const ViewHit& a, const ViewHit& b) { return a.distance < b.distance; });
}
