// The host's command modes in a viewport: creating an object with the mouse,
// picking nodes through a filter, snapping to the construction plane, and the
// material browser's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/class_desc.h"
#include "host/command_modes.h"
#include "host/interface.h"
#include "host/std_maps.h"

namespace {

// A viewport looking straight down at the XY plane: 100 x 100 pixels over
// x, y in [-10, 10] roughly.
ViewExp TopView() {
  // At a distance of 24 with a 45 degree view, half the width is 24 * tan(22.5°), about 9.94. One
  // pixel is then about 0.2 units, which is the tolerance the tests below use.
  ViewExp view(100, 100);
  view.getGW()->setCamera(Point3(0.f, 0.f, 24.f), Point3(0.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), 45.f);
  return view;
}

// The corners run counter-clockwise as seen from above, and the two faces share the diagonal from
// corner 0 to corner 2. The caller receives the new object and hands it on to a node.
TriObject* Square(float half) {
  TriObject* tri = CreateNewTriObject();
  Mesh& m = tri->mesh;
  m.setNumVerts(4);
  m.setVert(0, -half, -half, 0.f);
  m.setVert(1, half, -half, 0.f);
  m.setVert(2, half, half, 0.f);
  m.setVert(3, -half, half, 0.f);
  m.setNumFaces(2);
  m.faces[0].setVerts(0, 1, 2);
  m.faces[1].setVerts(0, 2, 3);
  return tri;
}

// What a creation callback was told, and what it answers: stop at `stopAt` points.
struct Call {
  int msg;
  int point;
  IPoint2 m;
};
class RecordingCallback : public CreateMouseCallBack {
 public:
  // The call is recorded before anything else, so aborts show up in the list too. An abort returns
  // before the matrix is touched; other messages move the object to the plane point under the
  // pixel. Points count from 0: with stopAt 2, point 0 continues and point 1 stops, while a move
  // continues whatever its point.
  int proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) override {
    calls.push_back({msg, point, m});
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    IPoint2 snapped = m;
    mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D));
    return msg == MOUSE_POINT && point + 1 >= stopAt ? CREATE_STOP : CREATE_CONTINUE;
  }
  // Asked once an object is complete: the answer decides whether the mode stays active for another
  // one.
  BOOL StartNewCreation() override { return again; }
  std::vector<Call> calls;
  int stopAt = 1;
  BOOL again = TRUE;
};
// Created objects all return this one callback, so a test can read the calls without access to the
// object. It is shared between tests and must be reset before each use.
RecordingCallback callback;

class CreatedObject : public GeomObject {
 public:
  CreateMouseCallBack* GetCreateMouseCallBack() override { return &callback; }
  const MCHAR* GetObjectName() override { return "Made"; }
};

class CreatedDesc : public ClassDesc {
 public:
  int IsPublic() override { return 1; }
  // Each call makes a new object and gives it to the caller.
  void* Create(BOOL) override { return new CreatedObject; }
  const MCHAR* ClassName() override { return "Made"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(1, 2); }
  const MCHAR* Category() override { return ""; }
};

