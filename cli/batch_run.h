#pragma once

// One run of veltrane-batch: vets every input, checks the output folder,
// names the outputs and runs them through the engine in jobs of at most
// kMaxJobFiles files, reporting each file as it ends. SIGINT, SIGTERM, SIGHUP
// and a closed standard output stop it after the packet in hand.

#include "cli/batch_report.h"
#include "engine/media_io.h"
#include "jobs/launch_checks.h"

#include <string>
#include <vector>

class CAVTranscoder;

class BatchRun {
public:
    BatchRun(const BatchOptions& options, BatchReporter& reporter);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Runs every input; returns the exit status.
    int run();

private:
    // Reports a folder that cannot take the outputs (and, forInputs, a volume
    // whose free space cannot be read); false when the run cannot go on.
    bool folderUsable(const FolderCheck& check, bool forInputs);
    void vetInputs(CAVTranscoder& engine);
    void nameOutputs();
    // Runs runnable_[first, first + count) as one engine job; returns how
    // many of them ended (done, failed or stopped).
    int runJob(CAVTranscoder& engine, int first, int count);
    void recordEnded(CAVTranscoder& engine, int first, int k);
    void report(FileRecord& record);
    // True once a signal or a closed output asks the run to stop.
    bool stopWanted();
    void waitForWake(int timeoutMs);
    int exitStatus(bool& interrupted) const;

    const BatchOptions& opt_;
    BatchReporter& rep_;
    std::vector<FileRecord> records_;
    std::vector<int> runnable_;        // indexes into records_, in order
    std::vector<double> durations_;    // per record, seconds
    std::vector<FileIdentity> identities_; // per record: the file as it was vetted
    std::vector<std::string> chosen_;  // per record: the output name chosen before the job
    OutcomeCounts counts_{};
    int finished_ = 0;
    int stopSignal_ = 0; // the signal that stopped the run; SIGPIPE for a closed output
    bool watchStdout_ = false;
};
