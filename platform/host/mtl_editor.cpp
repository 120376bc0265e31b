/*
 * Shows the parameter pages of one item at a time in a rollup panel's window. Edit hands an open
 * dialog of the same class the new item, or else closes it and asks the item for its own. The item
 * stays referenced from before its dialog is made until after that dialog is deleted.
 */
#include "host/mtl_editor.h"

#include "rollup_panel.h"

struct MtlEditor::Panel {
  RollupPanel pages{"MtlEditor", "Material Editor"};
};

MtlEditor::MtlEditor() : panel_(std::make_unique<Panel>()) {}

MtlEditor::~MtlEditor() { Close(); }

void MtlEditor::hold(MtlBase* mtl) { HoldTarget(edited_, mtl); }

bool MtlEditor::Edit(MtlBase* mtl) {
  if (mtl == edited_) return dlg_ != nullptr;
  if (mtl && dlg_ && dlg_->ClassID() == mtl->ClassID()) {
    // Hold the new item before the old one may go.
    MtlBase* old = edited_;
    // This extra reference keeps hold from deleting the old item while the dialog still points at
    // it.
    if (old) old->AddRef();
    hold(mtl);
    dlg_->SetThing(mtl);
    if (old) {
      old->RemoveRef();
      old->MaybeAutoDelete();
    }
    return true;
  }
  Close();
  if (mtl == nullptr) return true;
  hold(mtl);
  dlg_ = mtl->CreateParamDlg(GetHWnd(), this);
  if (dlg_ == nullptr) {
    hold(nullptr);
    return false;
  }
  dlg_->ActivateDlg(TRUE);
  return true;
}

void MtlEditor::Close() {
  if (dlg_) {
    ParamDlg* dlg = dlg_;
    // Cleared before the dialog is torn down, so a nested Close does not delete it twice.
    dlg_ = nullptr;
    dlg->ActivateDlg(FALSE);
    dlg->DeleteThis();
  }
  hold(nullptr);
}

HWND MtlEditor::GetHWnd() { return panel_->pages.Window(); }

const std::vector<RollupPage>& MtlEditor::Pages() const { return panel_->pages.Pages(); }

HWND MtlEditor::AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                              LPARAM param, DWORD /*flags*/, int category) {
  return panel_->pages.AddPage(instance, dlgTemplate, dlgProc, title, param, category);
}

void MtlEditor::DeleteRollupPage(HWND page) { panel_->pages.DeletePage(page); }

MtlEditor& GetMtlEditor() {
  // Never destroyed, like the core interface: what it shows may outlive its module.
  static MtlEditor* editor = new MtlEditor;
  return *editor;
}
