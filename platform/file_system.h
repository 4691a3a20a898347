// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file-system services the program needs, on the C++ standard library and
// POSIX only, so that the batch command links no GUI library.

#include <cstdint>
#include <optional>
#include <string>

namespace fsys {

// Folder of the running program file (from /proc/self/exe), no trailing separator.
std::string programFolder();

// True when a file or folder of exactly this path exists.
bool pathExists(const std::string& path);

// True when anything has this name, a dangling symbolic link included: a
// name that must not be written through.
bool nameTaken(const std::string& path);

// Size in bytes of a regular file; nothing when it cannot be read.
std::optional<uint64_t> fileSize(const std::string& path);

// Free bytes of the volume holding path that this process can write to;
// nothing when the query fails.
std::optional<uint64_t> freeSpace(const std::string& path);

// Proves that a new file can be created in folder: creates a file of a name
// that does not exist yet (O_CREAT | O_EXCL), closes and removes it. An
// existing file, whatever its name, is never opened, truncated or removed.
bool writeTest(const std::string& folder);

} // namespace fsys
