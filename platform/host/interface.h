// Interface: the host's core interface (GetCOREInterface). It keeps the open scene:
// nodes by handle, the selection, the current time, the scene's maps and materials,
// and a record of change notifications and viewport redraw requests so that a
// program or test can see what plug-ins asked of the host.
#pragma once

#include <memory>
#include <vector>

#include "host/imtl.h"
#include "host/inode.h"
#include "win/winuser.h"

class ClassDesc;
class PickModeCallback;
class PickNodeCallback;
struct HostUi;

// A page of the command panel.
struct RollupPage {
  HWND window = nullptr;  // the page's dialog
  std::string title;
  HINSTANCE instance = nullptr;
  int dialogTemplate = 0;  // the template's number, or 0 when named by string
  int category = 0;
};
constexpr int ROLLUP_CAT_STANDARD = 4000;

// The material and map browser, answered by a caller (QueueBrowseAnswer): a scene
// map or material by name, "None" (when the call offers it), a cancel, or a new one
// that the caller made, which the browser hands back as new — into the scene when
// accepted, unowned when the user then cancels.
constexpr DWORD BROWSE_MATSONLY = 1 << 0;
constexpr DWORD BROWSE_MAPSONLY = 1 << 1;
constexpr DWORD BROWSE_INCNONE = 1 << 2;
constexpr DWORD BROWSE_INSTANCEONLY = 1 << 3;
struct BrowseAnswer {
  enum Kind { kCancel, kNone, kChoose, kNew } kind = kCancel;
  std::string name;          // kChoose: the scene item's name
  MtlBase* made = nullptr;   // kNew: the new item
  bool cancelAfter = false;  // kNew: the user makes it, then cancels
};
struct BrowseRequest {
  HWND parent = nullptr;
  DWORD flags = 0;
};

struct Notification {
  ReferenceTarget* target = nullptr;
  Interval interval;
  PartID part = 0;
  RefMessage message = 0;
};

struct RedrawRequest {
  TimeValue time = 0;
  DWORD flags = 0;
};

class Interface {
 public:
  Interface() = default;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;
  virtual ~Interface();

  int GetSelNodeCount() const;
  INode* GetSelNode(int i) const;
  INode* GetINodeByHandle(ULONG handle) const;
  INode* GetINodeByName(const MCHAR* name) const;
  TimeValue GetTime() const { return time_; }
  void SetTime(TimeValue t, BOOL /*redraw*/ = TRUE) { time_ = t; }
  void RedrawViews(TimeValue t, DWORD flags = REDRAW_NORMAL, ReferenceTarget* change = nullptr);
  void ForceCompleteRedraw(BOOL /*doDisabled*/ = TRUE) { RedrawViews(time_, REDRAW_NORMAL); }

  // Makes a node that references obj, with a fresh handle; the scene owns it.
  INode* CreateObjectNode(Object* obj);
  void DeleteNode(INode* node, BOOL redraw = TRUE);
  void SelectNode(INode* node, int clearSelection = 1);
  void DeselectNode(INode* node);
  void ClearNodeSelection(BOOL redraw = TRUE);

  // The scene as a whole (the host's own runtime, not a plug-in service).
  const std::vector<std::unique_ptr<INode>>& Nodes() const { return nodes_; }
  // Deletes every node, map and material and forgets the records; handles restart at 1.
  void ResetScene();
  // Scene maps and materials: the scene holds a reference on each.
  void AddSceneMtl(MtlBase* mtl);
  MtlBase* FindSceneMtl(const TSTR& name) const;
  const std::vector<MtlBase*>& SceneMtls() const { return mtls_; }

  // ---- user interface (command_panel.cpp, command_modes.cpp) ----------------------
  // Adds a page made from a dialog template to the command panel, below the pages of
  // its category and lower categories; param reaches the procedure's WM_INITDIALOG.
  HWND AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                     LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD);
  void DeleteRollupPage(HWND page);
  const std::vector<RollupPage>& RollupPages();
  // The command panel: a top-level window with each page under its title bar.
  HWND GetCommandPanel();
  // The main window, owner of the host's dialogs.
  HWND GetMAXHWnd();
  MtlBase* DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL& newMat, BOOL& cancel);
  void QueueBrowseAnswer(const BrowseAnswer& answer);
  const std::vector<BrowseRequest>& BrowseRequests();
  // Starts a pick mode, ending the one before (ExitMode, then EnterMode); starting the
  // active one again ends it.
  void SetPickMode(PickModeCallback* pcb);
  void ClearPickMode();
  PickModeCallback* GetCurPickMode();
  // The nearest node under the point of the viewport window that the filter accepts;
  // the viewport's hit log then holds every such node under the point.
  INode* PickNode(HWND viewport, IPoint2 pt, PickNodeCallback* filter = nullptr);
  // Creation of objects of a class with the mouse in the viewports (command_modes.h).
  void StartCreating(ClassDesc* cd);
  void StopCreating();
  ClassDesc* GetCreatingClass();
  // A mouse message in a viewport, for the active command mode.
  void ViewportMouse(ViewExp* vpt, UINT message, IPoint2 pt, int flags);
  // Grid snapping of points on the construction plane.
  void SetSnapState(BOOL on);
  BOOL GetSnapState();
  void SetGridSpacing(float spacing);
  float GetGridSpacing();

  void RecordNotification(const Notification& n) { notifications_.push_back(n); }
  const std::vector<Notification>& Notifications() const { return notifications_; }
  const std::vector<RedrawRequest>& RedrawRequests() const { return redraws_; }
  void ClearRecords() {
    notifications_.clear();
    redraws_.clear();
  }

 private:
  std::vector<std::unique_ptr<INode>> nodes_;
  std::vector<INode*> selection_;
  std::vector<MtlBase*> mtls_;
  std::vector<Notification> notifications_;
  std::vector<RedrawRequest> redraws_;
  ULONG nextHandle_ = 1;
  TimeValue time_ = 0;
  HostUi& ui();
  std::unique_ptr<HostUi> ui_;
};

Interface* GetCOREInterface();

// Ticks per frame: 4800 ticks per second at 30 frames per second by default.
int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
int GetFrameRate();

// The identifier of the host application (0 for the full modelling host).
DWORD GetAppID();
void SetAppID(DWORD id);
