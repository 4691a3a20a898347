// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/held_back_input.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

HeldBackInput::HeldBackInput(const std::string& fifoPath, const std::string& source, double fraction, Rest rest)
    : path_(fifoPath)
{
    // A reader that stops early must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream in(source, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok_ = in.good() || in.eof();
    ok_ = ok_ && !data.empty() && ::mkfifo(path_.c_str(), 0600) == 0;
    if (!ok_)
        return;
    const size_t head = static_cast<size_t>(static_cast<double>(data.size()) * fraction);
    writer_ = std::thread([this, data = std::move(data), head, rest] {
        const int fd = ::open(path_.c_str(), O_WRONLY); // waits for the reader
        if (fd >= 0) {
            writeAll(fd, data.data(), head);
            written_.store(true);
            while (!released_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (rest == Rest::Send)
                writeAll(fd, data.data() + head, data.size() - head);
            ::close(fd);
        }
        done_.store(true);
    });
}

HeldBackInput::~HeldBackInput()
{
    release();
    if (writer_.joinable()) {
        // A writer still waiting for a reader, or blocked on one that went
        // away, is let go by a reader of our own that drains what it writes.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        char sink[65536];
        while (!done_.load()) {
            if (fd < 0 || ::read(fd, sink, sizeof sink) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer_.join();
        if (fd >= 0)
            ::close(fd);
    }
    ::unlink(path_.c_str());
}
