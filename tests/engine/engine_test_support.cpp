#include "engine_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

std::string mediaPath(const std::string& name)
{
    const char* dir = std::getenv("VELTRANE_MEDIA_DIR");
    return (fs::path(dir ? dir : "test-media") / name).string();
}

ScratchDir::ScratchDir()
{
    std::string tmpl = (fs::temp_directory_path() / "veltrane-engine-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        ADD_FAILURE() << "mkdtemp failed";
    dir_ = tmpl;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void startJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash)
{
    const int n = static_cast<int>(files.size());
    job.file_count = n;
    job.files_expected = n;
    job.input_names = CAVTranscoder::AllocNameTable(n, 256);
    job.output_names = CAVTranscoder::AllocNameTable(n, 256);
    for (int i = 0; i < n; ++i) {
        job.input_names[i] = files[i].input;
        job.output_names[i] = files[i].output;
        job.file_duration[i] = files[i].duration;
    }
    job.current_file = -1;
    job.stop_requested = 0;
    job.file_percent = 0;
    job.hash_video_packets = hash;
    job.StartJob();
}

void runJob(CAVTranscoder& job, const std::vector<JobFile>& files, bool hash)
{
    startJob(job, files, hash);
    job.waitForWorker();
}
