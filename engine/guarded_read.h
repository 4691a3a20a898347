// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads a descriptor on a thread of its own, so that a read the kernel never
// returns (a network share that stopped answering) costs the file and not
// the run: the caller gives up after a time limit, and the thread, with its
// own copy of the descriptor and its own buffer, is left to finish alone.
// Used for files on network file systems only: it costs a copy per read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <thread>

class GuardedRead {
public:
    GuardedRead() = default;
    ~GuardedRead();
    GuardedRead(const GuardedRead&) = delete;
    GuardedRead& operator=(const GuardedRead&) = delete;

    // Starts the thread over a duplicate of fd (sharing its file offset).
    bool start(int fd);
    bool running() const { return thread_.joinable(); }
    // Ends the thread (after its read, when one is in hand).
    void stop();
    // As read(2): bytes, 0 at the end, or -1 with errno set. When limitMs
    // passes first, or stopped() says so (asked every 50 ms), the reader is
    // given up for good: -1 with timedOut set, or with errno EINTR.
    ssize_t read(uint8_t* out, size_t size, int limitMs, const std::function<bool()>& stopped, bool& timedOut);

private:
    struct State;

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Whether fd lies on a file system reached over a network (NFS, SMB, FUSE,
// Ceph, ...), where a read may wait without end.
bool onNetworkFileSystem(int fd);
