/*
 * Builds the output paths of a batch: the input's file name joined to the folder, with "(n)" put
 * before the extension while that name is reserved or already taken on disk. OutputNamer::take
 * adds each name it hands out to its reserved set, so a later input with the same file name gets
 * the next free number.
 */
#include "output_naming.h"

#include "file_system.h"

bool FileExists(const std::string& path)
{
    return fsys::pathExists(path);
}

std::optional<std::string> MakeOutputPath(const std::string& folder, const std::string& inputPath,
                                          const std::set<std::string>& reserved)
{
    const auto slash = inputPath.rfind('/');
    const std::string fileName = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string base = fileName.substr(0, dot);
    const std::string ext = fileName.substr(dot);

    const auto taken = [&reserved](const std::string& candidate) {
        return reserved.count(candidate) != 0 || fsys::nameTaken(candidate);
    };
    std::string candidate = folder + "/" + base + ext;
    for (unsigned long long i = 0; taken(candidate); ++i)
        candidate = folder + "/" + base + "(" + std::to_string(i) + ")" + ext;
    return candidate;
}

std::optional<std::string> OutputNamer::take(const std::string& inputPath)
{
    auto name = MakeOutputPath(folder_, inputPath, reserved_);
    if (name)
        reserved_.insert(*name);
    return name;
}
