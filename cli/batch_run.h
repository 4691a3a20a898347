// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of veltrane-batch. Inputs are read as they are needed, at most
// kMaxJobFiles at a time (a chunk): each chunk's inputs are vetted, their
// outputs' folders checked and their names chosen before any of them is
// written, then they run on opt.jobs workers, each its own engine job.
// Every file is reported as it ends. SIGINT, SIGTERM, SIGHUP and a closed
// standard output stop every worker after the packet in hand.

#include "cli/batch_inputs.h"
#include "cli/batch_report.h"
#include "engine/file_outcome.h"
#include "engine/media_io.h"
#include "jobs/launch_checks.h"

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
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
    // One input of the chunk in hand.
    struct Entry {
        FileRecord record;
        std::string folder;   // where its output goes
        std::string chosen;   // the output name chosen before the job
        double duration = 0.0; // seconds
        FileIdentity identity{}; // the file as it was vetted
    };
    // A worker: its own engine, running entries runnable_[first, first + count).
    struct Slot {
        std::unique_ptr<CAVTranscoder> engine;
        int first = 0;
        int count = 0;
        bool busy = false;
        // Outcomes the worker handed over that are not reported yet.
        std::mutex mutex;
        std::vector<FileOutcome> ended;
    };

    // Reports a folder that cannot take the outputs (and, forInputs, a volume
    // whose free space cannot be read); false when the run cannot go on.
    bool folderUsable(const std::string& folder, const FolderCheck& check, bool forInputs);
    // Reads the next chunk of inputs; false when there are none left.
    bool readChunk(InputStream& inputs);
    // True when the entry is ended by --skip-existing (reported).
    bool settledByEarlierOutput(Entry& e);
    void vetInputs();
    // Refuses each runnable entry larger than the free bytes of the volume.
    void refuseWhatCannotFit(uint64_t available);
    // Makes the folders the runnable entries' outputs go into and names the
    // outputs; an entry whose folder cannot be made is refused.
    void prepareOutputs();
    void runChunk();
    void startSlot(Slot& slot, int first, int count);
    // Reports the files whose outcomes the slot's worker handed over.
    void reportEnded(Slot& slot);
    void recordEnded(const Slot& slot, const FileOutcome& outcome);
    void showLive();
    void report(FileRecord& record);
    // True once a signal or a closed output asks the run to stop.
    bool stopWanted();
    void waitForWake(int timeoutMs);
    int exitStatus(bool& interrupted) const;

    const BatchOptions& opt_;
    BatchReporter& rep_;
    // The stop flag of the probe in hand; a signal sets it too.
    std::atomic<uint8_t> probeStop_{0};
    std::vector<Slot> slots_;
    std::vector<Entry> chunk_;
    std::vector<int> runnable_; // indexes into chunk_, in order
    OutcomeCounts counts_{};
    int files_ = 0;       // inputs read (each one is reported)
    int finished_ = 0;    // runnable files ended
    int runnableSeen_ = 0; // runnable files so far, for the live line
    int stopSignal_ = 0; // the signal that stopped the run; SIGPIPE for a closed output
    bool watchStdout_ = false;
};
