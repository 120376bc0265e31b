/*
 * Writes images to EXR files and reads them back, with colour and alpha as halves, depth as floats
 * and instance ids as unsigned integers. Both WriteExr overloads check the array sizes, then meet
 * in WriteArrays, which checks the window and streams the file through FileOutput. ReadExr goes
 * the other way: it checks channels and windows before it allocates anything, then decodes
 * straight into the result's vectors. Slices describes the same memory layout for both directions,
 * so a change to the channels must be made there, in MakeHeader and in MissingChannel together.
 * OpenEXR's exceptions are turned into error results here.
 */
#include "renderer/exr_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "win/atomic_file.h"

namespace VUtils {

namespace {

constexpr const char* kColourChannels[4] = {"R", "G", "B", "A"};
constexpr const char* kDepthChannel = "Z";
constexpr const char* kInstanceChannel = "instanceId";

// What OpenEXR writes through: every write goes to our file, and the first
// failure keeps the system's error for the caller (OpenEXR's own exception only
// carries text).
class FileOutput : public Imf::OStream {
 public:
  FileOutput(FILE* file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {}
  void write(const char c[], int n) override {
    if (std::fwrite(c, 1, size_t(n), file_) != size_t(n)) fail();
  }
  uint64_t tellp() override {
    const long at = std::ftell(file_);
    if (at < 0) fail();
    return uint64_t(at);
  }
  void seekp(uint64_t pos) override {
    if (std::fseek(file_, long(pos), SEEK_SET) != 0) fail();
  }
  int error() const { return error_; }

 private:
  [[noreturn]] void fail() {
    // Only the first error is kept, as later ones may merely follow from it. EIO stands in when
    // errno is 0, so that a failure cannot look like success to error().
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    throw std::runtime_error("write failed");
  }
  FILE* file_;
  int error_ = 0;
};

Imf::Header MakeHeader(int width, int height, const ExrWindow& window, const std::vector<ImageText>& text) {
  // A whole size of 0 means that the image is the whole picture in that direction.
  const int wholeWidth = window.wholeWidth > 0 ? window.wholeWidth : width;
  const int wholeHeight = window.wholeHeight > 0 ? window.wholeHeight : height;
  // Box corners are inclusive, hence the -1. A 100 by 50 tile at (200, 0) of a 640 by 480 picture
  // gets the display window (0, 0) to (639, 479) and the data window (200, 0) to (299, 49).
  const Imath::Box2i display({0, 0}, {wholeWidth - 1, wholeHeight - 1});
  const Imath::Box2i data({window.x0, window.y0}, {window.x0 + width - 1, window.y0 + height - 1});
  Imf::Header header(display, data, 1.f, Imath::V2f(0, 0), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
  for (const char* name : kColourChannels) header.channels().insert(name, Imf::Channel(Imf::HALF));
  header.channels().insert(kDepthChannel, Imf::Channel(Imf::FLOAT));
  header.channels().insert(kInstanceChannel, Imf::Channel(Imf::UINT));
  // A key that is already an attribute of another type, such as "compression", makes insert throw;
  // WriteArrays then reports the write as failed.
  for (const ImageText& t : text) header.insert(t.key, Imf::StringAttribute(t.value));
  return header;
}

// The pixels' arrays as OpenEXR reads or writes them: where ExrPixels keeps them,
// or where a traced image and its display scale keep them.
struct ExrArrays {
  // The pointers are borrowed: the arrays behind them must stay alive and must not be resized
  // while a frame buffer made from them is in use.
  int width = 0, height = 0;
  const uint16_t* rgba = nullptr;
  const float* depth = nullptr;
  const uint32_t* instanceIds = nullptr;
};

ExrArrays ArraysOf(const ExrPixels& pixels) {
  return {pixels.width, pixels.height, pixels.rgba.data(), pixels.depth.data(), pixels.instanceIds.data()};
}

// Slices over the pixels' arrays; the first pixel is the corner of the data window.
Imf::FrameBuffer Slices(const ExrArrays& pixels, const Imath::Box2i& dataWindow) {
  Imf::FrameBuffer frame;
  // The four colour channels are interleaved: channel c starts c halves into a pixel, pixels are 8
  // bytes apart, and a row of 100 pixels takes 800 bytes.
  const size_t rgbaStride = 4 * sizeof(uint16_t);
  for (int c = 0; c < 4; ++c) {
    frame.insert(kColourChannels[c],
                 Imf::Slice::Make(Imf::HALF, pixels.rgba + c, dataWindow, rgbaStride, rgbaStride * pixels.width));
  }
  frame.insert(kDepthChannel,
               Imf::Slice::Make(Imf::FLOAT, pixels.depth, dataWindow, sizeof(float), sizeof(float) * pixels.width));
  frame.insert(kInstanceChannel, Imf::Slice::Make(Imf::UINT, pixels.instanceIds, dataWindow, sizeof(uint32_t),
                                                  sizeof(uint32_t) * pixels.width));
  return frame;
}

// Returns the first problem found, or an empty string when all six channels fit what Slices
// describes. The check is needed because OpenEXR fills a channel that the file lacks with a
// default value instead of failing.
std::string MissingChannel(const Imf::Header& header) {
  const Imf::ChannelList& channels = header.channels();
  auto check = [&](const char* name, Imf::PixelType type, const char* typeName) -> std::string {
    const Imf::Channel* c = channels.findChannel(name);
    if (c == nullptr) return std::string("no channel ") + name;
    if (c->type != type) return std::string("channel ") + name + " is not of type " + typeName;
    if (c->xSampling != 1 || c->ySampling != 1) return std::string("channel ") + name + " is subsampled";
    return "";
  };
  for (const char* name : kColourChannels) {
    if (std::string why = check(name, Imf::HALF, "HALF"); !why.empty()) return why;
  }
  if (std::string why = check(kDepthChannel, Imf::FLOAT, "FLOAT"); !why.empty()) return why;
  return check(kInstanceChannel, Imf::UINT, "UINT");
}

// OpenEXR compresses the blocks of scan lines on its own threads, one block each,
// and writes them in order: the file is the same as made on one. Its pool is made
// once, on the first write, as large as the machine.
int CompressionThreads() {
  // The static's initializer runs once even when several threads write their first file together.
  // hardware_concurrency may return 0 when it cannot tell, hence the minimum of 1.
  static const int threads = [] {
    const int count = int(std::max(1u, std::thread::hardware_concurrency()));
    Imf::setGlobalThreadCount(count);
    return count;
  }();
  return threads;
}

// Four halves a pixel, RGBA: the colour times scale rounded to halves, and 1.
void ToHalves(const Image& image, float scale, uint16_t* r_rgba) {
  const uint16_t one = Imath::half(1.f).bits();
  // Each pixel writes only its own four entries, so the ranges need no locking. r_rgba must have
  // room for four entries a pixel. A scaled colour beyond the range of a half, whose largest
  // finite value is 65504, becomes infinity.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 16384),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        const Color c = image.pixels[i] * scale;
                        r_rgba[4 * i] = Imath::half(c.r).bits();
                        r_rgba[4 * i + 1] = Imath::half(c.g).bits();
                        r_rgba[4 * i + 2] = Imath::half(c.b).bits();
                        r_rgba[4 * i + 3] = one;
                      }
                    });
}

ImageWriteResult WriteArrays(const std::string& path, const ExrArrays& pixels, const ExrWindow& window,
                             const std::vector<ImageText>& text) {
  ImageWriteResult result;
  // The right and bottom edges are checked only where a whole size is given. In a picture 640
  // wide, a tile 100 wide may start at x 540 at the latest.
  if (window.x0 < 0 || window.y0 < 0 || (window.wholeWidth > 0 && window.x0 + pixels.width > window.wholeWidth) ||
      (window.wholeHeight > 0 && window.y0 + pixels.height > window.wholeHeight)) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  result.error = WriteFileAtomically(path, [&](FILE* file) {
    // Declared outside the try block so that it outlives the OutputFile that writes through it,
    // and so that the handler can still ask for its error.
    FileOutput stream(file, path);
    try {
      Imf::OutputFile exr(stream, MakeHeader(pixels.width, pixels.height, window, text), CompressionThreads());
      exr.setFrameBuffer(Slices(pixels, exr.header().dataWindow()));
      exr.writePixels(pixels.height);
    } catch (const std::exception&) {
      // The system's own error, such as a full disk, is preferred. EIO covers exceptions that did
      // not come from the stream, such as a rejected header.
      return stream.error() != 0 ? stream.error() : EIO;
    }
    return 0;
  });
  return result;
}

}  // namespace

