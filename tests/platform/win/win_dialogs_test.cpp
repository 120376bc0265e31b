// Dialogs made from templates, their controls driven with the mouse, and windows'
// messages, text, user data and destruction.
#include <gtest/gtest.h>

#include <vector>

#include "win/resource_script.h"
#include "win/winuser.h"

namespace {

struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// A window procedure is a plain function without captures, so its record has to be global. Tests
// clear it before the action whose messages they count.
std::vector<Message> received;

// Returning FALSE reports the message as not handled, which leaves the default behaviour of dialog
// and controls in place.
INT_PTR CALLBACK RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  received.push_back({message, wParam, lParam});
  return FALSE;
}

// Returns copies in order of arrival, so a later clear of the record does not disturb a result
// already taken.
std::vector<Message> Received(UINT message) {
  std::vector<Message> found;
  for (const Message& m : received) {
    if (m.message == message) found.push_back(m);
  }
  return found;
}

// Controls 11 and 12 form one radio group, and WS_GROUP on 13 starts the next. Control 20 is the
// first to name WS_TABSTOP, and 30 is hidden by negating a style.
constexpr const char* kScript = R"(
  #define IDC_GROUP 10
  200 DIALOGEX 0, 0, 100, 80
  STYLE DS_SETFONT | WS_CHILD
  FONT 8, "MS Shell Dlg"
  BEGIN
      LTEXT "Label:", -1, 4, 4, 30, 8
      GROUPBOX "Mode", IDC_GROUP, 2, 14, 96, 30
      CONTROL "A", 11, "Button", BS_AUTORADIOBUTTON | WS_GROUP, 6, 24, 20, 10
      CONTROL "B", 12, "Button", BS_AUTORADIOBUTTON, 30, 24, 20, 10
      CONTROL "C", 13, "Button", BS_AUTORADIOBUTTON | WS_GROUP, 60, 24, 20, 10
      CONTROL "", 20, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 6, 50, 10, 10
      PUSHBUTTON "Go", 30, 40, 50, 30, 12, NOT WS_VISIBLE
      EDITTEXT 40, 4, 64, 60, 12
  END
)";

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before the creation, because creating the dialog already sends
    // WM_INITDIALOG, which one test expects to find exactly once.
    received.clear();
    script = ParseResourceScript(kScript);
    // A fatal failure in SetUp keeps the test body from running, and it stops here before the
    // empty optional is dereferenced.
    ASSERT_TRUE(script);
    dialog = CreateDialogIndirectParam(nullptr, &script->dialogs.at(200), nullptr, RecordingProc, 1234);
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    // One test destroys the dialog itself, and a failed SetUp leaves the handle null; both are
    // skipped here.
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
  // A click at the centre of a control, through the input path.
  void Click(int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The messages go to the dialog rather than the control, so finding the control under the
    // point is part of what is tested.
    DeliverMouseMessage(dialog, WM_LBUTTONDOWN, centre, MK_LBUTTON);
    DeliverMouseMessage(dialog, WM_LBUTTONUP, centre, 0);
  }

  std::optional<ResourceScript> script;
  HWND dialog = nullptr;
};

