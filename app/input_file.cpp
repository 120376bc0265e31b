#include "app/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Where a text reader would meet binary data first: every binary format we know
// has a NUL in its first bytes.
constexpr size_t kSniffBytes = 64 * 1024;

// An open descriptor, closed when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string Check(const std::string& path, uintmax_t maxBytes, bool text) {
  if (path.find('\0') != std::string::npos) return "must not contain a NUL character";
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0)
    return errno == ENOENT ? "no such file" : std::string("cannot be opened (") + std::strerror(errno) + ")";
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  if (S_ISDIR(info.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(info.st_mode)) return "is not a regular file (a device, pipe or socket)";
  if (static_cast<uintmax_t>(info.st_size) > maxBytes) {
    return "the file is " + std::to_string(info.st_size) + " bytes, allowed are at most " + std::to_string(maxBytes);
  }
  if (!text) return "";
  char head[kSniffBytes];
  const ssize_t got = ::pread(file.fd, head, sizeof(head), 0);
  if (got < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  if (std::memchr(head, '\0', static_cast<size_t>(got)) != nullptr) {
    return "is not a text file (it holds binary data, such as an image or a proxy)";
  }
  return "";
}

}  // namespace

std::string InputFileProblem(const std::string& path, uintmax_t maxBytes) { return Check(path, maxBytes, false); }

std::string TextFileProblem(const std::string& path, uintmax_t maxBytes) { return Check(path, maxBytes, true); }
