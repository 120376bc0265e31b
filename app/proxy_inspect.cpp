/*
 * Reads proxy files for inspection and prints the result as text or JSON. The proxy reader decides
 * whether a file is accepted, while a separate walk over the header and frame tables supplies the
 * listing and, for a refused file, the reason. Reading ends in plain structures that own their
 * data, so the print functions need neither the file nor the reader. Errors are thrown as
 * InputError while reading, before any output is written. The JSON is put together by hand around
 * small serialized pieces, so a large file never has to exist as one JSON value.
 */
#include "app/proxy_inspect.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/commands.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/p_file_stream.h"
#include "renderer/voxel_hold.h"

namespace {

// Reads the header and the tables the way the reader does, telling why a file is
// refused.
ProxyListing WalkTables(const std::string& path) {
  PFileStream stream;
  if (stream.openWith(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0) != 0) {
    throw InputError{path + ": cannot be opened for reading"};
  }
  const std::optional<ProxyHeader> header = ReadProxyHeader(stream);
  if (!header) {
    throw InputError{path +
                     ": not a proxy file (expected a \"vrmesh\" header of version 0 to 4096 or a \"vray\" "
                     "header, then a table offset inside the file)"};
  }
  ProxyListing listing;
  listing.formB = header->formB;
  listing.version = header->version;
  FrameTableWalker walker(stream, stream.size());
  std::vector<TableEntry> entries;
  // Each table found is added to the listing and the walk goes on; any other step ends it, by an
  // exception or by returning what was gathered.
  for (;;) {
    const FrameTableWalker::Step step = walker.next(entries);
    if (step == FrameTableWalker::Step::kTable) {
      listing.frames.push_back(entries);
      continue;
    }
    if (step == FrameTableWalker::Step::kCutShort) {
      // The tables read so far are already in the list, so its size is the zero-based index of the
      // one that failed.
      throw InputError{path + ": frame table " + std::to_string(listing.frames.size()) +
                       " is cut short (its voxel count asks for more entries than the file holds)"};
    }
    // Reaching the end is normal after at least one table, but an end straight away means that the
    // file holds no frame.
    if (step == FrameTableWalker::Step::kEnd && listing.frames.empty()) {
      throw InputError{path + ": has no frame table at its table offset " + std::to_string(header->tableOffset)};
    }
    return listing;
  }
}

// Opens the file with the reader, which decides what is refused.
void OpenReader(DefMeshFile& reader, const std::string& path) {
  // Checked first, so that a path that is too long is reported as such and not as a file that
  // cannot be opened.
  CheckProxyPathLength(path, path);
  if (reader.openFile(path.c_str()) == 1) return;
  // Called only for its exception; the listing is dropped. If the walk finds nothing to object to,
  // the general message below is thrown instead.
  WalkTables(path);  // throws with the reason
  throw InputError{path + ": refused by the proxy reader"};
}

// Lower-case hex of the bytes, written in pieces; each line of text output holds
// bytesPerLine bytes after the indent (0: all on one line, no indent).
void PrintHex(const std::vector<uint8_t>& bytes, std::FILE* out, size_t bytesPerLine = 0) {
  static const char kDigits[] = "0123456789abcdef";
  constexpr size_t kPiece = 1 << 15;
  // A piece must not exceed kPiece, or it would overrun the buffer; the callers here pass 0 or 32.
  // On one line, 70000 bytes go out as pieces of 32768, 32768 and 4464.
  const size_t step = bytesPerLine ? bytesPerLine : kPiece;
  // Two digits for each byte, with the 4 extra characters covering the indent of two and the
  // newline. No terminator is needed, as fwrite is given the length.
  char text[2 * kPiece + 4];
  for (size_t at = 0; at < bytes.size(); at += step) {
    const size_t n = std::min(step, bytes.size() - at);
    char* p = text;
    if (bytesPerLine) p = std::copy_n("  ", 2, p);
    for (size_t i = 0; i < n; ++i) {
      *p++ = kDigits[bytes[at + i] >> 4];
      *p++ = kDigits[bytes[at + i] & 15];
    }
    if (bytesPerLine) *p++ = '\n';
    std::fwrite(text, 1, static_cast<size_t>(p - text), out);
  }
}

void PrintText(const std::string& text, std::FILE* out) { std::fwrite(text.data(), 1, text.size(), out); }

// Without a precision, std::to_chars writes the shortest text that reads back as the same float,
// independent of the locale: 0.1f gives "0.1". It adds no terminator, so the string is built from
// the end pointer.
std::string Number(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string Point(const VUtils::Vector& p) { return "(" + Number(p.x) + ", " + Number(p.y) + ", " + Number(p.z) + ")"; }

ProxyJson Triple(const VUtils::Vector& p) { return ProxyJson::array({p.x, p.y, p.z}); }

// Returns null for an id without a name, which the caller must test before using it.
const char* ChannelName(uint16_t id) {
  switch (id) {
    case VUtils::kChannelPositions: return "positions";
    case VUtils::kChannelFaces: return "faces";
    case VUtils::kChannelInfo: return "voxel info";
    case VUtils::kChannelNormals: return "normals";
    case VUtils::kChannelNormalFaces: return "normal faces";
    case VUtils::kChannelFaceInfo: return "face info";
    case VUtils::kChannelVelocities: return "velocities";
    // Map channels take the 100 ids from kChannelMapBase to kChannelMapBase + 99.
    default: return id >= VUtils::kChannelMapBase && id < VUtils::kChannelMapBase + 100 ? "map channel" : nullptr;
  }
}

}  // namespace

// Only path is measured; shownAs is just the name used in the message.
void CheckProxyPathLength(const std::string& path, const std::string& shownAs) {
  if (path.size() > static_cast<size_t>(PFileStream::kMaxNameLength)) {
    throw InputError{shownAs + ": the path is longer than " + std::to_string(PFileStream::kMaxNameLength) +
                     " characters"};
  }
}

// Goes through the file twice: the reader confirms that it is accepted and counts the frames, then
// the walk collects the table entries. The reader is closed before the second pass opens the file
// again.
ProxyListing ReadProxyListing(const std::string& path) {
  DefMeshFile reader;
  OpenReader(reader, path);
  const int frameCount = reader.frameCount();
  reader.closeFile();
  ProxyListing listing = WalkTables(path);
  // A listing that disagrees with the reader would describe frames the reader doesn't see, so it
  // is refused.
  if (static_cast<int>(listing.frames.size()) != frameCount) {
    throw InputError{path + ": the proxy reader found " + std::to_string(frameCount) + " frames, the tables " +
                     std::to_string(listing.frames.size())};
  }
  return listing;
}

VoxelDump ReadVoxelDump(const std::string& path, int voxel, float frameTime) {
  // Repeats the limits of the --frame option, so they also hold for a caller that doesn't come
  // through the command line.
  if (!std::isfinite(frameTime) || frameTime < 0.f) {
    throw InputError{"--frame " + Number(frameTime) + " is outside the allowed range: a frame time of 0 or more"};
  }
  DefMeshFile reader;
  OpenReader(reader, path);
  if (reader.frameCount() == 0) throw InputError{path + ": has no frames, so no voxel to dump"};
  reader.selectFrame(frameTime);
  // Must follow selectFrame, because the count and the allowed range belong to the selected frame.
  // With 5 voxels the range is 0 to 4.
  const int voxelCount = reader.voxelCount();
  if (voxel < 0 || voxel >= voxelCount) {
    throw InputError{"--voxel " + std::to_string(voxel) + " is outside the allowed range 0 to " +
                     std::to_string(voxelCount - 1) + " of frame " + std::to_string(reader.currentFrame()) + " of " +
                     path};
  }
  VoxelDump dump;
  dump.frame = reader.currentFrame();
  dump.fraction = reader.frameFraction();
  const VUtils::VoxelHold record(&reader, voxel);
  // A hold without a record ends the loop at once, and the dump then has no channels.
  for (int32_t i = 0; record && i < record->channelCount; ++i) {
    const VUtils::VoxelChannel& c = record->channels[i];
    // The bytes start out absent, so that a channel without data stays distinct from one whose
    // data is empty.
    ChannelDump channel{c.elementSize, c.elementCount, c.flags, c.id, c.linkId, std::nullopt};
    if (c.data != nullptr) {
      const auto* data = static_cast<const uint8_t*>(c.data);
      // Copied because the dump is returned after the hold and the reader are gone.
      channel.bytes.emplace(data, data + c.byteSize());
    }
    dump.channels.push_back(std::move(channel));
  }
  return dump;
}

void PrintInfoJson(const ProxyListing& listing, std::FILE* out) {
  ProxyJson head = {{"form", listing.formB ? "B" : "A"},
                    {"version", listing.version ? ProxyJson(*listing.version) : ProxyJson(nullptr)}};
  std::string text = head.dump();
  // Replaces the closing brace, leaving the object open for the frames array:
  // {"form":"A","version":4} becomes {"form":"A","version":4, and the final "]}" closes it.
  text.back() = ',';
  PrintText(text + "\"frames\":[", out);
  for (size_t f = 0; f < listing.frames.size(); ++f) {
    // The comma goes in front of each element but the first, so none trails the last one, which
    // JSON forbids.
    PrintText(f ? ",{\"voxels\":[" : "{\"voxels\":[", out);
    const std::vector<TableEntry>& table = listing.frames[f];
    for (size_t v = 0; v < table.size(); ++v) {
      const TableEntry& e = table[v];
      const ProxyJson voxel = {
          {"offset", e.offset}, {"min", Triple(e.box.pmin)}, {"max", Triple(e.box.pmax)}, {"flags", e.flags}};
      PrintText((v ? "," : "") + voxel.dump(), out);
    }
    PrintText("]}", out);
  }
  PrintText("]}\n", out);
}

void PrintInfoText(const std::string& path, const ProxyListing& listing, std::FILE* out) {
  std::string text = path + ": form " + (listing.formB ? "B" : "A");
  if (listing.version) text += ", version " + std::to_string(*listing.version);
  text += ", " + std::to_string(listing.frames.size()) + (listing.frames.size() == 1 ? " frame\n" : " frames\n");
  PrintText(text, out);
  for (size_t f = 0; f < listing.frames.size(); ++f) {
    const std::vector<TableEntry>& table = listing.frames[f];
    // The frame's box is gathered from both corners of each voxel's box, as the tables hold boxes
    // for voxels only.
    VUtils::Box all;
    size_t geometry = 0;
    for (const TableEntry& e : table) {
      all.add(e.box.pmin);
      all.add(e.box.pmax);
      // Tests the geometry bit alone, so a voxel with further flags set still counts.
      geometry += (e.flags & VUtils::kVoxelGeometry) ? 1 : 0;
    }
    PrintText("frame " + std::to_string(f) + ": " + std::to_string(table.size()) +
                  (table.size() == 1 ? " voxel (" : " voxels (") + std::to_string(geometry) + " with geometry), box " +
                  Point(all.pmin) + " to " + Point(all.pmax) + "\n",
              out);
    for (size_t v = 0; v < table.size(); ++v) {
      const TableEntry& e = table[v];
      char flags[16];
      std::snprintf(flags, sizeof(flags), "0x%x", e.flags);
      PrintText("  voxel " + std::to_string(v) + ": offset " + std::to_string(e.offset) + ", box " + Point(e.box.pmin) +
                    " to " + Point(e.box.pmax) + ", flags " + flags + "\n",
                out);
    }
  }
}

void PrintDumpJson(const VoxelDump& dump, std::FILE* out) {
  ProxyJson head = {{"frame", dump.frame}, {"fraction", dump.fraction}};
  std::string text = head.dump();
  text.back() = ',';
  PrintText(text + "\"channels\":[", out);
  for (size_t i = 0; i < dump.channels.size(); ++i) {
    const ChannelDump& c = dump.channels[i];
    const ProxyJson channel = {{"id", c.id},
                               {"link", c.linkId},
                               {"flags", c.flags},
                               {"elementSize", c.elementSize},
                               {"elementCount", c.elementCount}};
    text = channel.dump();
    // As with the head, the brace is taken off so that the data can be streamed in as hex instead
    // of being built as a JSON string first.
    text.back() = ',';
    PrintText((i ? "," : "") + text + "\"data\":", out);
    // Absent data is written as null, while present but empty data becomes "". Bytes 1 and 255
    // would give "01ff".
    if (!c.bytes) {
      PrintText("null}", out);
      continue;
    }
    PrintText("\"", out);
    PrintHex(*c.bytes, out);
    PrintText("\"}", out);
  }
  PrintText("]}\n", out);
}

void PrintDumpText(const VoxelDump& dump, std::FILE* out) {
  PrintText("frame " + std::to_string(dump.frame) + ", fraction " + Number(dump.fraction) + ", " +
                std::to_string(dump.channels.size()) + " channels\n",
            out);
  for (const ChannelDump& c : dump.channels) {
    const char* name = ChannelName(c.id);
    char flags[16];
    std::snprintf(flags, sizeof(flags), "0x%x", c.flags);
    // An id without a known name is printed as its number alone.
    PrintText("channel " + std::to_string(c.id) + (name ? std::string(" (") + name + ")" : "") + ": link " +
                  std::to_string(c.linkId) + ", flags " + flags + ", " + std::to_string(c.elementCount) +
                  (c.elementCount == 1 ? " element of " : " elements of ") + std::to_string(c.elementSize) + " bytes" +
                  (c.bytes ? "\n" : ", no data\n"),
              out);
    // Prints 32 bytes to a line, so 80 bytes take two full lines and one of 16. Empty data adds no
    // line, and the missing "no data" note tells it from an absent one.
    if (c.bytes) PrintHex(*c.bytes, out, 32);
  }
}
