// Interface: the host's core interface (GetCOREInterface). It keeps the open scene:
// nodes by handle, the selection, the current time, the scene's maps and materials,
// and a record of change notifications and viewport redraw requests so that a
// program or test can see what plug-ins asked of the host.
#pragma once

#include <memory>
#include <vector>

#include "host/imtl.h"
#include "host/inode.h"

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

  void RecordNotification(const Notification& n) { notifications_.push_back(n); }
  const std::vector<Notification>& Notifications() const { return notifications_; }
  const std::vector<RedrawRequest>& RedrawRequests() const { return redraws_; }
  void ClearRecords() { notifications_.clear(); redraws_.clear(); }

 private:
  std::vector<std::unique_ptr<INode>> nodes_;
  std::vector<INode*> selection_;
  std::vector<MtlBase*> mtls_;
  std::vector<Notification> notifications_;
  std::vector<RedrawRequest> redraws_;
  ULONG nextHandle_ = 1;
  TimeValue time_ = 0;
};

Interface* GetCOREInterface();

// Ticks per frame: 4800 ticks per second at 30 frames per second by default.
int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
int GetFrameRate();

// The identifier of the host application (0 for the full modelling host).
DWORD GetAppID();
void SetAppID(DWORD id);
