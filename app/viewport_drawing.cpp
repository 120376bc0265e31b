/*
 * Draws a scene into a view's graphics window and saves pixels as PNG files. DrawViewport leaves
 * its picture in that window, where WriteViewportPng reads it, so drawing comes first.
 * WriteWindowPng starts from a captured window's packed colours instead, and both writers end in
 * the same conversion and error handling.
 */
#include "app/viewport_drawing.h"

#include <cmath>

#include "app/commands.h"
#include "renderer/host_convert.h"
#include "renderer/image.h"
#include "scatter/pelagon_published.h"

namespace {

// The viewport's own background grey.
const Color kBackground(0.3f, 0.3f, 0.3f);

bool IsScatterObject(Object* object) { return object != nullptr && object->ClassID() == kPelagonClassId; }

// A plain node as the viewport's wireframe: white when selected, else its wire colour.
void DrawWireframe(INode* node, GraphicsWindow* gw) {
  const ObjectState os = node->EvalWorldState(0);
  if (os.obj == nullptr || !os.obj->CanConvertToType(triObjectClassID)) return;
  Object* converted = os.obj->ConvertToType(0, triObjectClassID);
  if (converted == nullptr) return;
  const Color wire = node->Selected() ? Color(1.f, 1.f, 1.f) : ColorFromWire(node->GetWireColor());
  // Colour and transform are state of the graphics window, so they are set for this node before
  // its mesh is rendered.
  gw->setColor(LINE_COLOR, wire.r, wire.g, wire.b);
  gw->setTransform(node->GetObjectTM(0));
  static_cast<TriObject*>(converted)->mesh.render(gw, gw->getMaterial(), nullptr, COMP_ALL, 1);
  // Frees only a mesh object made by the conversion, not the node's own.
  if (converted != os.obj) converted->DeleteThis();
}

// Windows hold display values; the image file encodes linear ones as sRGB, so each
// value is decoded first and the file keeps the colours as shown.
float DisplayToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Needs at least width * height colours in display, in the image's pixel order. A display value of
// 0.5 is stored as about 0.214 linear, which the sRGB encoding brings back to 0.5.
void WriteDisplayPng(const std::string& path, int width, int height, const std::vector<Color>& display) {
  VUtils::Image image(width, height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Color& c = display[i];
    image.pixels[i] = Color(DisplayToLinear(c.r), DisplayToLinear(c.g), DisplayToLinear(c.b));
  }
  const VUtils::ImageWriteResult written = VUtils::WritePng(path, image);
  if (!written.ok()) throw InputError{ImageWriteFailure(path, written.error)};
}

}  // namespace

void DrawViewport(ViewExp& view, const VUtils::CameraSettings& camera, const std::vector<INode*>& nodes) {
  // Evaluation places each scatter object's viewport instances.
  for (INode* node : nodes) {
    // Runs for hidden nodes too, and for all nodes before the first is drawn.
    if (IsScatterObject(node->GetObjectRef())) node->GetObjectRef()->ObjectValidity(0);
  }
  GraphicsWindow* gw = view.getGW();
  gw->setCamera(VUtils::ToPoint3(camera.position), VUtils::ToPoint3(camera.target), VUtils::ToPoint3(camera.up),
                camera.fovDeg);
  gw->clear(kBackground);
  for (INode* node : nodes) {
    if (node->IsHidden()) continue;
    if (IsScatterObject(node->GetObjectRef())) node->GetObjectRef()->Display(0, node, &view, 0);
    else DrawWireframe(node, gw);
  }
}

void WriteViewportPng(const std::string& path, ViewExp& view) {
  GraphicsWindow* gw = view.getGW();
  WriteDisplayPng(path, gw->getWinSizeX(), gw->getWinSizeY(), gw->pixels());
}

void WriteWindowPng(const std::string& path, const WindowImage& image) {
  std::vector<Color> display(image.pixels.size());
  for (size_t i = 0; i < display.size(); ++i) {
    const COLORREF c = image.pixels[i];
    // Scales each byte from 0..255 to 0..1, so 51 becomes 0.2.
    display[i] = Color(GetRValue(c) / 255.f, GetGValue(c) / 255.f, GetBValue(c) / 255.f);
  }
  WriteDisplayPng(path, image.width, image.height, display);
}
