// instancing: N copies of one 5,000-triangle proxy file at random places on a
// 100 x 100 plane, rendered with primary rays from a camera above at an angle,
// first through the renderer kit (one instance primitive each, proxy voxels loaded
// on demand and shared), then through Embree's own instancing (one instance
// geometry each over the proxy flattened into one Embree scene), then through
// Embree's user geometry (one geometry of N primitives whose bounds and ray tests
// take rays into the instance and trace that scene). Prints, for kit, embree and
// embree user geometry, rays per second, bytes per instance and the seconds of the
// top level's build, where bytes are the growth of resident memory while the
// instances are made and the top level is built, divided by N.
//
//   instancing [--instances N] [--threads T] [--width W] [--height H] [--voxels V]
//              [--peers kit,embree,user]
//
// --peers runs only the sides named (all three by default): `--peers user` times
// Embree's user-geometry build alone, beside a `pelagon render` of the same count.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <embree3/rtcore.h>
#include <oneapi/tbb/global_control.h>

#include "host/rand_generator.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/proxy_writer.h"
#include "renderer/geometry_store.h"
#include "renderer/host_convert.h"
#include "renderer/record_arena.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/trace_context.h"
#include "renderer/vray_context.h"
#include "renderer/vray_core.h"
#include "renderer/vutils_math.h"

using namespace VUtils;

namespace {

struct Options {
  long instances = 1000000;
  int threads = 0;
  int width = 1280;
  int height = 720;
  int voxels = 1;
  bool kit = true, embree = true, user = true;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: instancing [--instances N] [--threads T] [--width W] [--height H] [--voxels V] "
               "[--peers kit,embree,user]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    if (arg == "--peers") {
      const std::string peers = std::string(",") + argv[++i] + ",";
      o.kit = peers.find(",kit,") != std::string::npos;
      o.embree = peers.find(",embree,") != std::string::npos;
      o.user = peers.find(",user,") != std::string::npos;
      if (!o.kit && !o.embree && !o.user) Usage();
      continue;
    }
    const long value = std::strtol(argv[++i], nullptr, 10);
    if (value <= 0) Usage();
    if (arg == "--instances") o.instances = value;
    else if (arg == "--threads") o.threads = static_cast<int>(value);
    else if (arg == "--width") o.width = static_cast<int>(value);
    else if (arg == "--height") o.height = static_cast<int>(value);
    else if (arg == "--voxels") o.voxels = static_cast<int>(value);
    else Usage();
  }
  return o;
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A lumpy ball of radius about 0.5 on the ground: 50 segments by 50 rings, two
// triangles per quad, split into bands of rings, one voxel per band.
struct ProxyMesh {
  std::vector<float> positions;
  std::vector<int32_t> faces;
  static constexpr int kSegments = 50, kRings = 50;

  ProxyMesh() {
    for (int r = 0; r <= kRings; ++r) {
      const float theta = 3.14159265f * r / kRings;
      for (int s = 0; s <= kSegments; ++s) {
        const float phi = 6.2831853f * s / kSegments;
        const float radius = 0.5f * (1.f + 0.15f * std::sin(5 * phi) * std::sin(4 * theta));
        positions.insert(positions.end(), {radius * std::sin(theta) * std::cos(phi),
                                           radius * std::sin(theta) * std::sin(phi), 0.5f + radius * std::cos(theta)});
      }
    }
    for (int r = 0; r < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        const int a = r * (kSegments + 1) + s, b = a + 1, c = a + kSegments + 1, d = c + 1;
        faces.insert(faces.end(), {a, c, b, b, c, d});
      }
    }
  }
  int faceCount() const { return static_cast<int>(faces.size() / 3); }
};

// Writes the proxy through the program's proxy writer; each voxel keeps all
// positions and the faces of its band of rings.
bool WriteProxy(const std::string& path, const ProxyMesh& mesh, int voxelCount) {
  return WriteProxyFile(path,
                        [&](ProxyWriteSession& session) {
                          const int faces = mesh.faceCount();
                          for (int v = 0; v < voxelCount; ++v) {
                            const int first = faces * v / voxelCount, last = faces * (v + 1) / voxelCount;
                            std::vector<int32_t> band(mesh.faces.begin() + 3 * first, mesh.faces.begin() + 3 * last);
                            Box box;
                            for (int32_t i : band) {
                              box.add({mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]});
                            }
                            VoxelChannel channels[2];
                            channels[0].id = kChannelPositions;
                            channels[0].elementSize = 12;
                            channels[0].elementCount = static_cast<uint32_t>(mesh.positions.size() / 3);
                            channels[0].data = const_cast<float*>(mesh.positions.data());
                            channels[1].id = kChannelFaces;
                            channels[1].elementSize = 12;
                            channels[1].elementCount = static_cast<uint32_t>(band.size() / 3);
                            channels[1].data = band.data();
                            VoxelRecord record;
                            record.channels = channels;
                            record.channelCount = 2;
                            record.sorted = 1;
                            session.appendVoxel(record, box, kVoxelGeometry);
                          }
                        })
      .ok();
}

