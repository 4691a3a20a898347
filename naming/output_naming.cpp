// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/output_naming.h"

#include "platform/file_system.h"

#include <unistd.h>

namespace {

// The file name's part of path: after its last '/'.
size_t fileNameStart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Where the extension of path's file name starts (its last dot), or npos.
size_t extensionStart(const std::string& path)
{
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/clip" has no extension; ".x" has
    // its dot at the name's start and an empty stem.
    return dot == std::string::npos || dot < fileNameStart(path) ? std::string::npos : dot;
}

// The first name for inputPath in folder that is neither reserved nor taken
// on disk, numbered from firstNumber on (0: the plain name first);
// firstNumber moves past every number tried.
std::optional<std::string> makeOutputPath(const std::string& folder, const std::string& inputPath,
                                          const std::set<std::string>& reserved, size_t nameMax,
                                          unsigned long long& firstNumber)
{
    const size_t start = fileNameStart(inputPath);
    const auto dot = extensionStart(inputPath);
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string stem = folder + "/" + inputPath.substr(start, dot - start);
    const std::string ext = inputPath.substr(dot);

    const auto taken = [&reserved](const std::string& candidate) {
        return reserved.count(candidate) != 0 || fsys::nameTaken(candidate);
    };
    const std::string plain = stem + ext;
    // The plain name is tried only on a first call for this file name, and only when it fits
    // within nameMax.
    if (firstNumber == 0 && plain.size() - fileNameStart(plain) <= nameMax && !taken(plain))
        return plain;
    for (unsigned long long i = firstNumber;; ++i) {
        // Nothing comes back once "(n)" plus the extension alone exceeds nameMax, which ends the
        // search.
        auto candidate = withNumber(stem, i, ext, nameMax);
        if (!candidate)
            return std::nullopt;
        // Written through the reference before the disk check, so the next call for the same file
        // name starts after this number instead of retrying from 0.
        firstNumber = i + 1;
        if (!taken(*candidate))
            return candidate;
    }
}

} // namespace

size_t nameLimitOf(const std::string& folder)
{
    // An empty folder is asked as "."; a failed or zero answer falls back to kDefaultNameMax.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kDefaultNameMax;
}

std::optional<std::string> withNumber(const std::string& stem, unsigned long long n, const std::string& ext,
                                      size_t nameMax)
{
    const std::string tail = "(" + std::to_string(n) + ")" + ext;
    const size_t start = fileNameStart(stem);
    if (tail.size() > nameMax)
        return std::nullopt;
    size_t keep = stem.size() - start;
    if (keep + tail.size() > nameMax) {
        // Only the file-name part of stem is shortened. With nameMax 10, stem "/o/abcdefgh", n 3
        // and ".mkv", the tail "(3).mkv" is 7 long, keep drops from 8 to 3, and the result is
        // "/o/abc(3).mkv".
        keep = nameMax - tail.size();
        // Back to the start of a UTF-8 sequence: never half a character.
        while (keep > 0 && (static_cast<unsigned char>(stem[start + keep]) & 0xC0) == 0x80)
            --keep;
    }
    return stem.substr(0, start + keep) + tail;
}

std::optional<std::string> numberedName(const std::string& path, unsigned long long n, size_t nameMax)
{
    const size_t start = fileNameStart(path);
    const auto dot = extensionStart(path);
    std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot);
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    unsigned long long first = 0;
    // "clip(3)" counts on from 3.
    const auto open = stem.rfind('(');
    // Since '(' comes before the final ')', size - open - 2 cannot wrap. At most 18 digits keeps
    // stoull inside unsigned long long. With open >= start, the parenthesis must lie in the file
    // name.
    if (!stem.empty() && stem.back() == ')' && open != std::string::npos && open >= start
        && stem.size() - open - 2 >= 1 && stem.size() - open - 2 <= 18) {
        const std::string digits = stem.substr(open + 1, stem.size() - open - 2);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
            // "clip(3).mkv" with n 0 gives first 4 and stem "clip", so the result is
            // "clip(4).mkv".
            first = std::stoull(digits) + 1;
            stem.resize(open);
        }
    }
    return withNumber(stem, first + n, ext, nameMax);
}

std::string stoppedName(const std::string& path, const std::string& word)
{
    if (word.empty())
        return path;
    const auto dot = extensionStart(path);
    const size_t at = dot == std::string::npos ? path.size() : dot;
    // "a.mkv" with word "stopped" gives "a (stopped).mkv"; with no extension the word goes at the
    // end.
    return path.substr(0, at) + " (" + word + ")" + path.substr(at);
}

std::string fileNameOf(const std::string& path)
{
    return path.substr(fileNameStart(path));
}

bool hasFileNameExtension(const std::string& path)
{
    return extensionStart(path) != std::string::npos;
}

OutputNamer::OutputNamer(std::string folder) : folder_(std::move(folder)), nameMax_(nameLimitOf(folder_)) {}

std::optional<std::string> OutputNamer::take(const std::string& inputPath)
{
    const size_t start = fileNameStart(inputPath);
    // The counter is keyed by file name alone, so "x/clip.mkv" and "y/clip.mkv" share it;
    // makeOutputPath advances it through this reference.
    unsigned long long& next = nextNumber_[inputPath.substr(start)];
    auto name = makeOutputPath(folder_, inputPath, reserved_, nameMax_, next);
    if (name)
        reserved_.insert(*name);
    return name;
}
