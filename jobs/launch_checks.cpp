// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/launch_checks.h"

uint64_t sumInputSizes(const std::vector<std::string>& inputPaths, const JobFileSystem& fs)
{
    uint64_t sum = 0;
    for (const auto& path : inputPaths)
        sum += fs.fileSize(path).value_or(0);
    return sum;
}

FolderCheck checkOutputFolder(const std::string& folder, const std::vector<std::string>& inputPaths,
                              const JobFileSystem& fs)
{
    FolderCheck check;
    if (!fs.exists(folder)) {
        check.verdict = FolderVerdict::Missing;
        return check;
    }
    if (!fs.writeTest(folder)) {
        check.verdict = FolderVerdict::NotWritable;
        return check;
    }
    check.needed = sumInputSizes(inputPaths, fs);
    check.available = fs.freeSpace(folder);
    // A volume that cannot be asked does not stop the job: a full disk then
    // shows as a failed file.
    if (check.available && *check.available < check.needed)
        check.verdict = FolderVerdict::NotEnoughSpace;
    return check;
}
