// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the media fixtures are, and scratch folders of a test's own.

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fixture of the folder make_media.sh fills (VELTRANE_MEDIA_DIR).
std::string mediaPath(const std::string& name);

// A fresh, empty folder that is removed again, with all it holds, with the
// object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& root() const { return dir_; }
    std::string str() const { return dir_.string(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string operator/(const std::string& name) const { return path(name); }
    // An empty file, or one of bytes times 'x'.
    void touch(const std::string& name, size_t bytes = 0) const;

private:
    fs::path dir_;
};

// The names in folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder);

// A whole file's bytes; empty when it cannot be read.
std::string fileText(const fs::path& path);

// Writes text as a whole file, replacing what was there.
void writeText(const fs::path& path, const std::string& text);
