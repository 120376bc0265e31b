// The scatter object in the viewports: an icon of two crossed arrows at the node,
// one light dummy per instance of the last viewport placement (the proxy's box or
// a tetrahedron in it, under the instance's transform), hit testing with the same
// shapes, and the object's bounding boxes. The dummy mesh is built once per call
// and only its vertices are rewritten for each instance.
#include <array>

#include "host/graphics_window.h"
#include "host/inode.h"
#include "resources/entry_guard.h"
#include "scatter/pelagon.h"

namespace {

constexpr int kPickDistancePixels = 4;
constexpr float kIconBoxFactor = 1.1f;

// The two arrows up the object's z axis, in the xz and the yz plane.
std::array<std::array<Point3, 7>, 2> IconPolylines(float c) {
  return {{{Point3(-c, 0.f, -c), Point3(-0.5f * c, 0.f, 0.f), Point3(-c, 0.f, 0.f), Point3(0.f, 0.f, c),
            Point3(c, 0.f, 0.f), Point3(0.5f * c, 0.f, 0.f), Point3(c, 0.f, -c)},
           {Point3(0.f, -c, -c), Point3(0.f, -0.5f * c, 0.f), Point3(0.f, -c, 0.f), Point3(0.f, 0.f, c),
            Point3(0.f, c, 0.f), Point3(0.f, 0.5f * c, 0.f), Point3(0.f, c, -c)}}};
}

void DrawIcon(GraphicsWindow* gw, float dummySize) {
  for (auto& line : IconPolylines(dummySize))
    gw->polyline(static_cast<int>(line.size()), line.data(), nullptr, 0, nullptr);
}

// The box's 12 faces, each with the visibility of its three edges; the hidden edge
// is the diagonal of the side.
void BuildBoxDummy(Mesh& mesh) {
  struct BoxFace {
    DWORD a, b, c;
    int visA, visB, visC;
  };
  static constexpr BoxFace kFaces[12] = {
      {1, 7, 5, 0, 1, 1}, {1, 3, 7, 1, 1, 0},  // maximum x
      {0, 1, 4, 1, 0, 1}, {1, 5, 4, 1, 1, 0},  // minimum y
      {6, 0, 4, 0, 1, 1}, {6, 2, 0, 1, 1, 0},  // minimum x
      {3, 6, 7, 0, 1, 1}, {3, 2, 6, 1, 1, 0},  // maximum y
      {4, 7, 6, 0, 1, 1}, {4, 5, 7, 1, 1, 0},  // maximum z
      {0, 3, 1, 0, 1, 1}, {0, 2, 3, 1, 1, 0},  // minimum z
  };
  mesh.setNumVerts(8);
  mesh.setNumFaces(12);
  for (int f = 0; f < 12; ++f) {
    mesh.faces[f].setVerts(kFaces[f].a, kFaces[f].b, kFaces[f].c);
    mesh.faces[f].setEdgeVisFlags(kFaces[f].visA, kFaces[f].visB, kFaces[f].visC);
  }
}

void BuildPyramidDummy(Mesh& mesh) {
  static constexpr DWORD kFaces[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};
  mesh.setNumVerts(4);
  mesh.setNumFaces(4);
  for (int f = 0; f < 4; ++f) {
    mesh.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
    mesh.faces[f].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_VIS);
  }
}

void SetBoxVertices(Mesh& mesh, const Box3& b) {
  for (int i = 0; i < 8; ++i) mesh.setVert(i, b[i]);
}

// Base on the bottom side with its tip on the far y edge, apex at the top's centre.
void SetPyramidVertices(Mesh& mesh, const Box3& b) {
  mesh.setVert(0, b[0]);
  mesh.setVert(1, b[1]);
  mesh.setVert(2, (b[3] + b[2]) * 0.5f);
  mesh.setVert(3, (b[5] + b[4] + b[6] + b[7]) * 0.25f);
}

// Runs visit(mesh, record) for each instance with the dummy of previewMode under
// the record's transform, until visit returns true; true if it did.
template <class Visit>
bool ForEachDummy(const Pelagon& object, GraphicsWindow* gw, Visit visit) {
  if (object.previewMode != 1 && object.previewMode != 2) return false;
  const bool box = object.previewMode == 1;
  Mesh mesh;
  if (box) BuildBoxDummy(mesh);
  else BuildPyramidDummy(mesh);
  for (const InstanceRecord* r = object.instanceList; r != nullptr; r = r->next) {
    if (box) SetBoxVertices(mesh, r->bounds);
    else SetPyramidVertices(mesh, r->bounds);
    gw->setTransform(r->tm);
    if (visit(mesh)) return true;
  }
  return false;
}

