// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The checks on the output folder that every front end runs before it starts
// a job, in this order: the folder exists, a new file can be created in it,
// and its volume has room for the inputs. Each front end words the verdict in
// its own way.

#include "jobs/job_file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Sum of the inputs' sizes in bytes; a file whose size cannot be read adds
// nothing.
uint64_t sumInputSizes(const std::vector<std::string>& inputPaths,
                       const JobFileSystem& fs = JobFileSystem::instance());

enum class FolderVerdict {
    Usable,         // also when the free space could not be asked (available is empty)
    Missing,
    NotWritable,
    NotEnoughSpace, // free bytes < the inputs' bytes (equal passes)
};

struct FolderCheck {
    FolderVerdict verdict = FolderVerdict::Usable;
    uint64_t needed = 0;                // bytes of the inputs
    std::optional<uint64_t> available;  // free bytes; empty when not asked or not known
};

// Stops at the first check that fails.
FolderCheck checkOutputFolder(const std::string& folder, const std::vector<std::string>& inputPaths,
                              const JobFileSystem& fs = JobFileSystem::instance());
