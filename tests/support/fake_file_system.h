// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A file system whose answers a test scripts, each falling back to the real
// one; installed for the whole process for as long as it lives.

#include "jobs/job_file_system.h"

#include <cstdint>
#include <optional>
#include <string>

class FakeFileSystem final : public JobFileSystem {
public:
    FakeFileSystem() { JobFileSystem::setInstance(this); }
    ~FakeFileSystem() override { JobFileSystem::setInstance(nullptr); }
    FakeFileSystem(const FakeFileSystem&) = delete;
    FakeFileSystem& operator=(const FakeFileSystem&) = delete;

    bool exists(const std::string& path) const override
    {
        return existsAnswer ? *existsAnswer : JobFileSystem::exists(path);
    }
    bool writeTest(const std::string& folder) const override
    {
        return writeTestAnswer ? *writeTestAnswer : JobFileSystem::writeTest(folder);
    }
    std::optional<uint64_t> freeSpace(const std::string& path) const override
    {
        if (freeSpaceFails)
            return std::nullopt;
        return freeSpaceAnswer ? freeSpaceAnswer : JobFileSystem::freeSpace(path);
    }
    std::optional<uint64_t> fileSize(const std::string& path) const override { return JobFileSystem::fileSize(path); }

    void reset()
    {
        existsAnswer.reset();
        writeTestAnswer.reset();
        freeSpaceAnswer.reset();
        freeSpaceFails = false;
    }

    std::optional<bool> existsAnswer;
    std::optional<bool> writeTestAnswer;
    std::optional<uint64_t> freeSpaceAnswer;
    bool freeSpaceFails = false;
};
