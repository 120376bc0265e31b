// The scatter object's rollup, driven as a user drives it: the module is loaded
// like the host loads it, the object's pages open through the host's editing path,
// and clicks, typing, drags and dialog answers go through the user driver. What the
// page did is read back through the parameters and placements the object publishes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/user_driver.h"
#include "host/custom_controls.h"
#include "host/interface.h"
#include "host/primitives.h"
#include "host/std_maps.h"
#include "support/plugin_faces.h"
#include "support/plugin_fixture.h"
#include "support/proxy_fixture.h"
#include "support/triangle_node.h"
#include "win/commdlg.h"

namespace {

// Drives one scatter object's rollup through simulated clicks, typing, drags and dialog answers,
// then checks its published parameters and placed transforms. SetUp builds a scene with a ground
// triangle, a one-voxel proxy and an object that previews 20 instances. A test sets any starting
// values, calls Open, acts through the driver and reads back with the small helpers. The editing
// flag says whether TearDown still has to close the pages, so a test that closes them itself must
// clear it. TearDown then expects no page and no custom control interface to be left.
class RollupTest : public PluginTest {
 protected:
  // Parameters are set before any page opens, so the page has to pick them up when Open runs. The
  // dialog answers and requests are cleared first because they live outside the fixture and could
  // carry over from another test.
  void SetUp() override {
    PluginTest::SetUp();
    ClearOpenFileAnswers();
    ClearOpenFileRequests();
    // One voxel holding a box 0.2 units on a side is enough, since the tests look at where
    // instances land and not at their shape.
    ASSERT_TRUE(WriteProxyFile(proxy.path(), {{BoxVoxel({{0, 0, 0}, {0.2f, 0.2f, 0.2f}})}}));
    Interface* ip = GetCOREInterface();
    surface = TriangleNode();
    surface->SetName("Ground");
    object = static_cast<Object*>(objectDesc()->Create(FALSE));
    node = ip->CreateObjectNode(object);
    IPublishedParams& p = params();
    ASSERT_EQ(SetParam(p, "proxyFile", TextValue(proxy.c_str())), ParamResult::kOk);
    ASSERT_EQ(SetParam(p, "surfaceNodeHandle", NodeValue(surface->GetHandle())), ParamResult::kOk);
    ASSERT_EQ(SetParam(p, "previewCount", IntValue(20)), ParamResult::kOk);
    // The camera stands 30 units up the Z axis and looks down at the origin, with Y up on the
    // screen. The viewport clicks in the picking test depend on this view.
    view.getGW()->setCamera(Point3(0.f, 0.f, 30.f), Point3(0.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), 45.f);
  }
  // The pages have to close before the two counts are read, because an open page holds its control
  // interfaces. Both checks run before the base class takes the scene down.
  void TearDown() override {
    if (editing) object->EndEditParams(GetCOREInterface(), 0, nullptr);
    EXPECT_EQ(CustomControlInterfacesInUse(), 0);
    EXPECT_TRUE(GetCOREInterface()->RollupPages().empty());
    PluginTest::TearDown();
  }
  // The records are cleared after the pages open, so the notification and redraw counts start at
  // zero and whatever opening caused is not counted.
  void Open() {
    object->BeginEditParams(GetCOREInterface(), 0, nullptr);
    editing = true;
    GetCOREInterface()->ClearRecords();
  }
  IPublishedParams& params() { return ParamsOf(object); }
  ParamValue P(const char* name) { return Param(params(), name); }
  std::vector<Matrix3> Placed() { return Instances(PlacementOf(object)); }
  // GetWindowText cuts what does not fit, so text beyond 1099 characters would come back
  // shortened. A control without text gives an empty string.
  std::string Text(int id) {
    char text[1100] = "";
    GetWindowText(driver.Control(id), text, sizeof(text));
    return text;
  }
  bool Checked(int id) { return SendMessage(driver.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // The interface is released before returning because TearDown counts those still in use; leaving
  // one out would fail the test that called this. A control that yields no button reads as not
  // pressed.
  bool ButtonPressed(int id) {
    ICustButton* button = GetICustButton(driver.Control(id));
    const bool pressed = button && button->IsChecked();
    ReleaseICustButton(button);
    return pressed;
  }
  // The count runs on from Open, so a test interested in one action takes it before and after and
  // compares the difference.
  size_t Notifications() { return GetCOREInterface()->Notifications().size(); }
  size_t Redraws() { return GetCOREInterface()->RedrawRequests().size(); }

  TempProxyFile proxy{"rollup"};
  INode* surface = nullptr;
  Object* object = nullptr;
  INode* node = nullptr;
  // Declared ahead of the driver, which is given its address, so the view is built first and
  // destroyed last.
  ViewExp view{200, 200};
  UserDriver driver{&view};
  // True from Open until a test ends the editing itself. Left true after that, TearDown would call
  // EndEditParams a second time, or on an object already deleted.
  bool editing = false;
};

TEST_F(RollupTest, EditingOpensAboutAndParametersAndClosingGivesEverythingBack) {
  EXPECT_EQ(CustomControlInterfacesInUse(), 0);
  Open();
  const auto& pages = GetCOREInterface()->RollupPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "About");
  EXPECT_EQ(pages[0].dialogTemplate, 115);
  EXPECT_EQ(pages[1].title, "Parameters");
  EXPECT_EQ(pages[1].dialogTemplate, 114);
  EXPECT_EQ(pages[0].category, 4000);
  char about[64];
  // The version text belongs to the About page's first child window, not to the page window
  // itself, hence the step through GW_CHILD.
  GetWindowText(GetWindow(pages[0].window, GW_CHILD), about, sizeof(about));
  EXPECT_STREQ(about, "Pelagon 1.32");
  // 19 spinners, the proxy edit and three buttons are held while the page is open.
  EXPECT_EQ(CustomControlInterfacesInUse(), 23);
  // While editing, a placement redraws the viewports.
  driver.Click(1026);
  EXPECT_EQ(Redraws(), 1u);
  object->EndEditParams(GetCOREInterface(), 0, nullptr);
  editing = false;
  EXPECT_EQ(CustomControlInterfacesInUse(), 0);
  EXPECT_TRUE(GetCOREInterface()->RollupPages().empty());
  // Closed, the object's placement asks for no redraw any more.
  ASSERT_EQ(SetParam(params(), "autoUpdate", IntValue(TRUE)), ParamResult::kOk);
  // Asking for the validity with auto update on is what would bring the object up to date here.
  // The redraw count has to stay at the 1 recorded while the page was open.
  object->ObjectValidity(0);
  EXPECT_EQ(Redraws(), 1u);
}

// Every value is set before Open, so the page can show it only by reading the members as it opens.
// Controls whose members are not set here show the defaults or what SetUp chose.
TEST_F(RollupTest, ThePageShowsTheMembersAsTheyAreWhenItOpens) {
  auto* checker = new CheckerMap;
  checker->SetName("Checker01");
  GetCOREInterface()->AddSceneMtl(checker);
  IPublishedParams& p = params();
  ASSERT_EQ(SetParam(p, "seed", IntValue(321)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "rotateY", FloatValue(12.5f)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "startOrientation", IntValue(2)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "previewMode", IntValue(2)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "loopMode", IntValue(0)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "countMaskOn", IntValue(FALSE)), ParamResult::kOk);
  ASSERT_EQ(SetParam(p, "scaleMask", MapValue(checker)), ParamResult::kOk);
  Open();
  struct Case {
    int id;
    std::string text;
  };
  // Integers show without decimals and floats with one, as in 20 and 100.0. The preview count 20
  // and the name Ground come from SetUp, while 10000, 100.0, 1 and 1.0 are defaults. A mask button
  // without a map reads None.
  const Case kTexts[] = {{1024, proxy.path()}, {1065, "10000"}, {1090, "321"},      {1075, "12.5"},
                         {1067, "100.0"},      {1104, "1"},     {1073, "20"},       {1063, "1.0"},
                         {1022, "Ground"},     {1023, "None"},  {1027, "Checker01"}};
  for (const Case& c : kTexts) EXPECT_EQ(Text(c.id), c.text) << c.id;
  struct Check {
    int id;
    bool checked;
  };
  // The radio ids count up from the first of their group, so start orientation 2 is 1110 + 2 =
  // 1112 and preview mode 2 is 1087 + 2 = 1089. Loop mode 0 is the first of its pair, 1116.
  const Check kChecks[] = {{1112, true},  {1114, false}, {1089, true},  {1088, false}, {1116, true}, {1117, false},
                           {1092, false}, {1097, true},  {1095, false}, {1108, false}, {1096, false}};
  for (const Check& c : kChecks) EXPECT_EQ(Checked(c.id), c.checked) << c.id;
  EXPECT_FALSE(ButtonPressed(1022));
}

// The steps form one session and cannot be reordered: each expected count depends on what earlier
// steps typed and on whether auto update was left on.
TEST_F(RollupTest, AutoUpdateAndManualDecideWhenChangesPlace) {
  Open();
  struct Step {
    const char* name;
    std::function<void(UserDriver&)> act;
    // The number of dummies after the step, which lags behind the preview count while changes
    // wait. After 9 is typed there are still 7.
    size_t instances;
    bool movedFromBefore;  // whether the transforms changed
  };
  const Step kSteps[] = {
      {"first change: nothing placed yet, so it places", [](UserDriver& d) { d.Type(1073, "7"); }, 7, true},
      {"auto update off: the preview count waits", [](UserDriver& d) { d.Type(1073, "9"); }, 7, false},
      {"auto update off: the seed waits", [](UserDriver& d) { d.Type(1090, "5"); }, 7, false},
      {"Manual places with both", [](UserDriver& d) { d.Click(1026); }, 9, true},
      {"waits again", [](UserDriver& d) { d.Type(1073, "4"); }, 9, false},
      {"Auto Update on places at once", [](UserDriver& d) { d.Click(1096); }, 4, true},
      {"Auto Update off keeps the dummies", [](UserDriver& d) { d.Click(1096); }, 4, false},
  };
  // Nothing has been placed at this point, so the first step is compared with an empty list and
  // any placement counts as a move.
  std::vector<Matrix3> before = Placed();
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    s.act(driver);
    const std::vector<Matrix3> now = Placed();
    EXPECT_EQ(now.size(), s.instances);
    // Whole transforms are compared exactly, so a new seed that placed at once would show here
    // even though the number of instances stays 7.
    EXPECT_EQ(now != before, s.movedFromBefore);
    before = now;
  }
  // The members take typed values at once, even while the dummies wait: seed 5 was typed with auto
  // update off. Two clicks on 1096 leave auto update off again.
  EXPECT_EQ(P("seed").i, 5);
  EXPECT_EQ(P("previewCount").i, 4);
  EXPECT_EQ(P("autoUpdate").i, FALSE);
}

TEST_F(RollupTest, DraggingASpinnerPlacesAtEveryValueWithAutoUpdateOnly) {
  Open();
  // Places once up front. With nothing placed yet, the first change would place even with auto
  // update off, and the first pass would then not see the dummies wait.
  driver.Click(1026);
  for (const BOOL autoUpdate : {FALSE, TRUE}) {
    SCOPED_TRACE(autoUpdate ? "auto update on" : "auto update off");
    // The box toggles, so it is clicked only when its state differs. Switching it on places at
    // once, which is why the counts below are taken after this line.
    if (P("autoUpdate").i != autoUpdate) driver.Click(1096);
    const size_t placedBefore = Placed().size();
    const size_t notificationsBefore = Notifications();
    int changes = 0;
    // The callback runs at each new value while the button is still held, so it sees the state in
    // the middle of the drag and not just the result.
    driver.DragSpinner(1074, 5, [&](int) {
      ++changes;
      // In the first pass the preview count climbs from 20 to 25 while the dummies stay at 20. In
      // the second it climbs from 25 to 30 and the dummies follow it.
      const size_t expected = autoUpdate ? static_cast<size_t>(P("previewCount").i) : placedBefore;
      EXPECT_EQ(Placed().size(), expected);
    });
    EXPECT_EQ(changes, 5);
    // One notification per update, and one more per placement; the release updates too.
    const size_t updates = 6;
    // Five values and the release make 6 updates: 6 notifications with auto update off, and 12
    // with it on, where each update also places.
    EXPECT_EQ(Notifications() - notificationsBefore, autoUpdate ? 2 * updates : updates);
  }
  EXPECT_EQ(P("previewCount").i, 30);  // 20 and a step of 1 per pixel, twice
}

// Each spinner is pushed past both ends of its range, set to a middle value and dragged by one
// pixel. The 19 rows match the 19 spinners counted in the opening test.
TEST_F(RollupTest, SpinnersHaveTheirKindsLimitsAndScales) {
  struct Case {
    int edit, spinner;
    const char* member;
    bool integer;
    double min, max;
    float scale;
  };
  constexpr float kAuto = 0.f;
  const Case kCases[] = {
      {1065, 1066, "count", true, 0, 10000000, kAuto},       {1090, 1091, "seed", true, 0, 65535, 6},
      {1067, 1068, "scaleFrom", false, 0.00001, 1e7, kAuto}, {1069, 1070, "scaleTo", false, 0.00001, 1e7, kAuto},
      {1093, 1094, "minScale", false, 0, 1e7, kAuto},        {1071, 1072, "rotateX", false, 0, 360, 0.3f},
      {1075, 1076, "rotateY", false, 0, 360, 0.3f},          {1077, 1078, "rotateZ", false, 0, 360, 0.3f},
      {1079, 1080, "useNormal", false, 0, 10, kAuto},        {1081, 1082, "moveXFrom", false, -1e7, 1e7, kAuto},
      {1083, 1084, "moveYFrom", false, -1e7, 1e7, kAuto},    {1085, 1086, "moveZFrom", false, -1e7, 1e7, kAuto},
      {1098, 1099, "moveXTo", false, -1e7, 1e7, kAuto},      {1100, 1101, "moveYTo", false, -1e7, 1e7, kAuto},
      {1102, 1103, "moveZTo", false, -1e7, 1e7, kAuto},      {1104, 1105, "samples", true, 1, 100, kAuto},
      {1106, 1107, "speed", false, 0, 10000, kAuto},         {1073, 1074, "previewCount", true, 0, 100000, kAuto},
      {1063, 1064, "dummySize", false, 0.00001, 1e7, kAuto},
  };
  // Keep the placements these values set off quick: no surface.
  ASSERT_EQ(SetParam(params(), "surfaceNodeHandle", NodeValue(0)), ParamResult::kOk);
  Open();
  // A parameter value keeps integers and floats in separate fields, so the row's kind decides
  // which to read. Both come back as double to share the checks.
  auto value = [&](const Case& c) { return c.integer ? double(P(c.member).i) : double(P(c.member).f); };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    // 1e9 lies above the largest maximum in the table, 1e7, and -1e9 below the smallest minimum,
    // so both texts must be clamped in every row.
    driver.Type(c.edit, "1e9");
    EXPECT_FLOAT_EQ(float(value(c)), float(c.max));
    driver.Type(c.edit, "-1e9");
    EXPECT_FLOAT_EQ(float(value(c)), float(c.min));
    // 2.5 is inside every range and away from both ends, so the drag that follows has room to move
    // and starts from a known value.
    driver.Type(c.edit, "2.5");
    EXPECT_FLOAT_EQ(float(value(c)), c.integer ? 3.f : 2.5f);  // integers round
    // One pixel of a drag moves by the scale (the automatic one is 1% of 2.5, at least 0.1 or 1).
    driver.DragSpinner(c.spinner, 1);
    // Worked through: rotateX goes from 2.5 to 2.8, an automatic float from 2.5 to 2.6, the seed
    // from 3 to 9 and an automatic integer from 3 to 4.
    const float step = c.scale != kAuto ? c.scale : c.integer ? 1.f : 0.1f;
    EXPECT_NEAR(value(c), (c.integer ? 3.0 : 2.5) + (c.integer ? std::round(step) : step), 1e-5);
  }
}

