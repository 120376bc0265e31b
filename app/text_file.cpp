#include "app/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "win/atomic_file.h"

void WriteTextFile(const std::string& path, const std::string& text) {
  AtomicFile output(path);
  FILE* file = output.temporaryPath().empty() ? nullptr : std::fopen(output.temporaryPath().c_str(), "wb");
  if (file == nullptr) throw InputError{path + ": cannot be written (" + std::strerror(errno) + ")"};
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int error = written ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (!written || error != 0) throw InputError{path + ": cannot be written (" + std::strerror(error) + ")"};
  if (!output.commit()) throw InputError{path + ": cannot be put in place (" + output.error().message() + ")"};
}
