#pragma once

// Writes a file on a thread of its own, so that the copy goes on while the
// kernel takes the bytes in and the disk stores them. Chunks are written at
// their offsets, in the order given; the first error sticks and is returned
// by every later call. Writeback to the disk is started as the file grows,
// so that the final flush waits only for its tail.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundFileWriter {
public:
    BackgroundFileWriter() = default;
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Starts writing into fd, which stays the caller's: 0 or a negative errno.
    int start(int fd);
    // Queues a copy of data for offset, waiting while the queue is full:
    // 0, or the first error so far as a negative errno.
    int write(int64_t offset, const uint8_t* data, size_t size);
    // Waits until everything queued is written: 0 or the first error.
    int drain();
    // Drops what is still queued and ends the thread.
    void stop();
    int error() const { return error_.load(); }

private:
    struct Chunk {
        int64_t offset = 0;
        size_t size = 0;
        size_t capacity = 0;
        std::unique_ptr<uint8_t[]> data;
    };

    void run();
    void writeChunk(const Chunk& chunk);

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    std::vector<Chunk> spare_;
    bool writing_ = false;  // the thread has a chunk in hand
    bool stopping_ = false;
    std::atomic<int> error_{0};
    size_t unflushed_ = 0;  // bytes written since writeback was last started
    std::thread thread_;
};
