// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_file_system.h"

#include "platform/file_system.h"

#include <atomic>

namespace {
// Holds the file system that setInstance installed; the atomic pointer lets instance and
// setInstance run on different threads without tearing.
std::atomic<const JobFileSystem*> g_installed{nullptr};
} // namespace

JobFileSystem::~JobFileSystem() = default;

bool JobFileSystem::exists(const std::string& path) const { return fsys::pathExists(path); }
bool JobFileSystem::writeTest(const std::string& folder) const { return fsys::writeTest(folder); }
std::optional<uint64_t> JobFileSystem::freeSpace(const std::string& path) const { return fsys::freeSpace(path); }
std::optional<uint64_t> JobFileSystem::fileSize(const std::string& path) const { return fsys::fileSize(path); }

const JobFileSystem& JobFileSystem::instance()
{
    // Built on the first call and used whenever nothing is installed.
    static const JobFileSystem real;
    const JobFileSystem* installed = g_installed.load();
    return installed ? *installed : real;
}

// Only the pointer is stored, so fs must stay alive for as long as it is installed.
void JobFileSystem::setInstance(const JobFileSystem* fs) { g_installed.store(fs); }
