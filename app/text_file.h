// A small text file written whole or not at all (through an AtomicFile).
#pragma once

#include <string>

// Throws InputError naming the path and the system's reason.
void WriteTextFile(const std::string& path, const std::string& text);
