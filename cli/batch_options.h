#pragma once

// Command line of veltrane-batch.

#include <string>
#include <vector>

struct BatchOptions {
    std::string outputFolder;
    std::vector<std::string> inputs;
    bool verify = false;
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv. Returns an empty string on success, otherwise what is wrong
// (to be printed with the usage, exit code 2).
std::string parseBatchOptions(int argc, const char* const* argv, BatchOptions& options);

extern const char* const kBatchUsage;
extern const char* const kBatchVersion;
