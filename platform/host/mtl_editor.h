// MtlEditor: the host's material editor, as far as editing one map or material
// goes: a top-level window that shows the parameter pages of the item it edits,
// which the item makes through MtlBase::CreateParamDlg with the editor as its
// IMtlParams. The editor holds a reference on the item while it shows it.
#pragma once

#include <memory>
#include <vector>

#include "host/imtl.h"
#include "host/interface.h"
#include "host/param_map.h"

class MtlEditor final : public IMtlParams {
 public:
  MtlEditor();
  MtlEditor(const MtlEditor&) = delete;
  MtlEditor& operator=(const MtlEditor&) = delete;
  ~MtlEditor();

  // Shows mtl's parameters in place of those shown. An open dialog of the same class
  // is handed the new item (ParamDlg::SetThing); otherwise it is deleted and the new
  // item makes its own. False when the item makes no dialog (nothing is shown then).
  // Null closes.
  bool Edit(MtlBase* mtl);
  // Deletes the dialog and lets go of the item.
  void Close();
  MtlBase* Edited() const { return edited_; }
  ParamDlg* Dialog() const { return dlg_; }
  // The editor's window, with the pages under their title bars.
  HWND GetHWnd();
  const std::vector<RollupPage>& Pages() const;

  HWND AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                     LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) override;
  void DeleteRollupPage(HWND page) override;
  TimeValue GetTime() override { return GetCOREInterface()->GetTime(); }

 private:
  void hold(MtlBase* mtl);
  struct Panel;
  std::unique_ptr<Panel> panel_;
  MtlBase* edited_ = nullptr;
  ParamDlg* dlg_ = nullptr;
};

// The host's one material editor.
MtlEditor& GetMtlEditor();
