// Placement of a scatter object's instances: loading its proxy meshes, taking its
// surface node's mesh into world space, and the viewport placement that fills
// instanceList (last placed first) and grows instanceBounds. The render side uses
// the same pieces with the full count (see placement_loop.h).
#pragma once

#include "host/mesh.h"
#include "renderer/mesh_interface.h"
#include "scatter/pelagon.h"
#include "scatter/placement_loop.h"

// Replaces the object's proxy meshes by `samples` new readers and opens each on
// proxyFile at frame 0, in index order; false at the first file that will not open.
[[nodiscard]] bool LoadProxyMeshes(Pelagon& object);
// The surface node's triangle mesh at time t in world space, with all channels;
// faces are flipped when the node's transform mirrors. False without a node or when
// its object does not become a triangle mesh.
[[nodiscard]] bool GetSurfaceMesh(Pelagon& object, TimeValue t, Mesh& mesh);
// The box of the proxy's geometry voxels, taken as it comes: without any geometry
// voxel its minimum is (1e20, 1e20, 1e20) and its maximum (-1e20, -1e20, -1e20).
Box3 ProxyBoundingBox(VUtils::MeshInterface& proxy);
// The box B that placement gives every record: an empty box grown by the two corners
// of ProxyBoundingBox (so a proxy without geometry gives the box of +-1e20).
Box3 PlacementProxyBox(VUtils::MeshInterface& proxy);
// The placement settings of the object's parameters, masks only where switched on.
PlacementSettings SettingsOf(const Pelagon& object);

// The viewport placement with previewCount. A missing proxy or surface leaves the
// list empty and placed, notifications and redraws as they were.
void PlaceInstances(Pelagon& object);
// After a rollup change: places when nothing is placed yet or autoUpdate is on,
// then notifies dependents and asks for a redraw either way.
void UpdatePlacement(Pelagon& object);