ExrPixels ToExrPixels(const Image& image, float scale) {
  ExrPixels out;
  out.width = image.width;
  out.height = image.height;
  const size_t count = image.pixels.size();
  out.rgba.resize(4 * count);
  ToHalves(image, scale, out.rgba.data());
  // Depth or ids that do not match the pixel count are treated as absent and replaced by kNoDepth
  // and 0, so the result has full arrays for every channel.
  out.depth = image.depth.size() == count ? image.depth : std::vector<float>(count, Image::kNoDepth);
  out.instanceIds = image.instanceIds.size() == count ? image.instanceIds : std::vector<uint32_t>(count, 0);
  return out;
}

ImageWriteResult WriteExr(const std::string& path, const ExrPixels& pixels, const ExrWindow& window,
                          const std::vector<ImageText>& text) {
  const size_t count = PixelCount(pixels.width, pixels.height);
  // Slices hands OpenEXR bare pointers without lengths, so an array that is too short has to be
  // refused here.
  if (count == 0 || pixels.rgba.size() != 4 * count || pixels.depth.size() != count ||
      pixels.instanceIds.size() != count) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  return WriteArrays(path, ArraysOf(pixels), window, text);
}

ImageWriteResult WriteExr(const std::string& path, const Image& image, float scale, const ExrWindow& window,
                          const std::vector<ImageText>& text) {
  const size_t count = PixelCount(image.width, image.height);
  if (count == 0 || image.pixels.size() != count) return {std::make_error_code(std::errc::invalid_argument)};
  // Only the halves are made; the depth and ids are written from the image itself.
  std::unique_ptr<uint16_t[]> rgba(new uint16_t[4 * count]);
  ToHalves(image, scale, rgba.get());
  std::vector<float> noDepth;
  std::vector<uint32_t> noIds;
  // A substitute is filled only when the image's own array does not fit. As count is not 0 here,
  // an empty vector below reliably means that the image's array is used.
  if (image.depth.size() != count) noDepth.assign(count, Image::kNoDepth);
  if (image.instanceIds.size() != count) noIds.assign(count, 0);
  const ExrArrays arrays{image.width, image.height, rgba.get(), noDepth.empty() ? image.depth.data() : noDepth.data(),
                         noIds.empty() ? image.instanceIds.data() : noIds.data()};
  return WriteArrays(path, arrays, window, text);
}

