// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A named pipe fed from a media file: the first part of the file at once,
// the rest held back until the test calls release(). A job reading it is
// thereby known to be in the middle of that file for as long as the test
// wants, whatever the machine's speed.

#include <atomic>
#include <string>
#include <thread>

class HeldBackInput {
public:
    // What release() does with the rest of the file: end the stream there,
    // or send it.
    enum class Rest { End, Send };

    HeldBackInput(const std::string& fifoPath, const std::string& source, double fraction, Rest rest = Rest::End);
    ~HeldBackInput();
    HeldBackInput(const HeldBackInput&) = delete;
    HeldBackInput& operator=(const HeldBackInput&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    void release() { released_.store(true); }
    // The first part has been read by the reader.
    bool allWritten() const { return written_.load(); }

private:
    std::string path_;
    bool ok_ = false;
    std::thread writer_;
    std::atomic<bool> released_{false};
    std::atomic<bool> written_{false};
    std::atomic<bool> done_{false};
};
