// A surface for placement tests: a scene node whose mesh is the one triangle
// (0, 0, 0), (4, 0, 0), (0, 3, 0) of the XY plane, facing +Z, under tm.
#pragma once

#include "host/interface.h"
#include "host/object.h"

inline INode* TriangleNode(const Matrix3& tm = Matrix3()) {
  TriObject* tri = CreateNewTriObject();
  Mesh& m = tri->mesh;
  m.setNumVerts(3);
  m.setVert(0, 0.f, 0.f, 0.f);
  m.setVert(1, 4.f, 0.f, 0.f);
  m.setVert(2, 0.f, 3.f, 0.f);
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 1, 2);
  INode* node = GetCOREInterface()->CreateObjectNode(tri);
  node->SetNodeTM(0, tm);
  return node;
}
