// The host's custom controls in a dialog, driven with the mouse and the keyboard
// the way a user does, and their interfaces.
#include <gtest/gtest.h>

#include <vector>

#include "host/custom_controls.h"
#include "win/resource_script.h"

namespace {

// One notification as the dialog got it: the message number, then the two halves of wParam, with
// the control's id in the low word and a code or flag in the high word.
struct Message {
  UINT message;
  int id;
  WORD high;
};
// Global because the dialog procedure is a plain function with no link to the fixture. SetUp
// empties it, and tests empty it again before a step whose messages they count.
std::vector<Message> received;

// The notifications of the custom controls (an edit field's EN_CHANGE aside).
INT_PTR CALLBACK RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  // An edit reports each change of its text this way, so without this line typing or a spinner
  // updating its field would upset the exact message counts.
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) return FALSE;
  if (message == CC_SPINNER_CHANGE || message == CC_SPINNER_BUTTONDOWN || message == CC_SPINNER_BUTTONUP ||
      message == CC_COLOR_CHANGE || message == WM_CUSTEDIT_ENTER || message == WM_COMMAND) {
    received.push_back({message, LOWORD(wParam), HIWORD(wParam)});
  }
  // FALSE even for the recorded messages leaves the default handling to the dialog, so recording
  // doesn't alter how the controls behave.
  return FALSE;
}

constexpr const char* kScript = R"(
  1 DIALOGEX 0, 0, 100, 60
  FONT 8, "MS Shell Dlg"
  BEGIN
      CONTROL "", 10, "CustEdit", 0, 4, 4, 40, 10
      CONTROL "", 11, "SpinnerControl", 0, 44, 4, 8, 10
      CONTROL "Push", 20, "CustButton", 0, 4, 20, 40, 12
      CONTROL "Check", 21, "CustButton", 0, 50, 20, 40, 12
      CONTROL "", 30, "ColorSwatch", 0, 4, 40, 20, 11
  END
)";

class CustomControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes before the dialog is created, because a dialog can't be created from a template
    // that names an unregistered window class.
    InitCustomControls(nullptr);
    // Picker answers are queued outside the fixture, so leftovers from one test would be taken by
    // the next.
    ClearColorPickerAnswers();
    script = ParseResourceScript(kScript);
    ASSERT_TRUE(script);
    dialog = CreateDialogIndirectParam(nullptr, &script->dialogs.at(1), nullptr, RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    spinner = GetISpinner(GetDlgItem(dialog, 11));
    edit = GetICustEdit(GetDlgItem(dialog, 10));
    ASSERT_TRUE(spinner && edit);
    // Anything the controls sent while they were being created is dropped, so each test starts
    // counting from zero.
    received.clear();
  }
  void TearDown() override {
    // Both interfaces go back before the count is checked. A test that gets another interface must
    // release it itself, or the check for zero below fails.
    ReleaseISpinner(spinner);
    ReleaseICustEdit(edit);
    DestroyWindow(dialog);
    EXPECT_EQ(CustomControlInterfacesInUse(), 0);
  }
  // The point is in screen coordinates, since GetWindowRect gives those. A negative dy moves it up
  // from the middle, which is how tests choose a half of the spinner.
  POINT Centre(int id, int dy = 0) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
  }
  // The release passes 0 because the key state of a button-up message no longer includes the
  // button that was let go.
  void Click(int id, int dy = 0) {
    DeliverMouseMessage(dialog, WM_LBUTTONDOWN, Centre(id, dy), MK_LBUTTON);
    DeliverMouseMessage(dialog, WM_LBUTTONUP, Centre(id, dy), 0);
  }
  std::string EditText() {
    char text[64];
    edit->GetText(text, sizeof(text));
    return text;
  }
  // Selects the field's text as a double click does, and types over it.
  void Type(const std::string& text) {
    Click(10);
    // The range 0 to -1 selects the whole text, so the first character typed replaces it instead
    // of being added to it.
    SendMessage(GetDlgItem(dialog, 10), EM_SETSEL, 0, -1);
    for (const char c : text) SendMessage(GetDlgItem(dialog, 10), WM_CHAR, static_cast<WPARAM>(c), 0);
  }

  std::optional<ResourceScript> script;
  HWND dialog = nullptr;
  ISpinnerControl* spinner = nullptr;
  ICustEdit* edit = nullptr;
};

