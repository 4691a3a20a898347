#pragma once

// The command line of veltrane-batch.

#include <string>
#include <vector>

struct BatchOptions {
    std::string outputFolder;
    bool verify = false;
    bool keepMetadata = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false; // FFmpeg's own warnings and errors on stderr too
    std::vector<std::string> inputs;
};

enum class ParseResult { Run, Help, Version, Bad };

// Reads argv into options; on Bad, error says what is wrong.
ParseResult parseBatchArguments(int argc, char** argv, BatchOptions& options, std::string& error);

extern const char* const kBatchUsage;
