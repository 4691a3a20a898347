#pragma once

// Output names of a batch: the input's own file name in the output folder,
// numbered "(0)", "(1)", ... when that name is taken.

#include <optional>
#include <set>
#include <string>

// True when a file or folder of exactly this path exists.
bool FileExists(const std::string& path);

// folder + "/" + the input's file name; while that is taken on disk (a dangling
// link counts) or is in
// reserved (names already given out in the same batch), base(0)ext,
// base(1)ext, ... Nothing when the input's file name has no dot.
// The folder is used as given; only the one separator is added.
std::optional<std::string> MakeOutputPath(const std::string& folder, const std::string& inputPath,
                                          const std::set<std::string>& reserved = {});

// Hands out the output names of one batch and remembers them, so that two
// inputs of the same file name from different folders never share an output.
class OutputNamer {
public:
    explicit OutputNamer(std::string folder) : folder_(std::move(folder)) {}

    // The next free name for inputPath, now reserved; nothing when the input's
    // file name has no dot (and nothing is reserved then).
    std::optional<std::string> take(const std::string& inputPath);

    const std::string& folder() const { return folder_; }
    const std::set<std::string>& reserved() const { return reserved_; }

private:
    std::string folder_;
    std::set<std::string> reserved_;
};
