#include "batch_options.h"

#include <cstring>

const char* const kBatchVersion = "veltrane-batch 13.1";

const char* const kBatchUsage =
    "Usage: veltrane-batch -o DIR [--verify] [--json] [--quiet] FILE...\n"
    "       veltrane-batch --help | --version\n"
    "\n"
    "Writes every FILE into DIR under its own name without its sound: the video\n"
    "packets are copied unchanged, the audio packets are dropped and the video\n"
    "starts at time zero. An existing file is never overwritten: a taken name\n"
    "gets (0), (1), ... before its extension.\n"
    "\n"
    "  -o, --output DIR  output folder (must exist and be writable)\n"
    "      --verify      re-read each output and check that its video packets are\n"
    "                    bit-identical to the input's and that it holds no audio\n"
    "      --json        one JSON object per file on stdout, then a summary\n"
    "      --quiet       print errors only\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n"
    "\n"
    "Exit status: 0 every file done, 1 some file refused or failed, 2 bad usage\n"
    "or unusable output folder, 130 interrupted.\n";

std::string parseBatchOptions(int argc, const char* const* argv, BatchOptions& options)
{
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (filesOnly || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options.inputs.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            filesOnly = true;
        } else if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) {
            if (i + 1 >= argc)
                return std::string(arg) + " needs a folder";
            options.outputFolder = argv[++i];
        } else if (std::strncmp(arg, "--output=", 9) == 0) {
            options.outputFolder = arg + 9;
        } else if (std::strcmp(arg, "--verify") == 0) {
            options.verify = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
            options.quiet = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else {
            return std::string("unknown option ") + arg;
        }
    }
    if (options.help || options.version)
        return {};
    if (options.outputFolder.empty())
        return "no output folder given (-o DIR)";
    if (options.inputs.empty())
        return "no input files given";
    return {};
}