TEST_F(RollupTest, RadioGroupsAndCheckBoxesSetTheirMembers) {
  Open();
  struct Case {
    int id;
    const char* member;
    int value;
    // Buttons of the same group that must be off after the click. Some rows list only a few of
    // them, such as the one that was on before.
    std::vector<int> cleared;
  };
  const Case kCases[] = {
      {1110, "startOrientation", 0, {1111, 1112, 1113, 1114, 1115}},
      {1113, "startOrientation", 3, {1110, 1114}},
      {1115, "startOrientation", 5, {1113, 1114}},
      {1087, "previewMode", 0, {1088, 1089}},
      {1089, "previewMode", 2, {1087, 1088}},
      {1116, "loopMode", 0, {1117}},
      {1117, "loopMode", 1, {1116}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    driver.Click(c.id);
    // The member holds the button's place in its group, counted from zero: 1113 - 1110 gives start
    // orientation 3.
    EXPECT_EQ(P(c.member).i, c.value);
    EXPECT_TRUE(Checked(c.id));
    for (int other : c.cleared) EXPECT_FALSE(Checked(other)) << other;
  }
  EXPECT_TRUE(Checked(1117));  // the groups do not touch each other
  EXPECT_TRUE(Checked(1115));
  struct Box {
    int id;
    const char* member;
  };
  const Box kBoxes[] = {{1095, "movePivotToCenter"},
                        {1092, "countMaskOn"},
                        {1097, "scaleMaskOn"},
                        {1108, "fractionalFrames"},
                        {1096, "autoUpdate"}};
  for (const Box& b : kBoxes) {
    SCOPED_TRACE(b.member);
    // Read before the click, so the check holds whichever way the box starts. Some are on by
    // default and others are off.
    const int was = P(b.member).i;
    driver.Click(b.id);
    EXPECT_EQ(P(b.member).i, was ? FALSE : TRUE);
    EXPECT_EQ(Checked(b.id), !was);
  }
}

// A map that says when it is deleted.
bool newMapDeleted = false;
// The destructor reports to a flag outside the object, because the object is gone when the test
// looks. Marking it override means it compiles only while the base destructor is virtual, so
// deleting through a base pointer still reaches it.
struct NewMap : CheckerMap {
  ~NewMap() override { newMapDeleted = true; }
};

// The answers come in a fixed order: choosing the noise map first gives the two cancelled answers
// something to keep, and None comes last because it empties the mask.
TEST_F(RollupTest, MaskButtonsTakeTheBrowsersAnswer) {
  auto* noise = new NoiseMap;
  noise->SetName("Noise01");
  GetCOREInterface()->AddSceneMtl(noise);
  Open();
  struct Mask {
    int button;
    const char* member;
  };
  for (const Mask m : {Mask{1023, "countMask"}, Mask{1027, "scaleMask"}}) {
    SCOPED_TRACE(m.member);
    BrowseAnswer choose;
    choose.kind = BrowseAnswer::kChoose;
    choose.name = "Noise01";
    driver.AnswerBrowser(choose);
    driver.Click(m.button);
    EXPECT_EQ(P(m.member).map, noise);
    EXPECT_EQ(Text(m.button), "Noise01");
    EXPECT_EQ(GetCOREInterface()->BrowseRequests().back().flags, 14u);
    // The browser opens over the Parameters page, which is the second page; the file dialog
    // belongs to the main window instead.
    EXPECT_EQ(GetCOREInterface()->BrowseRequests().back().parent, GetCOREInterface()->RollupPages()[1].window);

    driver.AnswerBrowser(BrowseAnswer{});  // cancel
    driver.Click(m.button);
    EXPECT_EQ(P(m.member).map, noise);

    // Reset on every pass, since the flag is still true from the first mask when the second one is
    // tried.
    newMapDeleted = false;
    BrowseAnswer madeThenCancelled;
    madeThenCancelled.kind = BrowseAnswer::kNew;
    // The test keeps no pointer to this map and never deletes it, so its deletion has to come from
    // the cancelled browse.
    madeThenCancelled.made = new NewMap;
    madeThenCancelled.cancelAfter = true;
    driver.AnswerBrowser(madeThenCancelled);
    driver.Click(m.button);
    EXPECT_TRUE(newMapDeleted);  // nothing held it
    EXPECT_EQ(P(m.member).map, noise);

    BrowseAnswer none;
    none.kind = BrowseAnswer::kNone;
    driver.AnswerBrowser(none);
    driver.Click(m.button);
    EXPECT_EQ(P(m.member).map, nullptr);
    EXPECT_EQ(Text(m.button), "None");
  }
}

// Clicking the file button counts as an edit whatever the answer. A cancel keeps the path but
// causes the same two notifications and two redraws as a chosen file.
TEST_F(RollupTest, TheProxyDialogFillsTheFullPathAndACancelStillNotifies) {
  Open();
  driver.Click(1026);  // placed, so updates notify once and place no more
  const std::filesystem::path full = std::filesystem::absolute(proxy.path());
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string proxyFile;
  };
  const Case kCases[] = {
      {"a relative path", std::filesystem::relative(full).string(), full.string()},
      {"cancel", std::nullopt, full.string()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t notifications = Notifications(), redraws = Redraws();
    // Taken before the click because the dialog starts from the path held at that moment, file
    // name included, and the answer may replace it.
    const std::string before = P("proxyFile").text;
    driver.AnswerFileDialog(c.answer);
    driver.Click(1025);
    EXPECT_EQ(std::string(P("proxyFile").text), c.proxyFile);
    EXPECT_EQ(Text(1024), c.proxyFile);
    // The dialog's own notification and redraw, then the update step's.
    EXPECT_EQ(Notifications() - notifications, 2u);
    EXPECT_EQ(Redraws() - redraws, 2u);
    EXPECT_EQ(GetCOREInterface()->Notifications().back().part, PART_ALL);
    // The newest request is the one this click made. The reference is used only within this pass,
    // before another dialog can add to the list.
    const OpenFileRequest& r = OpenFileRequests().back();
    EXPECT_EQ(r.owner, GetCOREInterface()->GetMAXHWnd());
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].first, "vrmesh");
    EXPECT_EQ(r.filters[0].second, "*.vrmesh");
    // Windows counts dialog filters from 1, so 1 selects filters[0].
    EXPECT_EQ(r.filterIndex, 1u);
    EXPECT_EQ(r.initialDir, before);
    EXPECT_EQ(r.flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    EXPECT_EQ(r.bufferSize, 256u);
  }
  // A path typed into the field is taken as it is; a missing file places nothing.
  driver.Click(1096);
  // Auto update was switched on just before, so the typed path takes effect at once. With it off,
  // the earlier dummies would stay and the list would not be empty.
  driver.Type(1024, "/no/such/file.vrmesh");
  EXPECT_STREQ(P("proxyFile").text, "/no/such/file.vrmesh");
  EXPECT_TRUE(Placed().empty());
}

