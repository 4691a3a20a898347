// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private scratch folder for targets that must hand their input to code
// that reads files by name. Made once per process, removed at exit.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::string& scratchDir()
{
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "veltrane-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        // Only the process that made it removes it (libFuzzer may fork workers).
        static const pid_t owner = getpid();
        static std::string made = tmpl;
        std::atexit([] {
            if (getpid() == owner) {
                std::error_code ec;
                std::filesystem::remove_all(made, ec);
            }
        });
        return tmpl;
    }();
    return dir;
}

// Writes the bytes to name inside the scratch folder and returns its path.
inline std::string writeScratch(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        std::abort();
    return path;
}

} // namespace fuzz