TEST_F(DialogTest, ControlsTakeTheirTemplatePlacesInPixelsOfTheFont) {
  struct Case {
    int id;
    const char* className;
    const char* text;
    // Edges are scaled and rounded, not sizes. Control 20 spans y units 50 to 60: 81.25 becomes 81
    // and 97.5 becomes 98, whereas adding a rounded height of 16 to 81 would end at 97.
    RECT pixels;
  };
  // x pixels = units * 6 / 4, y pixels = units * 13 / 8, rounded.
  const Case kCases[] = {
      {10, "Button", "Mode", {3, 23, 147, 72}},
      {11, "Button", "A", {9, 39, 39, 55}},
      {20, "Button", "", {9, 81, 24, 98}},
      {40, "Edit", "", {6, 104, 96, 124}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    char name[32], text[32];
    GetClassNameA(control, name, sizeof(name));
    GetWindowText(control, text, sizeof(text));
    EXPECT_STREQ(name, c.className);
    EXPECT_STREQ(text, c.text);
    RECT r;
    GetWindowRect(control, &r);
    EXPECT_EQ(r.left, c.pixels.left);
    EXPECT_EQ(r.top, c.pixels.top);
    EXPECT_EQ(r.right, c.pixels.right);
    EXPECT_EQ(r.bottom, c.pixels.bottom);
    // Controls share the font of their dialog, the one whose measures scaled the template.
    EXPECT_EQ(SendMessage(control, WM_GETFONT, 0, 0), SendMessage(dialog, WM_GETFONT, 0, 0));
  }
  RECT client;
  GetClientRect(dialog, &client);
  // The template's 100 by 80 units give 100 * 6 / 4 = 150 and 80 * 13 / 8 = 130.
  EXPECT_EQ(client.right, 150);
  EXPECT_EQ(client.bottom, 130);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 30)));  // NOT WS_VISIBLE
  EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
}

TEST_F(DialogTest, InitialisationGetsTheParameterAndUserDataStays) {
  const auto init = Received(WM_INITDIALOG);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].lParam, 1234);
  EXPECT_EQ(reinterpret_cast<HWND>(init[0].wParam), GetDlgItem(dialog, 20));  // the first tab stop
  // The call returns the value it replaces, which is 0 for a window whose user data was never set.
  EXPECT_EQ(SetWindowLongPtr(dialog, GWLP_USERDATA, 77), 0);
  EXPECT_EQ(GetWindowLongPtr(dialog, GWLP_USERDATA), 77);
}

TEST_F(DialogTest, ClicksCheckBoxesAndRadioButtonsWithinTheirGroups) {
  struct Step {
    int click;
    UINT a, b, c, box;
  };
  // The steps build on each other: each row is the state after its click on top of all earlier
  // ones. The last row clicks the box again and clears it.
  const Step kSteps[] = {
      {11, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {12, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {13, BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED},  // C starts a group of its own
      {20, BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_CHECKED},
      {20, BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.click);
    // Emptying the record for each step lets the check below demand exactly one WM_COMMAND per
    // click.
    received.clear();
    Click(s.click);  // the group box around the radio buttons lets the click through
    EXPECT_EQ(IsDlgButtonChecked(dialog, 11), s.a);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 12), s.b);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 13), s.c);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 20), s.box);
    const auto commands = Received(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    // The low word of wParam is the control's id, the high word the notification code, and lParam
    // the control's window.
    EXPECT_EQ(LOWORD(commands[0].wParam), s.click);
    EXPECT_EQ(HIWORD(commands[0].wParam), BN_CLICKED);
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), GetDlgItem(dialog, s.click));
  }
  // A release outside the button is no click; a click on the label reaches nothing.
  RECT r;
  GetWindowRect(GetDlgItem(dialog, 20), &r);
  received.clear();
  DeliverMouseMessage(dialog, WM_LBUTTONDOWN, POINT{r.left + 2, r.top + 2}, MK_LBUTTON);
  DeliverMouseMessage(dialog, WM_LBUTTONUP, POINT{r.right + 20, r.top + 2}, 0);
  // The label covers 4 to 34 by 4 to 12 units, about 6 to 51 by 7 to 20 pixels, so this point lies
  // on it.
  DeliverMouseMessage(dialog, WM_LBUTTONDOWN, POINT{8, 8}, MK_LBUTTON);
  DeliverMouseMessage(dialog, WM_LBUTTONUP, POINT{8, 8}, 0);
  EXPECT_TRUE(Received(WM_COMMAND).empty());
  // Works on the id range, not on WS_GROUP: 13 is cleared although it starts a group of its own.
  CheckRadioButton(dialog, 11, 13, 11);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 11), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 13), BST_UNCHECKED);
}

