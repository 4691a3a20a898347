// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where veltrane-batch's inputs come from, one at a time: the FILE
// arguments, the lists of --files-from and, with --recursive, the folders
// walked in sorted order, in the order the command line gives them. Nothing
// is read ahead: a list of a million names costs the memory of one name, a
// walk the entries of the folders on its current path.

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct BatchOptions;

struct BatchInput {
    std::string path;
    // Below the output folder: where a walked file's output goes ("2024/trip"),
    // empty for a file named directly.
    std::string subfolder;
    // Not an input but a folder the walk could not read, and why.
    std::string folderProblem;
};

// The share of an input list that a run takes: positions index, index +
// count, index + 2 * count, ... (counting from 0).
struct Share {
    long long index = 0;
    long long count = 1;
    bool takes(long long position) const { return position % count == index; }
};

// True when a walk takes a file of this name: not hidden, and its extension
// names an output format the engine writes.
bool walkTakes(const std::string& fileName);

class InputStream {
public:
    explicit InputStream(const BatchOptions& options);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens every list; false, with error set, when one cannot be opened.
    bool open(std::string& error);
    // The next input of this run's share, or a folder the walk could not
    // read; nothing once every source is used up.
    std::optional<BatchInput> next();
    // Set when a list could not be read to its end.
    const std::string& readError() const { return readError_; }

private:
    struct Folder {
        std::string path;
        std::string subfolder;
        std::vector<std::string> names; // sorted
        size_t next = 0;
    };
    struct List {
        std::FILE* file = nullptr;
        bool owned = false;
    };

    // The next name of every source, before the share is taken.
    std::optional<BatchInput> nextOfAll();
    std::optional<BatchInput> nextWalked();
    // Starts walking path; a problem when it cannot be read.
    std::optional<BatchInput> enter(const std::string& path, const std::string& subfolder);
    bool isOutputFolder(const struct stat& st) const;

    const BatchOptions& opt_;
    size_t source_ = 0;           // next source of opt_.sources
    std::vector<List> lists_;     // one per source; empty for a FILE argument
    std::vector<Folder> walk_;    // the folders on the walk's current path
    long long position_ = 0;      // inputs seen, over every share
    bool haveOutput_ = false;
    dev_t outputDev_ = 0;
    ino_t outputIno_ = 0;
    char* line_ = nullptr;
    size_t lineSize_ = 0;
    std::string readError_;
};
