// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace fsys {

std::string programFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    std::string folder = exe.parent_path().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool pathExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

bool nameTaken(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs::path(path), ec));
}

std::optional<uint64_t> fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(fs::path(path), ec);
    if (ec)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

std::optional<uint64_t> freeSpace(const std::string& path)
{
    std::error_code ec;
    const fs::space_info info = fs::space(fs::path(path.empty() ? "." : path), ec);
    if (ec || info.available == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    // The bytes this process may really use: blocks reserved for root are
    // free on the volume but cannot be written by an ordinary user.
    return static_cast<uint64_t>(info.available);
}

bool writeTest(const std::string& folder)
{
    // The designed probe name first; when a file of that name is already there
    // it belongs to someone, so another unused name is tried instead.
    static const char* const kProbeName = "jlewhqlhqwenqfwk.mp4";
    // No folder is no folder: "" + "/name" would test the root folder instead.
    if (folder.empty())
        return false;
    std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = folder + "/";
        if (attempt == 0) {
            name += kProbeName;
        } else {
            name += ".veltrane-write-test-" + std::to_string(rng()) + ".tmp";
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace fsys
