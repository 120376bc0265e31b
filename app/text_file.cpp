/*
 * Turns a failed atomic write into a thrown InputError.
 */
#include "app/text_file.h"

#include <cerrno>
#include <cstdio>

#include "app/commands.h"
#include "win/atomic_file.h"

void WriteTextFile(const std::string& path, const std::string& text) {
  const std::error_code error = WriteFileAtomically(path, [&text](FILE* file) {
    // EIO stands in when errno is 0, because returning 0 reports success.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : (errno != 0 ? errno : EIO);
  });
  if (error) throw InputError{path + ": cannot be written (" + error.message() + ")"};
}
