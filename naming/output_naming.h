// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Output names of a batch: the input's own file name in the output folder,
// numbered "(0)", "(1)", ... when that name is taken. A numbered name never
// grows past the file system's name limit: the stem gives way, never the
// extension.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

// Longest file name most Linux file systems take, in bytes.
inline constexpr size_t kDefaultNameMax = 255;

// The file-name limit of folder's file system; kDefaultNameMax when unknown.
size_t nameLimitOf(const std::string& folder);

// stem + "(n)" + ext, with the stem shortened (at a character boundary) so
// that the file name fits nameMax bytes; the folder part of stem, up to its
// last '/', is kept whole. Nothing when even an empty stem would not fit.
std::optional<std::string> withNumber(const std::string& stem, unsigned long long n, const std::string& ext,
                                      size_t nameMax = kDefaultNameMax);

// The name numbered n after path: "dir/clip.mp4" gives "dir/clip(n).mp4", and
// a name already numbered counts on: "dir/clip(3).mp4" gives "dir/clip(4 + n).mp4".
// Fitted to nameMax as withNumber does; nothing when it cannot be.
std::optional<std::string> numberedName(const std::string& path, unsigned long long n,
                                        size_t nameMax = kDefaultNameMax);

// The name a file cut short by a stop is kept under: "dir/clip.mp4" with
// word "stopped" gives "dir/clip (stopped).mp4". An empty word leaves path as
// it is.
std::string stoppedName(const std::string& path, const std::string& word);

// The file name of path: the text after its last '/', or the whole path when
// it has none.
std::string fileNameOf(const std::string& path);

// True when the file name of path has a dot: an extension to choose the
// output container from.
bool hasFileNameExtension(const std::string& path);

// Hands out the output names of one batch and remembers them, so that two
// inputs of the same file name from different folders never share an output.
// Each name costs about the same however many were handed out before.
class OutputNamer {
public:
    explicit OutputNamer(std::string folder);

    // The next free name for inputPath, now reserved: folder + "/" + the
    // input's file name; while that is taken on disk (a dangling link counts)
    // or was handed out before, base(0)ext, base(1)ext, ... The folder is used
    // as given; only the one separator is added. Nothing when the input's file
    // name has no dot or no numbered name fits (nothing is reserved then).
    std::optional<std::string> take(const std::string& inputPath);

    const std::string& folder() const { return folder_; }
    const std::set<std::string>& reserved() const { return reserved_; }

private:
    std::string folder_;
    size_t nameMax_;
    std::set<std::string> reserved_;
    // Per unnumbered name, the first number not yet known to be taken, so
    // that a thousand inputs of one name do not each walk every number again.
    std::unordered_map<std::string, unsigned long long> nextNumber_;
};
