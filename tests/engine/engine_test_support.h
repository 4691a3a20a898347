#pragma once

#include "av_transcoder.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Folder of the media fixtures (VELTRANE_MEDIA_DIR).
std::string mediaPath(const std::string& name);

// A fresh, empty folder that is removed again with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

// A named pipe that serves the first part of a file and then holds back the
// rest until release(): a job reading it is known to be mid-file.
class HeldBackInput {
public:
    HeldBackInput(const std::string& fifoPath, const std::string& source, double fraction);
    ~HeldBackInput();
    const std::string& path() const { return path_; }
    void release(); // ends the stream (end of input for the reader)
    bool allWritten() const { return written_.load(); }

private:
    std::string path_;
    std::thread writer_;
    std::atomic<bool> released_{false};
    std::atomic<bool> written_{false};
};

struct JobFile {
    std::string input;
    std::string output;
    double duration = 3.0;
};

// Fills the job as a launcher does and starts it; does not wait.
void startJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
// Starts the job and waits for its worker to end.
void runJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