TEST_F(DialogTest, EditFieldsTakeTypedTextAfterFocus) {
  HWND edit = GetDlgItem(dialog, 40);
  SetWindowText(edit, "old");
  Click(40);
  EXPECT_EQ(GetFocus(), edit);
  // The first character replaces the old text, "b" is appended, the backspace removes it again and
  // "c" follows, which leaves "ac".
  for (const char c : std::string("ab\bc")) SendMessage(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  char text[16];
  EXPECT_EQ(GetDlgItemText(dialog, 40, text, sizeof(text)), 2u);
  EXPECT_STREQ(text, "ac");  // the whole old text was replaced, then edited
  EXPECT_EQ(GetWindowTextLength(edit), 2);
  // A size of 2 holds one character and the terminator, and the result counts the character alone.
  EXPECT_EQ(GetWindowText(edit, text, 2), 1);  // cut to the buffer
  EXPECT_STREQ(text, "a");
}

TEST_F(DialogTest, DestroyReachesTheProcedureBeforeItsControlsGo) {
  HWND check = GetDlgItem(dialog, 20);
  // Focus is put on a child so that the null focus checked at the end is a result of the
  // destruction.
  SetFocus(GetDlgItem(dialog, 40));
  bool controlAliveAtDestroy = false;
  // A lambda converts to a window procedure only if it captures nothing, so it reaches the locals
  // of this test through static pointers.
  static HWND* watched = nullptr;
  static bool* alive = nullptr;
  watched = &check;
  alive = &controlAliveAtDestroy;
  SetWindowLongPtr(dialog, GWLP_WNDPROC,
                   reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                     if (m == WM_DESTROY) *alive = IsWindow(*watched) != FALSE;
                     return DefWindowProc(w, m, wp, lp);
                   }));
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_TRUE(controlAliveAtDestroy);
  // The parent's handle and the child's both turn stale with one call, and destroying the stale
  // handle again reports FALSE.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(check));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(DestroyWindow(dialog));
}

TEST(DialogCreation, FailsForMissingTemplatesAndUnknownClasses) {
  const auto script = ParseResourceScript(R"(
    1 DIALOG 0, 0, 50, 20
    BEGIN
        CONTROL "", 5, "NoSuchClass", 0, 0, 0, 10, 10
    END
  )");
  ASSERT_TRUE(script);
  // One control of an unknown class is enough to refuse the whole dialog.
  EXPECT_EQ(CreateDialogIndirectParam(nullptr, &script->dialogs.at(1), nullptr, RecordingProc, 0), nullptr);
  // Parsing alone does not attach a script to a module, so id 1 is not found here although the
  // script above defines it.
  EXPECT_EQ(CreateDialogParam(nullptr, MAKEINTRESOURCE(1), nullptr, RecordingProc, 0), nullptr);
}

TEST(ResourceStyles, NamesAndNegationsAreRead) {
  const auto script = ParseResourceScript(R"(
    1 DIALOGEX 0, 0, 50, 20
    BEGIN
        CONTROL "x", 5, "Button", BS_AUTOCHECKBOX | WS_TABSTOP | NOT WS_VISIBLE, 0, 0, 10, 10
        LTEXT "y", 6, 0, 0, 10, 10, SS_RIGHT | WS_BORDER
    END
  )");
  ASSERT_TRUE(script);
  const auto& controls = script->dialogs.at(1).controls;
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].style, BS_AUTOCHECKBOX | WS_TABSTOP);
  // A negated style is kept apart from the set ones instead of being dropped, so it can still take
  // away a style the control would otherwise get, as for the hidden button in kScript.
  EXPECT_EQ(controls[0].notStyle, WS_VISIBLE);
  EXPECT_EQ(controls[1].style, SS_RIGHT | WS_BORDER);
  // LTEXT takes its styles after the rectangle and CONTROL before it. The width shows that the
  // numbers were read from the right places.
  EXPECT_EQ(controls[1].width, 10);
}

}  // namespace