TEST_F(CustomControlsTest, SpinnersShowTheirValueInTheirEditOfTheirKind) {
  spinner->LinkToEdit(GetDlgItem(dialog, 10), EDITTYPE_FLOAT);
  spinner->SetLimits(0.f, 10.f, FALSE);
  spinner->SetValue(2.5f, FALSE);
  EXPECT_EQ(EditText(), "2.5");
  spinner->SetLimits(5.f, 10.f, FALSE);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 2.5f);  // limits set without clamping
  // The value 20 is clamped to the upper limit of 10. This is the one call here that asks for a
  // notification, so exactly one message is expected although SetValue ran before.
  spinner->SetValue(20.f, TRUE);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 10.f);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, CC_SPINNER_CHANGE);
  EXPECT_EQ(received[0].id, 11);
  EXPECT_EQ(EditText(), "10.0");
  spinner->LinkToEdit(GetDlgItem(dialog, 10), EDITTYPE_INT);
  // The integer kind rounds to the nearest whole number, 7.6 to 8, where cutting off the fraction
  // would give 7.
  spinner->SetValue(7.6f, FALSE);
  EXPECT_EQ(spinner->GetIVal(), 8);
  EXPECT_EQ(EditText(), "8");
}

// At 0.5 per pixel the three upward moves take 10 to 11.5. The last move ends 400 pixels below the
// start, which would be 10 - 200 = -190, so the lower limit of 0 shows.
TEST_F(CustomControlsTest, DraggingChangesTheValueByTheScalePerPixel) {
  spinner->LinkToEdit(GetDlgItem(dialog, 10), EDITTYPE_FLOAT);
  spinner->SetLimits(0.f, 100.f, FALSE);
  spinner->SetValue(10.f, FALSE);
  spinner->SetScale(0.5f);
  const POINT start = Centre(11, -2);
  DeliverMouseMessage(dialog, WM_LBUTTONDOWN, start, MK_LBUTTON);
  for (int up = 1; up <= 3; ++up) DeliverMouseMessage(dialog, WM_MOUSEMOVE, POINT{start.x, start.y - up}, MK_LBUTTON);
  // Far outside the spinner the capture still follows the mouse; the limit holds.
  DeliverMouseMessage(dialog, WM_MOUSEMOVE, POINT{start.x + 50, start.y + 400}, MK_LBUTTON);
  DeliverMouseMessage(dialog, WM_LBUTTONUP, POINT{start.x + 50, start.y + 400}, 0);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 0.f);
  // One press, a change for each of the four moves and one release. Clamping the last move still
  // counts as a change, since the value went from 11.5 to 0.
  const std::vector<UINT> kExpected = {CC_SPINNER_BUTTONDOWN, CC_SPINNER_CHANGE, CC_SPINNER_CHANGE,
                                       CC_SPINNER_CHANGE,     CC_SPINNER_CHANGE, CC_SPINNER_BUTTONUP};
  ASSERT_EQ(received.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) EXPECT_EQ(received[i].message, kExpected[i]) << i;
  EXPECT_EQ(received[1].high, TRUE);  // changes while dragging
  EXPECT_EQ(received.back().high, TRUE);

  // A click without a drag steps once, up on the upper half and down on the lower.
  spinner->SetValue(10.f, FALSE);
  Click(11, -3);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 10.5f);
  // Two steps down from 10.5 give 9.5, which is also the value the cancelled drag below must
  // return to.
  Click(11, 3);
  Click(11, 3);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 9.5f);
  // A right click during a drag puts the value back.
  DeliverMouseMessage(dialog, WM_LBUTTONDOWN, start, MK_LBUTTON);
  // Six pixels up at 0.5 each add 3 to 9.5.
  DeliverMouseMessage(dialog, WM_MOUSEMOVE, POINT{start.x, start.y - 6}, MK_LBUTTON);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 12.5f);
  received.clear();
  DeliverMouseMessage(dialog, WM_RBUTTONDOWN, POINT{start.x, start.y - 6}, MK_LBUTTON | MK_RBUTTON);
  EXPECT_FLOAT_EQ(spinner->GetFVal(), 9.5f);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().message, CC_SPINNER_BUTTONUP);
  // The high word of the button-up message tells the outcome: TRUE after the completed drag above,
  // FALSE after this cancelled one.
  EXPECT_EQ(received.back().high, FALSE);
}

