#pragma once

// The engine on real media for tests: jobs started the way a launcher does,
// and what decoding an output or a file without pictures shows.

#include "engine/av_transcoder.h"
#include "tests/support/held_back_input.h"
#include "tests/support/test_media.h"

#include <cstdint>
#include <string>
#include <vector>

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
