#include "cli/batch_options.h"

const char* const kBatchUsage =
    "Usage: veltrane-batch -o DIR [--verify] [--keep-metadata] [--json] [--quiet] [--verbose] [--] FILE...\n"
    "       veltrane-batch --help | --version\n"
    "\n"
    "Writes every FILE into DIR under its own name without its sound: video\n"
    "packets are copied unchanged, audio is dropped. Existing files are never\n"
    "overwritten; taken names are numbered name(0).ext, name(1).ext, ...\n"
    "\n"
    "  -o, --output DIR  output folder (must exist and be writable)\n"
    "      --verify      read each output back before it gets its name: its video\n"
    "                    units match every video packet the input gave (a lost\n"
    "                    picture fails; VP9 superframes, start codes and\n"
    "                    parameter sets repackaged are no difference) and no\n"
    "                    audio is left; one that differs fails\n"
    "      --keep-metadata\n"
    "                    keep each file's own description: its date, place,\n"
    "                    title, camera and other tags, its chapters, the\n"
    "                    video's default flag and the file's modification time\n"
    "                    (--verify then checks the tags and chapters too)\n"
    "      --json        one JSON object per file and a summary on stdout\n"
    "  -q, --quiet       print only errors\n"
    "      --verbose     also print FFmpeg's own warnings and errors on stderr,\n"
    "                    each with the file it is about; without it they are\n"
    "                    only added to the reason of a file that fails\n"
    "  -h, --help        show this help\n"
    "  -V, --version     show the version\n"
    "      --            every argument after it is a FILE, even one starting with -\n"
    "\n"
    "Exit status: 0 all files done, 1 some file refused or failed,\n"
    "2 bad usage or unusable output folder, 128+N stopped by signal N before\n"
    "every file was done (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 141 closed output).\n";

ParseResult parseBatchArguments(int argc, char** argv, BatchOptions& opt, std::string& error)
{
    bool haveFolder = false;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            opt.inputs.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            return ParseResult::Help;
        } else if (arg == "-V" || arg == "--version") {
            return ParseResult::Version;
        } else if (arg == "--verify") {
            opt.verify = true;
        } else if (arg == "--keep-metadata") {
            opt.keepMetadata = true;
        } else if (arg == "--json") {
            opt.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            opt.quiet = true;
        } else if (arg == "--verbose") {
            opt.verbose = true;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a folder";
                return ParseResult::Bad;
            }
            opt.outputFolder = argv[++i];
            haveFolder = true;
        } else if (arg.rfind("--output=", 0) == 0) {
            opt.outputFolder = arg.substr(9);
            haveFolder = true;
        } else {
            error = "unknown option " + arg + " (a file whose name starts with - goes after --)";
            return ParseResult::Bad;
        }
    }
    if (!haveFolder || opt.outputFolder.empty()) {
        error = "no output folder given (-o DIR)";
        return ParseResult::Bad;
    }
    if (opt.inputs.empty()) {
        error = "no input files given";
        return ParseResult::Bad;
    }
    // "out/" would otherwise give "out//clip.mp4"; the root stays "/".
    while (opt.outputFolder.size() > 1 && opt.outputFolder.back() == '/')
        opt.outputFolder.pop_back();
    return ParseResult::Run;
}