// A light: a scene node whose object does not become a triangle mesh.
class TestLight : public Object {
 public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  using Object::HitTest;
  // Gives the light a square that clicks can hit. Without it, a click there would be no different
  // from one on empty space, and the refusal of a light would go untested.
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) override {
    Mesh square = PlaneObject().BuildMesh();
    return HitTestNodeMesh(square, t, inode, type, crossing, p, vpt);
  }
};

// Coordinates are cut to whole pixels, not rounded. A point that does not project is reported
// through EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a value.
IPoint2 PixelOf(ViewExp& view, const Point3& world) {
  Point2 s;
  EXPECT_TRUE(view.getGW()->worldToScreen(world, s));
  return IPoint2(static_cast<int>(s.x), static_cast<int>(s.y));
}

// Ground, plane, light and the object's own node are moved to different places so that clicks can
// tell them apart. The pick mode is then tried with targets it refuses, a right click and finally
// a valid plane.
TEST_F(RollupTest, PickingTheSurfaceRefusesWhatCannotBeAMeshAndShowsTheNameAtOnce) {
  Interface* ip = GetCOREInterface();
  surface->SetNodeTM(0, TransMatrix(Point3(-8.f, 0.f, 0.f)));
  auto* planeObject = new PlaneObject;
  planeObject->width = planeObject->length = 4.f;
  INode* plane = ip->CreateObjectNode(planeObject);
  plane->SetName("Plane01");
  plane->SetNodeTM(0, TransMatrix(Point3(6.f, 4.f, 0.f)));
  INode* light = ip->CreateObjectNode(new TestLight);
  light->SetName("Light01");
  light->SetNodeTM(0, TransMatrix(Point3(0.f, 8.f, 0.f)));
  node->SetNodeTM(0, TransMatrix(Point3(0.f, -8.f, 0.f)));
  Open();
  driver.Click(1026);
  const std::vector<Matrix3> onGround = Placed();
  ASSERT_FALSE(onGround.empty());

  driver.Click(1022);
  EXPECT_NE(ip->GetCurPickMode(), nullptr);
  EXPECT_TRUE(ButtonPressed(1022));
  // Taken once the mode is running. The refused clicks, the right click and the pick itself must
  // add nothing, so the button press that restarts the mode accounts for the single extra
  // notification checked later.
  const size_t notifications = Notifications();
  struct Refused {
    const char* name;
    IPoint2 at;
  };
  const Refused kRefused[] = {
      {"a light", PixelOf(view, Point3(5.f, 8.f, 0.f))},                    // the right edge of its square
      {"the object's own node", PixelOf(view, Point3(-0.5f, -8.f, 0.5f))},  // on its icon
      {"empty space", IPoint2(2, 2)},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    driver.ClickViewport(r.at);
    // A refused click leaves the mode running, so the user can try again without pressing the
    // button a second time.
    EXPECT_NE(ip->GetCurPickMode(), nullptr);
    EXPECT_EQ(P("surfaceNodeHandle").node, surface->GetHandle());
  }
  // A right click ends the mode with the surface as it was.
  driver.RightClickViewport(IPoint2(100, 100));
  EXPECT_EQ(ip->GetCurPickMode(), nullptr);
  EXPECT_FALSE(ButtonPressed(1022));
  EXPECT_EQ(P("surfaceNodeHandle").node, surface->GetHandle());

  // The right click ended the mode, so the button has to be pressed again before the plane can be
  // picked.
  driver.Click(1022);
  const std::optional<IPoint2> onPlane = driver.PixelOnNode(plane);
  ASSERT_TRUE(onPlane);
  driver.ClickViewport(*onPlane);
  EXPECT_EQ(ip->GetCurPickMode(), nullptr);
  EXPECT_FALSE(ButtonPressed(1022));
  EXPECT_EQ(P("surfaceNodeHandle").node, plane->GetHandle());
  EXPECT_EQ(Text(1022), "Plane01");
  // The pick neither places nor notifies: the dummies stay on the old surface...
  EXPECT_EQ(Placed(), onGround);
  EXPECT_EQ(Notifications(), notifications + 1);  // (the button's own update step)
  // ...until the next placement.
  driver.Click(1026);
  const std::vector<Matrix3> onPlaneNow = Placed();
  ASSERT_FALSE(onPlaneNow.empty());
  // The plane is 4 wide around x = 6 and so reaches from 4 to 8, while the ground was moved to x =
  // -8. A first instance beyond 3 therefore lies on the plane.
  EXPECT_GT(onPlaneNow[0].GetTrans().x, 3.f);
  // A surface deleted afterwards shows as "None" the next time the page opens.
  ip->DeleteNode(plane);
  // Closing and reopening makes the page look the stored surface up again. The editing flag stays
  // true, since the page is open once more and TearDown has to close it.
  object->EndEditParams(ip, 0, nullptr);
  object->BeginEditParams(ip, 0, nullptr);
  EXPECT_EQ(Text(1022), "None");
}

