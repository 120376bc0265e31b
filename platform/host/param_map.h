// Parameter maps and parameter dialogs: how a block's automatic rollup reaches the
// plug-in. ClassDesc2::CreateParamDlgs makes, for every block description with an
// automatic user interface, one IParamMap2: a rollup page of the description's
// dialog template and title, added through the IMtlParams it is given (the material
// editor). The page's messages go to the map's user dialog procedure, the plug-in's
// ParamMap2UserDlgProc. The maps belong to the ParamDlg that CreateParamDlgs returns;
// deleting it removes the pages.
//
// A description's procedure is handed to the map made from it most recently while
// that map is open (ParamBlockDesc2::SetUserDlgProc), so the usual order works:
// create the dialogs, then install the procedure. A procedure installed on an open
// page gets WM_INITDIALOG at once and the page is painted again. When a map closes
// it calls its procedure's DeleteThis; a description forgets a procedure that was
// handed to DeleteThis.
#pragma once

#include <memory>
#include <vector>

#include "host/class_desc.h"
#include "host/interface.h"
#include "host/param_block.h"
#include "win/winuser.h"

class IParamMap2;

class ParamMap2UserDlgProc {
 public:
  virtual ~ParamMap2UserDlgProc() = default;
  // Every message of the map's page; the result is the page's answer.
  virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // The map is done with the procedure.
  virtual void DeleteThis() = 0;
  // The dialog now edits another item of the same class (ParamDlg::SetThing).
  virtual void SetThing(ReferenceTarget* /*m*/) {}
  // The dialog shows the values at time t (ParamDlg::SetTime and ReloadDialog).
  virtual void Update(TimeValue /*t*/) {}
  // The map shows another block (the item's, after SetThing).
  virtual void SetParamBlock(IParamBlock2* /*pb*/) {}
  // The dialog became the editor's active one (TRUE) or stopped being it (FALSE).
  virtual void ActivateDlg(BOOL /*onOff*/) {}
};

// The material editor's side of a parameter dialog: where its rollup pages go.
class IMtlParams {
 public:
  virtual HWND AddRollupPage(HINSTANCE instance, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                             LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
  virtual void DeleteRollupPage(HWND page) = 0;
  virtual TimeValue GetTime() = 0;

 protected:
  ~IMtlParams() = default;
};

// What a map or material gives the material editor to show its parameters.
class ParamDlg {
 public:
  virtual ~ParamDlg() = default;
  virtual Class_ID ClassID() = 0;
  // Edits another item of the same class in the same pages.
  virtual void SetThing(ReferenceTarget* m) = 0;
  virtual ReferenceTarget* GetThing() = 0;
  virtual void SetTime(TimeValue t) = 0;
  virtual void ReloadDialog() = 0;
  virtual void ActivateDlg(BOOL onOff) = 0;
  // Removes the pages and deletes the dialog.
  virtual void DeleteThis() = 0;
};

// One block's automatic rollup page.
class IParamMap2 {
 public:
  IParamMap2(IParamBlock2* pb, ParamBlockDesc2* desc, IMtlParams* imp);
  IParamMap2(const IParamMap2&) = delete;
  IParamMap2& operator=(const IParamMap2&) = delete;
  // Removes the page, then gives the procedure back (DeleteThis).
  ~IParamMap2();

  // Adds the page from the description's template and title in the owner's module;
  // false when the page cannot be made.
  bool Open(HINSTANCE instance);
  HWND GetHWnd() const { return page_; }
  IParamBlock2* GetParamBlock() const { return pb_; }
  void SetParamBlock(IParamBlock2* pb);
  ParamMap2UserDlgProc* GetUserDlgProc() const { return proc_; }
  // Installs the procedure; on an open page it gets WM_INITDIALOG at once.
  void SetUserDlgProc(ParamMap2UserDlgProc* proc);
  ParamBlockDesc2* GetDesc() const { return desc_; }
  // Sends the procedure a message of the page; 0 without a procedure.
  INT_PTR Forward(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  IParamBlock2* pb_;
  ParamBlockDesc2* desc_;
  IMtlParams* imp_;
  HWND page_ = nullptr;
  ParamMap2UserDlgProc* proc_ = nullptr;
};

// The dialog ClassDesc2::CreateParamDlgs makes: the automatic maps of one item.
class IAutoMParamDlg : public ParamDlg {
 public:
  IAutoMParamDlg(ClassDesc2* cd, ReferenceTarget* thing, IMtlParams* imp) : cd_(cd), thing_(thing), imp_(imp) {}
  void AddMap(std::unique_ptr<IParamMap2> map) { maps_.push_back(std::move(map)); }
  int NumMaps() const { return static_cast<int>(maps_.size()); }
  IParamMap2* GetMap(int i) const { return i >= 0 && i < NumMaps() ? maps_[static_cast<size_t>(i)].get() : nullptr; }

  Class_ID ClassID() override { return cd_->ClassID(); }
  void SetThing(ReferenceTarget* m) override;
  ReferenceTarget* GetThing() override { return thing_; }
  void SetTime(TimeValue t) override;
  void ReloadDialog() override;
  void ActivateDlg(BOOL onOff) override;
  void DeleteThis() override { delete this; }

 private:
  ClassDesc2* cd_;
  ReferenceTarget* thing_;
  IMtlParams* imp_;
  std::vector<std::unique_ptr<IParamMap2>> maps_;
};
