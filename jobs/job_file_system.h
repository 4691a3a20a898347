// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the job logic asks of the file system, behind one interface: the real
// answers come from the platform layer's file-system part; a test installs a
// stand-in of its own.

#include <cstdint>
#include <optional>
#include <string>

class JobFileSystem {
public:
    virtual ~JobFileSystem();

    // A file or folder of exactly this path exists.
    virtual bool exists(const std::string& path) const;
    // A new file can be created in folder (one of a fresh name is created
    // and removed again; an existing file is never touched).
    virtual bool writeTest(const std::string& folder) const;
    // Free bytes of the volume holding path; nothing when it cannot be asked.
    virtual std::optional<uint64_t> freeSpace(const std::string& path) const;
    // Size of a regular file; nothing when it cannot be read.
    virtual std::optional<uint64_t> fileSize(const std::string& path) const;

    // The installed file system, else the real one.
    static const JobFileSystem& instance();
    // Installs fs for the whole process (null: the real one again).
    static void setInstance(const JobFileSystem* fs);
};