TEST_F(RollupTest, ClosingThePageEndsItsSurfacePick) {
  Open();
  driver.Click(1022);
  // Makes sure a pick is really running; otherwise finding none after the close would prove
  // nothing.
  ASSERT_NE(GetCOREInterface()->GetCurPickMode(), nullptr);
  object->EndEditParams(GetCOREInterface(), 0, nullptr);
  editing = false;
  EXPECT_EQ(GetCOREInterface()->GetCurPickMode(), nullptr);
}

TEST_F(RollupTest, DeletingTheEditedObjectClosesItsPages) {
  Open();
  driver.Click(1022);
  GetCOREInterface()->DeleteNode(node);
  // The object must not be called after its node is deleted, so the flag is cleared by hand to
  // keep TearDown from ending the editing through the old pointer.
  editing = false;
  EXPECT_TRUE(GetCOREInterface()->RollupPages().empty());
  EXPECT_EQ(GetCOREInterface()->GetCurPickMode(), nullptr);
  EXPECT_EQ(CustomControlInterfacesInUse(), 0);
}

// Runs the same creation with snapping off and on, without opening the fixture's own object. The
// count is compared with the nodes present at the start of each pass, since earlier passes leave
// theirs in the scene.
TEST_F(RollupTest, OneClickCreatesAnObjectAtTheSnappedPoint) {
  Interface* ip = GetCOREInterface();
  struct Case {
    const char* name;
    BOOL snap;
    IPoint2 at;
  };
  const Case kCases[] = {{"free", FALSE, IPoint2(130, 70)}, {"on the grid", TRUE, IPoint2(133, 64)}};
  ip->SetGridSpacing(5.f);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ip->SetSnapState(c.snap);
    const size_t nodes = ip->Nodes().size();
    ip->StartCreating(objectDesc());
    driver.MoveInViewport(IPoint2(10, 10));  // no object before the click
    EXPECT_EQ(ip->Nodes().size(), nodes);
    driver.ClickViewport(c.at);
    // Stops here on failure, because the next line takes the last node as the new one and would
    // otherwise examine an older node.
    ASSERT_EQ(ip->Nodes().size(), nodes + 1);
    INode* created = ip->Nodes().back().get();
    IPoint2 at = c.at, snapped;
    // The expected position comes from the view's own snapping under the same snap state, so one
    // comparison serves both cases. It works on a copy of the pixel.
    const Point3 expected = view.SnapPoint(at, snapped, nullptr, SNAP_IN_3D);
    EXPECT_EQ(created->GetNodeTM(0).GetTrans(), expected);
    EXPECT_EQ(created->GetObjectRef()->ClassID(), kPelagonClassId);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix and leaves the rest of the name open.
    EXPECT_EQ(std::string(created->GetName()).rfind("Pelagon_", 0), 0u);
    EXPECT_TRUE(created->Selected());
    if (c.snap) {
      // Shows that snapping took effect: x must be a whole multiple of the grid spacing of 5.
      // Comparing with the view alone would also pass if neither side snapped.
      EXPECT_FLOAT_EQ(std::fmod(expected.x, 5.f), 0.f);
    }
    // The creation continues for another object: the next click makes one more.
    driver.ClickViewport(IPoint2(60, 60));
    EXPECT_EQ(ip->Nodes().size(), nodes + 2);
    ip->StopCreating();
  }
  // The interface is shared between tests, so snapping is switched off again.
  ip->SetSnapState(FALSE);
}

}  // namespace