ExrFile ReadExr(const std::string& path) {
  ExrFile result;
  try {
    Imf::InputFile exr(path.c_str());
    const Imf::Header& header = exr.header();
    if (std::string why = MissingChannel(header); !why.empty()) {
      result.error = "not an image with the channels that pelagon writes (" + why + ")";
      return result;
    }
    const Imath::Box2i& display = header.displayWindow();
    const Imath::Box2i& data = header.dataWindow();
    // The differences are one less than the sizes, so a side of 65536 pixels is the largest that
    // passes. This bounds the allocations below before a header's sizes are acted on.
    if (display.min.x != 0 || display.min.y != 0 || data.min.x < 0 || data.min.y < 0 || data.max.x > display.max.x ||
        data.max.y > display.max.y || data.max.x - data.min.x >= 65536 || data.max.y - data.min.y >= 65536) {
      result.error = "its data window does not lie inside a display window that starts at 0,0";
      return result;
    }
    ExrPixels& pixels = result.pixels;
    pixels.width = data.max.x - data.min.x + 1;
    pixels.height = data.max.y - data.min.y + 1;
    // The cast comes first because 65536 * 65536 would overflow an int.
    const size_t count = size_t(pixels.width) * pixels.height;
    pixels.rgba.resize(4 * count);
    pixels.depth.resize(count);
    pixels.instanceIds.resize(count);
    // The reverse of MakeHeader: inclusive corners become sizes, so a display maximum of (639,
    // 479) gives 640 by 480, followed by the tile's corner.
    result.window = {display.max.x + 1, display.max.y + 1, data.min.x, data.min.y};
    // The vectors have to reach their final size before this, as the slices keep raw addresses
    // into them. readPixels writes through those addresses although ExrArrays declares them const;
    // the vectors themselves are not const.
    exr.setFrameBuffer(Slices(ArraysOf(pixels), data));
    exr.readPixels(data.min.y, data.max.y);
    for (auto it = header.begin(); it != header.end(); ++it) {
      // Attributes of other types, such as the windows and the compression, are passed over. Every
      // string attribute is returned, whichever program wrote it.
      if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute())) {
        result.text.push_back({it.name(), s->value()});
      }
    }
  } catch (const std::exception& e) {
    // Drops whatever was filled in before the exception, so that an error never comes with partly
    // read pixels. Running out of memory for the arrays ends up here too.
    result = ExrFile();
    result.error = std::string("not a readable EXR file (") + e.what() + ")";
  }
  return result;
}

}  // namespace VUtils