// Random instance transforms: a place on the plane, a turn about z after a small
// tilt, a uniform scale from 0.5 to 1.5.
std::vector<Transform> MakeTransforms(long count) {
  RandGenerator random(12345);
  std::vector<Transform> tms(count);
  for (Transform& tm : tms) {
    const float x = random.Rand01() * 100.f - 50.f, y = random.Rand01() * 100.f - 50.f;
    const float turn = random.Rand01() * 6.2831853f, tilt = (random.Rand01() - 0.5f) * 0.6f;
    const float scale = 0.5f + random.Rand01();
    const float ct = std::cos(tilt), st = std::sin(tilt), cz = std::cos(turn), sz = std::sin(turn);
    // Tilt about x, then turn about z (row vectors: M = Rx * Rz).
    tm.m.f[0] = Vector(cz, sz, 0) * scale;
    tm.m.f[1] = Vector(-ct * sz, ct * cz, st) * scale;
    tm.m.f[2] = Vector(st * sz, -st * cz, ct) * scale;
    tm.offs = Vector(x, y, 0.f);
  }
  return tms;
}

struct TraceResult {
  double raysPerSecond = 0;
  long hits = 0;
};

// Traces every pixel's primary ray twice, in packets of 4 x 4 pixels, and times the
// second pass, so that the kit's on-demand loading of the proxy is not part of the
// rate. trace(rays, count) finds the nearest hits and returns how many there were.
template <typename Trace>
TraceResult TracePrimary(const VRayCore& camera, const Options& o, Trace trace) {
  TraceResult result;
  const int tilesX = (o.width + 3) / 4, tilesY = (o.height + 3) / 4;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<long> hits(tilesY, 0);
    const auto start = std::chrono::steady_clock::now();
    ParallelFor(tilesY, o.threads, [&](int ty, int) {
      RayHit storage[16];
      RayHit* rays[16];
      for (int tx = 0; tx < tilesX; ++tx) {
        int count = 0;
        for (int y = 4 * ty; y < std::min(4 * ty + 4, o.height); ++y) {
          for (int x = 4 * tx; x < std::min(4 * tx + 4, o.width); ++x) {
            camera.cameraRay(x + 0.5f, y + 0.5f, storage[count]);
            rays[count] = &storage[count];
            ++count;
          }
        }
        hits[ty] += trace(rays, count);
      }
    });
    const double seconds = Seconds(start);
    result.raysPerSecond = double(o.width) * o.height / seconds;
    result.hits = 0;
    for (long h : hits) result.hits += h;
  }
  return result;
}

RTCScene MakePrototype(RTCDevice device, const ProxyMesh& mesh) {
  RTCScene prototype = rtcNewScene(device);
  // Built like the kit's voxel trees (robust intersection), so all sides do the same work per triangle.
  rtcSetSceneFlags(prototype, RTC_SCENE_FLAG_ROBUST);
  RTCGeometry triangles = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  std::memcpy(
      rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, mesh.positions.size() / 3),
      mesh.positions.data(), mesh.positions.size() * sizeof(float));
  std::memcpy(rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.faceCount()),
              mesh.faces.data(), mesh.faces.size() * sizeof(int32_t));
  rtcCommitGeometry(triangles);
  rtcAttachGeometry(prototype, triangles);
  rtcReleaseGeometry(triangles);
  rtcCommitScene(prototype);
  return prototype;
}

// Up to sixteen rays through an Embree scene as one packet; the number that hit.
int TraceEmbree(RTCScene scene, RayHit* const* rays, int count) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  alignas(64) RTCRayHit16 rh;
  alignas(64) int valid[16] = {};
  for (int i = 0; i < count; ++i) {
    const RayHit& r = *rays[i];
    valid[i] = -1;
    rh.ray.org_x[i] = r.origin.x;
    rh.ray.org_y[i] = r.origin.y;
    rh.ray.org_z[i] = r.origin.z;
    rh.ray.dir_x[i] = r.dir.x;
    rh.ray.dir_y[i] = r.dir.y;
    rh.ray.dir_z[i] = r.dir.z;
    rh.ray.tnear[i] = r.tmin;
    rh.ray.tfar[i] = r.tmax;
    rh.ray.time[i] = 0.f;
    rh.ray.mask[i] = 0xFFFFFFFFu;
    rh.ray.id[i] = i;
    rh.ray.flags[i] = 0;
    rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  rtcIntersect16(valid, scene, &context, &rh);
  int hit = 0;
  for (int i = 0; i < count; ++i) hit += rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
  return hit;
}

