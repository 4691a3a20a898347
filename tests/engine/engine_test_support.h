#pragma once

#include "av_transcoder.h"

#include <filesystem>
#include <string>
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

struct JobFile {
    std::string input;
    std::string output;
    double duration = 3.0;
};

// Fills the job as a launcher does and starts it; does not wait.
void startJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
// Starts the job and waits for its worker to end.
void runJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
