/*
 * Opens rollup pages for a class's automatic parameter blocks and routes their window messages to
 * dialog procedures. CreateParamDlgs makes a map for each description flagged P_AUTO_UI, and the
 * IAutoMParamDlg holding the maps passes item, time and activation changes on to the procedures. A
 * map owns its procedure and deletes it on replacement or when the map itself goes.
 */
#include "host/param_map.h"

#include "host/interface.h"

namespace {

INT_PTR CALLBACK MapPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Open passes the map as the page's parameter; storing it here lets later messages find it.
  // Messages that come earlier get FALSE.
  if (msg == WM_INITDIALOG) SetWindowLongPtr(page, GWLP_USERDATA, lParam);
  auto* map = reinterpret_cast<IParamMap2*>(GetWindowLongPtr(page, GWLP_USERDATA));
  return map ? map->Forward(page, msg, wParam, lParam) : FALSE;
}

}  // namespace

IParamMap2::IParamMap2(IParamBlock2* pb, ParamBlockDesc2* desc, IMtlParams* imp) : pb_(pb), desc_(desc), imp_(imp) {
  // A procedure serves one open page at a time: the description's goes to a new map
  // only when the map made before it does not hold it.
  const bool heldOpen = desc->liveMap && desc->liveMap->proc_ == desc->userDlgProc;
  if (!heldOpen) proc_ = desc->userDlgProc;
}

IParamMap2::~IParamMap2() {
  // The page goes while proc_ is still set, so messages sent during its removal reach a live
  // procedure.
  if (page_) imp_->DeleteRollupPage(page_);
  page_ = nullptr;
  if (desc_->liveMap == this) desc_->liveMap = nullptr;
  SetUserDlgProc(nullptr);
}

bool IParamMap2::Open(HINSTANCE instance) {
  char title[256] = "";
  LoadString(instance, static_cast<UINT>(desc_->titleStringId), title, sizeof(title));
  page_ = imp_->AddRollupPage(instance, MAKEINTRESOURCE(desc_->dialogTemplate), MapPageProc, title,
                              reinterpret_cast<LPARAM>(this), static_cast<DWORD>(desc_->rollupFlags));
  if (page_ == nullptr) return false;
  // Set once the page exists, so a failed Open leaves the description's previous live map in
  // place.
  desc_->liveMap = this;
  return true;
}

void IParamMap2::SetParamBlock(IParamBlock2* pb) {
  pb_ = pb;
  if (proc_) proc_->SetParamBlock(pb);
}

void IParamMap2::SetUserDlgProc(ParamMap2UserDlgProc* proc) {
  if (proc == proc_) return;
  ParamMap2UserDlgProc* old = proc_;
  // Installed before the old procedure is deleted, so Forward cannot reach a deleted one.
  proc_ = proc;
  if (old) {
    // A procedure given back is not handed out again.
    if (desc_->userDlgProc == old) desc_->userDlgProc = nullptr;
    old->DeleteThis();
  }
  if (proc_ && page_) {
    // A procedure that arrives after the page opened has missed WM_INITDIALOG, so it is sent one
    // here.
    proc_->DlgProc(imp_->GetTime(), this, page_, WM_INITDIALOG, 0, 0);
    InvalidateRect(page_, nullptr, TRUE);
  }
}

INT_PTR IParamMap2::Forward(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc_ ? proc_->DlgProc(imp_->GetTime(), this, page, msg, wParam, lParam) : FALSE;
}

void ParamBlockDesc2::SetUserDlgProc(int mapIndex, ParamMap2UserDlgProc* proc) {
  if (mapIndex != 0) return;  // one map per description
  userDlgProc = proc;
  if (liveMap) liveMap->SetUserDlgProc(proc);
}

ParamDlg* ClassDesc2::CreateParamDlgs(HWND /*editorWindow*/, IMtlParams* params, ReferenceTarget* owner) {
  if (params == nullptr || owner == nullptr) return nullptr;
  auto dlg = std::make_unique<IAutoMParamDlg>(this, owner, params);
  for (int i = 0; i < NumParamBlockDescs(); ++i) {
    ParamBlockDesc2* pbd = GetParamBlockDesc(i);
    if (!(pbd->flags & P_AUTO_UI)) continue;
    auto map = std::make_unique<IParamMap2>(owner->GetParamBlockByID(pbd->ID), pbd, params);
    // A map whose page fails to open is destroyed at the end of this pass.
    if (map->Open(HInstance())) dlg->AddMap(std::move(map));
  }
  // Without any open page the result is null, which MtlEditor::Edit reports as false.
  return dlg->NumMaps() > 0 ? dlg.release() : nullptr;
}

void IAutoMParamDlg::SetThing(ReferenceTarget* m) {
  if (m == nullptr || m == thing_) return;
  thing_ = m;
  for (const auto& map : maps_) {
    // Blocks are matched by ID, so the new item's block replaces the one with the same description
    // ID.
    map->SetParamBlock(m->GetParamBlockByID(map->GetDesc()->ID));
    if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) proc->SetThing(m);
  }
  // Runs after every map has its new block, so no procedure updates while another still shows the
  // old item.
  ReloadDialog();
}

void IAutoMParamDlg::SetTime(TimeValue t) {
  for (const auto& map : maps_) {
    if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) proc->Update(t);
  }
}

void IAutoMParamDlg::ReloadDialog() { SetTime(imp_->GetTime()); }

void IAutoMParamDlg::ActivateDlg(BOOL onOff) {
  for (const auto& map : maps_) {
    if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) proc->ActivateDlg(onOff);
  }
}
