#include "launch_checks.h"

#include "file_system.h"

uint64_t sumInputSizes(const std::vector<std::string>& inputPaths)
{
    uint64_t sum = 0;
    for (const auto& path : inputPaths)
        sum += fsys::fileSize(path).value_or(0);
    return sum;
}

bool outputFolderWritable(const std::string& folder)
{
    return fsys::writeTest(folder);
}

SpaceCheck checkFreeSpace(const std::string& folder, uint64_t needed)
{
    SpaceCheck check;
    check.needed = needed;
    check.available = fsys::freeSpace(folder);
    if (check.available)
        check.verdict = hasRoomFor(*check.available, needed) ? SpaceVerdict::Enough : SpaceVerdict::NotEnough;
    return check;
}