class CommandModesTest : public ::testing::Test {
 protected:
  // The interface is shared by the whole process, so nodes, snapping and recorded calls from an
  // earlier test would otherwise leak into this one.
  void SetUp() override {
    GetCOREInterface()->ResetScene();
    GetCOREInterface()->SetSnapState(FALSE);
    callback = RecordingCallback();
  }
  void TearDown() override {
    // The creation mode was started with a pointer to desc, a member of this fixture. It has to
    // end here, before the members are destroyed.
    GetCOREInterface()->StopCreating();
    GetCOREInterface()->ResetScene();
  }
  void Mouse(UINT message, int x, int y) {
    // The left button counts as held during its press alone; moves and releases are sent without
    // it.
    DeliverMouseMessage(view.GetHWnd(), message, POINT{x, y}, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
  }
  ViewExp view = TopView();
  CreatedDesc desc;
};

TEST_F(CommandModesTest, SnapPointFindsTheConstructionPlaneUnderThePixel) {
  Interface* ip = GetCOREInterface();
  IPoint2 centre(50, 50), out;
  const Point3 p = view.SnapPoint(centre, out, nullptr, SNAP_IN_3D);
  EXPECT_NEAR(p.x, 0.f, 0.2f);
  EXPECT_NEAR(p.y, 0.f, 0.2f);
  EXPECT_EQ(p.z, 0.f);
  // Pixel 90 is 40 pixels right of the centre, so about 40 * 0.2 = 8 units out on the plane.
  IPoint2 right(90, 50);
  const Point3 q = view.SnapPoint(right, out);
  EXPECT_GT(q.x, 7.f);
  EXPECT_NEAR(q.y, 0.f, 0.2f);
  EXPECT_EQ(out, right);  // no snapping: the same pixel
  ip->SetSnapState(TRUE);
  ip->SetGridSpacing(5.f);
  const Point3 snapped = view.SnapPoint(right, out);
  // With a spacing of 5, about 7.95 is nearest to 10, not 5. That grid point lies close to the
  // right border of the view, so the returned pixel moves right of 90.
  EXPECT_FLOAT_EQ(snapped.x, 10.f);
  EXPECT_FLOAT_EQ(snapped.y, 0.f);
  EXPECT_GT(out.x, right.x);  // the pixel moves to where the grid point is
  // On a plane lifted by 2 the point is given in the plane's own coordinates.
  ip->SetSnapState(FALSE);
  Matrix3 lifted = TransMatrix(Point3(0.f, 0.f, 2.f));
  // The plane is now 22 from the camera instead of 24, so the same pixel meets it at about 7.3
  // instead of 7.95. The height of 2 is in the matrix, which leaves z at 0 in the plane's own
  // coordinates.
  const Point3 onLifted = view.SnapPoint(right, out, &lifted);
  EXPECT_EQ(onLifted.z, 0.f);
  EXPECT_LT(onLifted.x, q.x);  // nearer the camera, so less far out
}

TEST_F(CommandModesTest, CreationSendsPointsAndMovesUntilTheCallbackStops) {
  Interface* ip = GetCOREInterface();
  struct Case {
    const char* name;
    int stopAt;
    std::vector<UINT> mouse;                 // at increasing x
    std::vector<std::pair<int, int>> calls;  // (msg, point)
    size_t nodes;
  };
  // A move before the first press is not passed on, nor is a release after the callback has
  // stopped. A move carries the number of the point still to come, so after point 0 it reports 1.
  // The abort case uses stopAt 3 so that the callback cannot finish first, and its unfinished
  // object must leave no node.
  const Case kCases[] = {
      {"one click", 1, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}, {{MOUSE_POINT, 0}}, 1},
      {"press, drag, release",
       2,
       {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP},
       {{MOUSE_POINT, 0}, {MOUSE_MOVE, 1}, {MOUSE_POINT, 1}},
       1},
      {"right click aborts",
       3,
       {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_RBUTTONDOWN},
       {{MOUSE_POINT, 0}, {MOUSE_MOVE, 1}, {MOUSE_ABORT, 1}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ip->ResetScene();
    callback = RecordingCallback();
    callback.stopAt = c.stopAt;
    ip->StartCreating(&desc);
    int x = 50;
    // x grows before each message is sent, so the pixels are 60, 70 and 80.
    for (UINT m : c.mouse) Mouse(m, x += 10, 50);
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(callback.calls.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(callback.calls[i].msg, c.calls[i].first) << i;
      EXPECT_EQ(callback.calls[i].point, c.calls[i].second) << i;
    }
    ASSERT_EQ(ip->Nodes().size(), c.nodes);
    if (c.nodes) {
      INode* node = ip->Nodes()[0].get();
      EXPECT_TRUE(node->Selected());
      EXPECT_STREQ(node->GetName(), "Made");
      // The node stands where the last call put the creation matrix.
      IPoint2 last = callback.calls.back().m, out;
      // The position is worked out again from the last recorded pixel: for a drag that is the
      // release, not the first press.
      const Point3 expected = view.SnapPoint(last, out);
      EXPECT_EQ(node->GetNodeTM(0).GetTrans(), expected);
    }
  }
  // StartNewCreation: yes keeps creating, no ends the mode after one object.
  ip->ResetScene();
  // The default stopAt is 1, so each press below completes an object by itself.
  callback = RecordingCallback();
  ip->StartCreating(&desc);
  Mouse(WM_LBUTTONDOWN, 20, 20);
  Mouse(WM_LBUTTONDOWN, 80, 80);
  EXPECT_EQ(ip->Nodes().size(), 2u);
  // The answer is asked for after the next object is finished, so the third press still creates a
  // node and then ends the mode. The fourth press finds no mode and the count stays at 3.
  callback.again = FALSE;
  Mouse(WM_LBUTTONDOWN, 30, 70);
  EXPECT_EQ(ip->GetCreatingClass(), nullptr);
  Mouse(WM_LBUTTONDOWN, 70, 30);
  EXPECT_EQ(ip->Nodes().size(), 3u);
}

struct NameFilter : PickNodeCallback {
  BOOL Filter(INode* node) override { return std::string(node->GetName()) != "refused"; }
};

class RecordingPick : public PickModeCallback {
 public:
  BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int) override {
    // PickNode leaves its hits in the viewport that belongs to the window handle, where Pick reads
    // the closest one. Pick therefore depends on a successful hit test on the same viewport just
    // before it.
    return ip->PickNode(hWnd, m, &filter) != nullptr;
  }
  BOOL Pick(IObjParam*, ViewExp* vpt) override {
    picked = vpt->GetClosestHit()->node;
    // Returning TRUE ends the mode after one pick; a right click does the same.
    return TRUE;
  }
  BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
  void EnterMode(IObjParam*) override { events += "enter "; }
  void ExitMode(IObjParam*) override { events += "exit "; }
  NameFilter filter;
  INode* picked = nullptr;
  std::string events;
};

TEST_F(CommandModesTest, PickModesPickWhatTheFilterAcceptsAndEndOnRightClick) {
  Interface* ip = GetCOREInterface();
  INode* small = ip->CreateObjectNode(Square(2.f));
  small->SetName("small");
  INode* refused = ip->CreateObjectNode(Square(2.f));
  refused->SetName("refused");
  refused->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
  RecordingPick pick;
  ip->SetPickMode(&pick);
  EXPECT_EQ(pick.events, "enter ");
  // Both squares lie on each other: the filter keeps the refused one out.
  Point2 edge;
  // The target is the middle of the squares' right edge at x = 2, about 10 pixels right of the
  // centre, so close to pixel 60.
  view.getGW()->worldToScreen(Point3(2.f, 0.f, 0.f), edge);
  EXPECT_EQ(ip->PickNode(view.GetHWnd(), IPoint2(int(edge.x), int(edge.y)), &pick.filter), small);
  // The count covers the latest pick alone: 1 with the filter, then 2 without it, rather than a
  // running total. A refused node does not enter the hit list.
  EXPECT_EQ(view.HitCount(), 1);
  EXPECT_EQ(ip->PickNode(view.GetHWnd(), IPoint2(int(edge.x), int(edge.y))), small);  // the first of equals
  EXPECT_EQ(view.HitCount(), 2);
  // Pixel row 95 is about 9 units from the centre, well outside squares that reach 2. A miss must
  // not call Pick or end the mode.
  Mouse(WM_LBUTTONDOWN, 50, 95);  // nothing there: the mode goes on
  EXPECT_EQ(ip->GetCurPickMode(), &pick);
  Mouse(WM_LBUTTONDOWN, int(edge.x), int(edge.y));
  EXPECT_EQ(pick.picked, small);
  EXPECT_EQ(ip->GetCurPickMode(), nullptr);
  EXPECT_EQ(pick.events, "enter exit ");
  ip->SetPickMode(&pick);
  Mouse(WM_RBUTTONDOWN, 10, 10);
  EXPECT_EQ(ip->GetCurPickMode(), nullptr);
  ip->SetPickMode(&pick);
  ip->SetPickMode(&pick);  // starting the active mode again ends it
  EXPECT_EQ(ip->GetCurPickMode(), nullptr);
  // Each of the three ways out, a pick, a right click and a repeated start, must call ExitMode
  // exactly once.
  EXPECT_EQ(pick.events, "enter exit enter exit enter exit ");
}

BrowseAnswer Answer(BrowseAnswer::Kind kind, const char* name = "", MtlBase* made = nullptr, bool cancelAfter = false) {
  BrowseAnswer a;
  a.kind = kind;
  a.name = name;
  a.made = made;
  a.cancelAfter = cancelAfter;
  return a;
}

TEST_F(CommandModesTest, TheBrowserAnswersAsTheUserChooses) {
  Interface* ip = GetCOREInterface();
  auto* checker = new CheckerMap;
  checker->SetName("Checker01");
  // The scene now has one map, which the browser can find by name.
  ip->AddSceneMtl(checker);
  struct Case {
    const char* name;
    BrowseAnswer answer;
    DWORD flags;
    bool found, isNew, cancelled;
  };
  auto* made = new NoiseMap;
  auto* unwanted = new NoiseMap;
  // Choosing None and cancelling both return null, so a caller has to look at the cancel flag to
  // tell them apart. A choice that the flags do not allow counts as a cancel. In the last case the
  // new map is returned although cancel is set.
  const Case kCases[] = {
      {"a scene map", Answer(BrowseAnswer::kChoose, "Checker01"), 14, true, false, false},
      {"no such map", Answer(BrowseAnswer::kChoose, "Nope"), 14, false, false, true},
      {"a map where materials only are listed", Answer(BrowseAnswer::kChoose, "Checker01"), BROWSE_MATSONLY, false,
       false, true},
      {"None offered", Answer(BrowseAnswer::kNone), 14, false, false, false},
      {"None not offered", Answer(BrowseAnswer::kNone), BROWSE_MAPSONLY, false, false, true},
      {"cancel", Answer(BrowseAnswer::kCancel), 14, false, false, true},
      {"a new map", Answer(BrowseAnswer::kNew, "", made), 14, true, true, false},
      {"a new map, then cancel", Answer(BrowseAnswer::kNew, "", unwanted, true), 14, true, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ip->QueueBrowseAnswer(c.answer);
    // Both start with values that many cases contradict, so an output that the dialog forgot to
    // write would fail those cases.
    BOOL isNew = TRUE, cancel = FALSE;
    MtlBase* result = ip->DoMaterialBrowseDlg(nullptr, c.flags, isNew, cancel);
    EXPECT_EQ(result != nullptr, c.found);
    EXPECT_EQ(isNew != FALSE, c.isNew);
    EXPECT_EQ(cancel != FALSE, c.cancelled);
  }
  // The new map is the scene's now; the cancelled one belongs to nobody.
  EXPECT_EQ(ip->SceneMtls().size(), 2u);
  EXPECT_EQ(unwanted->ReferenceCount(), 0);
  // With no references the map deletes itself here; the scene did not take it, so nothing else
  // would free it.
  unwanted->MaybeAutoDelete();
  BOOL isNew, cancel;
  // Each queued answer serves one call, so the loop has used them up. The request is still
  // recorded with its flags.
  EXPECT_EQ(ip->DoMaterialBrowseDlg(nullptr, 14, isNew, cancel), nullptr);  // nothing queued: cancel
  EXPECT_TRUE(cancel);
  EXPECT_EQ(ip->BrowseRequests().back().flags, 14u);
}

}  // namespace