// While it lives, the window picks in a region around the click; its end puts the
// window's drawing limits back, also when a hit test ends early.
class PickingScope {
 public:
  PickingScope(GraphicsWindow* gw, const Matrix3& objectTm, int type, int crossing, IPoint2* p)
      : gw_(gw), savedLimits_(gw->getRndLimits()) {
    gw->setTransform(objectTm);
    MakeHitRegion(region_, type, crossing, kPickDistancePixels, p);
    gw->setHitRegion(&region_);
    gw->setRndLimits((savedLimits_ & ~GW_LIGHTING) | GW_PICK);
    gw->clearHitCode();
  }
  ~PickingScope() { gw_->setRndLimits(savedLimits_); }
  PickingScope(const PickingScope&) = delete;
  PickingScope& operator=(const PickingScope&) = delete;

  HitRegion* region() { return &region_; }

 private:
  GraphicsWindow* gw_;
  HitRegion region_;
  DWORD savedLimits_;
};

Box3 IconCube(const Point3& center, float dummySize) {
  const float half = kIconBoxFactor * dummySize;
  return Box3(center - Point3(half, half, half), center + Point3(half, half, half));
}

}  // namespace

// Without memory for the dummy mesh, what was drawn or hit so far stands.
int Pelagon::Display(TimeValue t, INode* inode, ViewExp* vpt, int /*flags*/) {
  if (inode == nullptr || vpt == nullptr) return 0;
  return Guarded(0, [&] {
    GraphicsWindow* gw = vpt->getGW();
    const Matrix3 objectTm = inode->GetObjectTM(t);
    if (inode->Selected()) {
      gw->setColor(LINE_COLOR, 1.f, 1.f, 1.f);
    } else {
      const Color wire = ColorFromWire(inode->GetWireColor());
      gw->setColor(LINE_COLOR, wire.r, wire.g, wire.b);
    }
    gw->setTransform(objectTm);
    DrawIcon(gw, dummySize);
    Material* material = gw->getMaterial();
    ForEachDummy(*this, gw, [&](Mesh& mesh) {
      mesh.render(gw, material, nullptr, COMP_ALL, 1);
      return false;
    });
    return 0;
  });
}

int Pelagon::HitTest(TimeValue t, INode* inode, int type, int crossing, int /*flags*/, IPoint2* p, ViewExp* vpt) {
  if (inode == nullptr || vpt == nullptr) return 0;
  return Guarded(0, [&] {
    GraphicsWindow* gw = vpt->getGW();
    const Matrix3 objectTm = inode->GetObjectTM(t);
    PickingScope picking(gw, objectTm, type, crossing, p);

    // A dummy hit only answers 1; the icon's hit is also logged with its distance.
    Material* material = gw->getMaterial();
    const bool dummyHit = ForEachDummy(
        *this, gw, [&](Mesh& mesh) { return mesh.select(gw, material, picking.region(), TRUE, 1) != FALSE; });
    if (dummyHit) return 1;
    int result = 0;
    gw->setTransform(objectTm);
    DrawIcon(gw, dummySize);
    if (gw->checkHitCode()) {
      vpt->LogHit(inode, nullptr, gw->getHitDistance(), 0, nullptr);
      result = 1;
    }
    gw->clearHitCode();
    return result;
  });
}

int Pelagon::HitTest(TimeValue t, INode* inode, int type, int crossing, int /*flags*/, IPoint2* p, ViewExp* vpt,
                     ModContext* /*mc*/) {
  // No sub-objects: the region and limits are prepared as for the object, and put back.
  if (inode == nullptr || vpt == nullptr) return 0;
  return Guarded(0, [&] {
    const PickingScope picking(vpt->getGW(), inode->GetObjectTM(t), type, crossing, p);
    return 0;
  });
}

void Pelagon::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* /*vpt*/, Box3& box) {
  // Only the node's position counts: the icon is sized in world units.
  const Point3 translation = inode ? inode->GetObjectTM(t).GetRow(3) : Point3();
  box = IconCube(translation, dummySize);
  box += instanceBounds;  // an empty one adds nothing
}

void Pelagon::GetLocalBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, Box3& box) {
  box = IconCube(Point3(), dummySize);
}

void Pelagon::GetDeformBBox(TimeValue /*t*/, Box3& box, Matrix3* tm, BOOL /*useSel*/) {
  // The host asks for the box of the object's points under tm when it gives one.
  const Box3 cube = IconCube(Point3(), dummySize);
  if (tm == nullptr) {
    box = cube;
    return;
  }
  box.Init();
  for (int i = 0; i < 8; ++i) box += cube[i] * *tm;
}
