// Pelagon: the scatter object. It owns every setting of one scatter (proxy file,
// surface node, counts, random ranges, masks, preview and animation playback) as
// plain members, and the run-time state derived from them: the loaded proxy
// meshes, the instances of the last viewport placement and their bounds. To the
// renderer it shows a second face, its VRenderObject base.
#pragma once

#include "host/imtl.h"
#include "host/object.h"
#include "renderer/vrender_object.h"
#include "scatter/pelagon_interfaces.h"
#include "scatter/pelagon_published.h"

class DefMeshFile;
class ICustButton;
class ICustEdit;
class ISpinnerControl;

constexpr int kMaxProxyMeshes = 100;

// One instance of a viewport placement.
struct InstanceRecord : public MaxHeapOperators {
  Matrix3 tm;  // proxy space to world space
  InstanceRecord* next = nullptr;
  Box3 bounds;  // the proxy's box in proxy space
};

class Pelagon : public GeomObject, public VUtils::VRenderObject {
 public:
  // Defaults, then the surface of the current selection (see the constructor).
  Pelagon();
  ~Pelagon() override;

  // ---- parameters ----------------------------------------------------------------
  Mesh renderMesh;  // handed to the host as the render mesh; never filled
  float dummySize = 1.0f;
  char proxyFile[kProxyFileSize] = "C:\\";
  ULONG surfaceNodeHandle = 0;
  int count = 10000;
  float scaleFrom = 100.0f;  // percent, drawn when the scale random number is 1
  float scaleTo = 100.0f;    // percent, drawn when it is 0
  Texmap* scaleMask = nullptr;
  BOOL scaleMaskOn = TRUE;
  float rotateX = 0, rotateY = 0, rotateZ = 0;  // degrees
  float moveXFrom = 0, moveXTo = 0, moveYFrom = 0, moveYTo = 0, moveZFrom = 0, moveZTo = 0;
  BOOL movePivotToCenter = FALSE;
  float useNormal = 0;
  Texmap* countMask = nullptr;
  BOOL countMaskOn = TRUE;
  int previewCount = 1000;
  int previewMode = 1;  // 0 none, 1 box, 2 pyramid
  BOOL autoUpdate = FALSE;
  int seed = 0;
  float minScale = 0;        // percent
  int startOrientation = 4;  // 0 X, 1 -X, 2 Y, 3 -Y, 4 Z, 5 -Z
  int samples = 1;
  float speed = 1.0f;
  int loopMode = 1;  // 0 loop, 1 ping pong
  BOOL fractionalFrames = FALSE;

  // ---- run-time state ------------------------------------------------------------
  // The "Parameters" page's controls, valid while the page is open (pelagon_rollup.cpp).
  ICustButton* surfaceButton = nullptr;
  ICustEdit* proxyEdit = nullptr;
  ISpinnerControl* countSpin = nullptr;
  ICustButton* countMaskButton = nullptr;
  ISpinnerControl *seedSpin = nullptr, *scaleFromSpin = nullptr, *scaleToSpin = nullptr;
  ICustButton* scaleMaskButton = nullptr;
  ISpinnerControl *minScaleSpin = nullptr, *rotateXSpin = nullptr, *rotateYSpin = nullptr, *rotateZSpin = nullptr;
  ISpinnerControl *useNormalSpin = nullptr, *moveXFromSpin = nullptr, *moveYFromSpin = nullptr,
                  *moveZFromSpin = nullptr, *moveXToSpin = nullptr, *moveYToSpin = nullptr, *moveZToSpin = nullptr;
  ISpinnerControl *samplesSpin = nullptr, *speedSpin = nullptr, *previewCountSpin = nullptr, *dummySizeSpin = nullptr;
  InstanceRecord* instanceList = nullptr;  // last placed first
  DefMeshFile* proxyMeshes[kMaxProxyMeshes] = {};
  int proxyMeshCount = 0;
  Box3 instanceBounds;  // pivots of every placement so far, in world space
  BOOL placed = FALSE;
  HWND aboutRollup = nullptr;
  HWND paramsRollup = nullptr;
  // Renders that hold proxyMeshes, each counted by a ProxyMeshHold; while one does,
  // a viewport placement reads the proxy with a reader of its own.
  int proxyMeshUsers = 0;

  // The host interface while a scatter object is being edited; null otherwise.
  static IObjParam* editInterface;

  // Destroys every record of instanceList.
  void clearInstances();
  // Deletes the proxy meshes in use; proxyMeshCount becomes 0.
  void releaseProxyMeshes();

  // ---- host operations -----------------------------------------------------------
  void GetClassName(TSTR& s) override;
  Class_ID ClassID() override { return kPelagonClassId; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  void DeleteThis() override { delete this; }
  void* GetInterface(ULONG id) override;
  // The "About" and "Parameters" pages in the command panel while the object is edited.
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
  void ReleaseInterface(ULONG id, void* i) override;
  TSTR SubAnimName(int /*i*/) override { return TSTR(); }
  int NumRefs() override { return 0; }
  RefTargetHandle GetReference(int /*i*/) override { return nullptr; }
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  const MCHAR* GetObjectName() override;
  void InitNodeName(TSTR& s) override { s = "Pelagon_"; }
  ObjectState Eval(TimeValue /*t*/) override { return ObjectState(this); }
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  // Places the instances when nothing is placed yet or autoUpdate is on; valid at t only.
  Interval ObjectValidity(TimeValue t) override;
  // The icon and one dummy per placed instance, drawn and hit-tested alike; the
  // local boxes hold the icon only, the world box also every placed pivot.
  int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
              ModContext* mc) override;
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
  // The shared one-click creation callback, serving this object (pelagon_create_callback.h).
  CreateMouseCallBack* GetCreateMouseCallBack() override;

  // ---- renderer face (defined with the render instance) ---------------------------
  int init(const ObjectState& os, INode* node, VUtils::VRayCore* core) override;
  VUtils::VRenderInstance* createInstance(INode* node, VUtils::VRayCore* core, int renderIndex) override;
  void destroyInstance(VUtils::VRenderInstance* instance) override;

 protected:
  void SetReference(int /*i*/, RefTargetHandle /*target*/) override {}

 private:
  // The faces answered by id besides the render face (pelagon_interfaces.h).
  PelagonParams publishedParams_{*this};
  PelagonPlacement placementQuery_{*this};
};
