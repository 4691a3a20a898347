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

// What decoding the first video stream gives: the number of pictures and a
// hash over their pixels, in presentation order as the decoder returns them.
struct DecodedVideo {
    bool ok = false;
    int frames = 0;
    uint64_t pixel_hash = 0;
};
DecodedVideo decodeVideo(const std::string& path);

// Writes to an MKV at path the streams of source but only the packets that
// are not video: a file that declares a video track holding no picture.
bool writeWithoutVideoPackets(const std::string& source, const std::string& path);

// The hidden file an output is written into until it is whole; empty when
// folder holds none.
std::string partFileIn(const std::string& folder);

// Fills the job as a launcher does and starts it; does not wait.
void startJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
// Starts the job and waits for its worker to end.
void runJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash = true);
