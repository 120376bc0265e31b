/*
 * Nodes live in one owning list, the selection holds plain pointers into it, and materials are
 * held by counted references. A node must therefore leave the selection before it is destroyed,
 * and ResetScene takes the scene down in that order. Lookups scan from the front, so the first
 * match wins, and return null when nothing matches.
 */
#include "host/interface.h"

#include <algorithm>

#include "host/mtl_editor.h"
#include "host_ui.h"

namespace {
int ticksPerFrame = TIME_TICKSPERSEC / 30;
DWORD appId = 0;
}  // namespace

Interface::~Interface() { ResetScene(); }

int Interface::GetSelNodeCount() const { return static_cast<int>(selection_.size()); }

INode* Interface::GetSelNode(int i) const {
  return i >= 0 && i < GetSelNodeCount() ? selection_[static_cast<size_t>(i)] : nullptr;
}

INode* Interface::GetINodeByHandle(ULONG handle) const {
  for (const auto& node : nodes_) {
    if (node->GetHandle() == handle) return node.get();
  }
  return nullptr;
}

INode* Interface::GetINodeByName(const MCHAR* name) const {
  for (const auto& node : nodes_) {
    if (name && node->GetName() == std::string(name)) return node.get();
  }
  return nullptr;
}

void Interface::RedrawViews(TimeValue t, DWORD flags, ReferenceTarget*) { redraws_.push_back({t, flags}); }

INode* Interface::CreateObjectNode(Object* obj) {
  nodes_.push_back(std::make_unique<INode>(nextHandle_++));
  INode* node = nodes_.back().get();
  node->SetObjectRef(obj);
  if (obj) {
    TSTR name;
    obj->InitNodeName(name);
    node->SetName(name.c_str());
  }
  return node;
}

void Interface::DeleteNode(INode* node, BOOL) {
  // Must come before the erase, which destroys the node and would leave a dangling pointer in
  // selection_.
  DeselectNode(node);
  std::erase_if(nodes_, [node](const auto& n) { return n.get() == node; });
}

void Interface::SelectNode(INode* node, int clearSelection) {
  if (clearSelection) ClearNodeSelection();
  // The node's own flag mirrors its place in selection_, so this test keeps a node from being
  // listed twice.
  if (node == nullptr || node->Selected()) return;
  node->SetSelected(true);
  selection_.push_back(node);
}

void Interface::DeselectNode(INode* node) {
  if (node == nullptr) return;
  node->SetSelected(false);
  std::erase(selection_, node);
}

void Interface::ClearNodeSelection(BOOL) {
  for (INode* node : selection_) node->SetSelected(false);
  selection_.clear();
}

void Interface::ResetScene() {
  // Modes and pages refer to the scene's objects: they end first.
  ClearPickMode();
  StopCreating();
  GetMtlEditor().Close();
  selection_.clear();
  nodes_.clear();
  std::vector<MtlBase*> mtls;
  // The member list is empty before any item is released, so a lookup made during the deletions
  // cannot return a freed one.
  mtls.swap(mtls_);
  for (MtlBase* mtl : mtls) {
    mtl->RemoveRef();
    mtl->MaybeAutoDelete();
  }
  // Cleared after the deletions, so records made while the scene comes down go too.
  notifications_.clear();
  redraws_.clear();
  nextHandle_ = 1;
  time_ = 0;
}

void Interface::AddSceneMtl(MtlBase* mtl) {
  if (mtl == nullptr) return;
  mtl->AddRef();
  mtls_.push_back(mtl);
}

MtlBase* Interface::FindSceneMtl(const TSTR& name) const {
  for (MtlBase* mtl : mtls_) {
    if (mtl->GetName() == name) return mtl;
  }
  return nullptr;
}

Interface* GetCOREInterface() {
  // Never destroyed: plug-in objects in the scene may outlive their modules at exit.
  static Interface* core = new Interface;
  return core;
}

int GetTicksPerFrame() { return ticksPerFrame; }
void SetTicksPerFrame(int ticks) { ticksPerFrame = ticks > 0 ? ticks : ticksPerFrame; }
// Whole-number division: 160 ticks give 30, and 1000 ticks give 4. SetTicksPerFrame ignores values
// below 1, so the divisor is never zero.
int GetFrameRate() { return TIME_TICKSPERSEC / ticksPerFrame; }
DWORD GetAppID() { return appId; }
void SetAppID(DWORD id) { appId = id; }