// The user-geometry peer's instances: their transforms both ways and the prototype.
struct UserInstances {
  const std::vector<Transform>* instanceToWorld = nullptr;
  std::vector<Transform> worldToInstance;
  Box proxyBox;
  RTCScene prototype = nullptr;
};

void UserBounds(const RTCBoundsFunctionArguments* args) {
  const auto& instances = *static_cast<const UserInstances*>(args->geometryUserPtr);
  const Transform& tm = (*instances.instanceToWorld)[args->primID];
  const Box& b = instances.proxyBox;
  Box world;
  for (int corner = 0; corner < 8; ++corner) {
    world.add(Vector((corner & 1) ? b.pmax.x : b.pmin.x, (corner & 2) ? b.pmax.y : b.pmin.y,
                     (corner & 4) ? b.pmax.z : b.pmin.z) *
              tm);
  }
  *args->bounds_o = {world.pmin.x, world.pmin.y, world.pmin.z, 0.f, world.pmax.x, world.pmax.y, world.pmax.z, 0.f};
}

// Each valid ray in the instance's space through the prototype; distances stay as
// they are, the direction not being made unit.
void UserIntersect(const RTCIntersectFunctionNArguments* args) {
  const auto& instances = *static_cast<const UserInstances*>(args->geometryUserPtr);
  const Transform& inverse = instances.worldToInstance[args->primID];
  RTCRayN* rays = RTCRayHitN_RayN(args->rayhit, args->N);
  RTCHitN* hits = RTCRayHitN_HitN(args->rayhit, args->N);
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] != -1) continue;
    const Vector origin(RTCRayN_org_x(rays, args->N, i), RTCRayN_org_y(rays, args->N, i),
                        RTCRayN_org_z(rays, args->N, i));
    const Vector dir(RTCRayN_dir_x(rays, args->N, i), RTCRayN_dir_y(rays, args->N, i), RTCRayN_dir_z(rays, args->N, i));
    RTCRayHit local;
    local.ray =
        EmbreeRay(origin * inverse, dir * inverse.m, RTCRayN_tnear(rays, args->N, i), RTCRayN_tfar(rays, args->N, i));
    local.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(instances.prototype, &context, &local);
    if (local.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
    RTCRayN_tfar(rays, args->N, i) = local.ray.tfar;
    RTCHitN_geomID(hits, args->N, i) = args->geomID;
    RTCHitN_primID(hits, args->N, i) = args->primID;
    RTCHitN_u(hits, args->N, i) = local.hit.u;
    RTCHitN_v(hits, args->N, i) = local.hit.v;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  // The kit's builders run on oneTBB; --threads bounds them as it bounds tracing.
  std::unique_ptr<tbb::global_control> threadLimit;
  if (o.threads > 0) {
    threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, o.threads);
  }
  const ProxyMesh mesh;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("instancing." + std::to_string(getpid()) + ".vrmesh")).string();
  if (!WriteProxy(path, mesh, o.voxels)) {
    std::fprintf(stderr, "instancing: cannot write the proxy file %s\n", path.c_str());
    return 1;
  }
  DefMeshFile proxy;
  if (proxy.openFile(path.c_str()) != 1) {
    std::fprintf(stderr, "instancing: cannot open the proxy file %s\n", path.c_str());
    std::remove(path.c_str());
    return 1;
  }
  const std::vector<Transform> tms = MakeTransforms(o.instances);
  const double n = double(o.instances);

  VRayCore core;
  CameraSettings camera;
  camera.position = {0.f, -75.f, 45.f};
  camera.target = {0.f, 5.f, 0.f};
  camera.fovDeg = 60.f;
  core.setCamera(camera, o.width, o.height);

  // The kit: one primitive record per instance, made as a plug-in makes them.
  TraceResult kit;
  double kitBytes = 0, kitTopLevelSeconds = 0;
  if (o.kit) {
    GeometryStore& store = *core.getGeometryStore();
    malloc_trim(0);
    const long before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    // In an arena, over one shared source, as a render instance keeps them.
    const StaticMeshSource source{&proxy, core.getBuildContext(), nullptr};
    RecordArena<StaticMeshInterfacePrimitive> records;
    if (!records.grow(tms.size())) {
      std::fprintf(stderr, "instancing: no memory for %zu records\n", tms.size());
      return 1;
    }
    for (size_t i = 0; i < tms.size(); ++i) records[i].init(&source, tms[i]);
    // Registered as runs of the arena's records, as a render instance registers them.
    for (size_t i = 0; i < tms.size();) {
      const size_t count = std::min(tms.size() - i, records.contiguousFrom(i));
      store.addStaticPrimitiveRun(&records[i], count);
      i += count;
    }
    std::fprintf(stderr, "kit records: %.1f bytes per instance, %.3f s\n", (ResidentBytes() - before) / n,
                 Seconds(start));
    const auto buildStart = std::chrono::steady_clock::now();
    store.prepareFrame();
    kitBytes = (ResidentBytes() - before) / n;
    kitTopLevelSeconds = Seconds(buildStart);
    std::fprintf(stderr, "kit top level seconds: %.3f\n", kitTopLevelSeconds);
    std::fprintf(stderr, "kit build seconds: %.2f\n", Seconds(start));
    kit = TracePrimary(core, o, [&](RayHit* const* rays, int count) {
      store.intersectPacket(rays, count);
      int hit = 0;
      for (int i = 0; i < count; ++i) hit += rays[i]->hit();
      return hit;
    });
    store.endFrame();
    records.clear();
  }
  malloc_trim(0);

  // The proxy flattened into one Embree scene, which both of Embree's ways instance.
  RTCDevice device = core.device();
  RTCScene prototype = MakePrototype(device, mesh);

  // Embree's instancing: one instance geometry each.
  TraceResult embree;
  double embreeBytes = 0, embreeSeconds = 0;
  if (o.embree) {
    malloc_trim(0);
    const long before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    RTCScene top = rtcNewScene(device);
    for (const Transform& tm : tms) {
      RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
      rtcSetGeometryInstancedScene(instance, prototype);
      // Our transform's rows are the images of the axes, then the offset: Embree's
      // column-major 4x3 layout.
      rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, &tm);
      rtcCommitGeometry(instance);
      rtcAttachGeometry(top, instance);
      rtcReleaseGeometry(instance);
    }
    rtcCommitScene(top);
    embreeBytes = (ResidentBytes() - before) / n;
    embreeSeconds = Seconds(start);
    std::fprintf(stderr, "embree build seconds: %.2f\n", embreeSeconds);
    embree = TracePrimary(core, o, [&](RayHit* const* rays, int count) { return TraceEmbree(top, rays, count); });
    rtcReleaseScene(top);
  }
  malloc_trim(0);

  // Embree's user geometry: one geometry of N primitives whose boxes and ray tests
  // are ours, each taking the ray into its instance and tracing the prototype.
  TraceResult user;
  double userBytes = 0, userSeconds = 0;
  if (o.user) {
    malloc_trim(0);
    const long before = ResidentBytes();
    UserInstances instances;
    instances.prototype = prototype;
    instances.proxyBox = proxy.voxelBox(0);
    instances.worldToInstance.reserve(tms.size());
    for (const Transform& tm : tms) instances.worldToInstance.push_back(Inverse(tm));
    instances.instanceToWorld = &tms;
    // Embree's build alone: the inverses are this program's, made on one thread.
    const auto start = std::chrono::steady_clock::now();
    RTCScene top = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(tms.size()));
    rtcSetGeometryUserData(geometry, &instances);
    rtcSetGeometryBoundsFunction(geometry, UserBounds, &instances);
    rtcSetGeometryIntersectFunction(geometry, UserIntersect);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(top, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(top);
    userBytes = (ResidentBytes() - before) / n;
    userSeconds = Seconds(start);
    std::fprintf(stderr, "embree user geometry build seconds: %.2f\n", userSeconds);
    user = TracePrimary(core, o, [&](RayHit* const* rays, int count) { return TraceEmbree(top, rays, count); });
    rtcReleaseScene(top);
  }
  rtcReleaseScene(prototype);
  proxy.closeFile();
  std::remove(path.c_str());

  std::fprintf(stderr, "instances: %ld, triangles per proxy: %d, voxels: %d, hits kit %ld embree %ld user %ld\n",
               o.instances, mesh.faceCount(), o.voxels, kit.hits, embree.hits, user.hits);
  if (o.kit) {
    std::printf("kit rays per second: %.0f\n", kit.raysPerSecond);
    std::printf("kit bytes per instance: %.1f\n", kitBytes);
    std::printf("kit top level seconds: %.3f\n", kitTopLevelSeconds);
  }
  if (o.embree) {
    std::printf("embree rays per second: %.0f\n", embree.raysPerSecond);
    std::printf("embree bytes per instance: %.1f\n", embreeBytes);
    std::printf("embree build seconds: %.3f\n", embreeSeconds);
  }
  if (o.user) {
    std::printf("embree user geometry rays per second: %.0f\n", user.raysPerSecond);
    std::printf("embree user geometry bytes per instance: %.1f\n", userBytes);
    std::printf("embree user geometry build seconds: %.3f\n", userSeconds);
  }
  return 0;
}