TEST_F(CustomControlsTest, AutomaticScaleFollowsTheValue) {
  struct Case {
    EditSpinnerType type;
    float value;
    float afterOnePixel;
  };
  // The steps fit one hundredth of the value with a floor for each kind. 10000 moves by 100 and
  // 100 by 1, while the integer 3 moves by a whole 1 and the float 0 by 0.1, so a drag can leave
  // zero.
  const Case kCases[] = {{EDITTYPE_INT, 10000.f, 10100.f},
                         {EDITTYPE_INT, 3.f, 4.f},
                         {EDITTYPE_FLOAT, 100.f, 101.f},
                         {EDITTYPE_FLOAT, 0.f, 0.1f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    spinner->LinkToEdit(GetDlgItem(dialog, 10), c.type);
    // The limits are wide enough that none of the expected values is clamped.
    spinner->SetLimits(-1e7f, 1e7f, FALSE);
    spinner->SetAutoScale(TRUE);
    spinner->SetValue(c.value, FALSE);
    const POINT start = Centre(11, -2);
    DeliverMouseMessage(dialog, WM_LBUTTONDOWN, start, MK_LBUTTON);
    DeliverMouseMessage(dialog, WM_MOUSEMOVE, POINT{start.x, start.y - 1}, MK_LBUTTON);
    DeliverMouseMessage(dialog, WM_LBUTTONUP, POINT{start.x, start.y - 1}, 0);
    EXPECT_FLOAT_EQ(spinner->GetFVal(), c.afterOnePixel);
  }
}

TEST_F(CustomControlsTest, EnterInALinkedEditSetsTheSpinnerWithinItsLimits) {
  spinner->LinkToEdit(GetDlgItem(dialog, 10), EDITTYPE_INT);
  spinner->SetLimits(0, 100, FALSE);
  spinner->SetValue(5, FALSE);
  struct Case {
    const char* typed;
    int value;
    const char* shown;
  };
  // The order matters: "abc" is no number, so the spinner keeps the 8 left by "7.6" and writes it
  // back over the typed text. "1e9" is read as an exponent and clamped to 100, and "-3" is raised
  // to 0.
  const Case kCases[] = {{"42", 42, "42"}, {"1e9", 100, "100"}, {"-3", 0, "0"}, {"7.6", 8, "8"}, {"abc", 8, "8"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    received.clear();
    Type(c.typed);
    EXPECT_EQ(EditText(), c.typed);  // typing alone changes nothing else
    EXPECT_TRUE(received.empty());
    SendMessage(GetDlgItem(dialog, 10), WM_CHAR, '\r', 0);
    EXPECT_EQ(spinner->GetIVal(), c.value);
    EXPECT_EQ(EditText(), c.shown);
    // Enter yields one message, from the edit. The spinner takes the new value without sending
    // CC_SPINNER_CHANGE, so a dialog that wants typed values must handle WM_CUSTEDIT_ENTER.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_CUSTEDIT_ENTER);
    EXPECT_EQ(received[0].id, 10);
  }
  // It starts as TRUE so that the failed parse below has to write FALSE for the test to pass.
  BOOL valid = TRUE;
  edit->SetText("x1");
  EXPECT_EQ(edit->GetInt(&valid), 0);
  EXPECT_FALSE(valid);
  edit->SetText(2.25f, 2);
  EXPECT_FLOAT_EQ(edit->GetFloat(&valid), 2.25f);
  EXPECT_TRUE(valid);
}

TEST_F(CustomControlsTest, ButtonsClickAndCheckButtonsStayPressed) {
  ICustButton* push = GetICustButton(GetDlgItem(dialog, 20));
  ICustButton* check = GetICustButton(GetDlgItem(dialog, 21));
  ASSERT_TRUE(push && check);
  // Only this button is made a check button. The other keeps its default type and is unchecked
  // again after its click.
  check->SetType(CBT_CHECK);
  check->SetHighlightColor(RGB(0x80, 0xFF, 0xC0));
  Click(20);
  Click(21);
  EXPECT_FALSE(push->IsChecked());
  EXPECT_TRUE(check->IsChecked());
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, WM_COMMAND);
  EXPECT_EQ(received[0].id, 20);
  EXPECT_EQ(received[1].id, 21);
  EXPECT_EQ(received[1].high, BN_CLICKED);
  // Checked, the button shows its highlight colour.
  const WindowImage image = CaptureWindow(GetDlgItem(dialog, 21));
  EXPECT_EQ(image.at(4, image.height / 2), RGB(0x80, 0xFF, 0xC0));
  check->SetText("Plane01");
  char caption[32];
  check->GetText(caption, sizeof(caption));
  EXPECT_STREQ(caption, "Plane01");
  Click(21);
  EXPECT_FALSE(check->IsChecked());
  ReleaseICustButton(push);
  ReleaseICustButton(check);
}

TEST_F(CustomControlsTest, SwatchesTakeThePickersAnswer) {
  IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(dialog, 30), RGB(255, 255, 255), "Color1");
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->GetColor(), RGB(255, 255, 255));
  // Answers are taken in the order they were queued, one for each click: first a cancel, then a
  // colour.
  QueueColorPickerAnswer(std::nullopt);
  QueueColorPickerAnswer(RGB(10, 20, 30));
  Click(30);  // cancelled
  // A cancelled picker sends no notification.
  EXPECT_TRUE(received.empty());
  Click(30);
  EXPECT_EQ(swatch->GetColor(), RGB(10, 20, 30));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, CC_COLOR_CHANGE);
  EXPECT_EQ(received[0].id, 30);
  EXPECT_EQ(CaptureWindow(GetDlgItem(dialog, 30)).at(8, 8), RGB(10, 20, 30));
  ReleaseIColorSwatch(swatch);
}

TEST_F(CustomControlsTest, InterfacesFitTheirClassAndOutliveTheirWindow) {
  EXPECT_EQ(GetISpinner(GetDlgItem(dialog, 10)), nullptr);
  EXPECT_EQ(GetICustButton(GetDlgItem(dialog, 11)), nullptr);
  EXPECT_EQ(GetIColorSwatch(nullptr), nullptr);
  // The count is still the fixture's spinner and edit, so the failed requests above took nothing
  // that would need a release.
  EXPECT_EQ(CustomControlInterfacesInUse(), 2);
  ICustButton* button = GetICustButton(GetDlgItem(dialog, 20));
  EXPECT_EQ(CustomControlInterfacesInUse(), 3);
  // The window goes first while its interface is still held. The interface must stay callable,
  // with a null window handle, until it is released, and TearDown's count proves that the release
  // still works.
  DestroyWindow(GetDlgItem(dialog, 20));
  button->SetText("gone");  // does nothing
  EXPECT_FALSE(button->IsChecked());
  EXPECT_EQ(button->GetHwnd(), nullptr);
  ReleaseICustButton(button);
}

}  // namespace
