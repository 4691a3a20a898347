// SPDX-License-Identifier: GPL-3.0-or-later
// Reads that may never return (a network share gone away) are bounded: the
// caller gets its answer or gives up, and never waits past the limit.

#include "engine/guarded_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void closeWriter()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(GuardedRead, GivesWhatTheDescriptorGives)
{
    Pipe p;
    ASSERT_EQ(::write(p.fds[1], "frame", 5), 5);
    GuardedRead reader;
    ASSERT_TRUE(reader.start(p.fds[0]));
    uint8_t buf[16] = {};
    bool timedOut = true;
    EXPECT_EQ(reader.read(buf, sizeof buf, 60000, {}, timedOut), 5);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "frame");
    p.closeWriter();
    EXPECT_EQ(reader.read(buf, sizeof buf, 60000, {}, timedOut), 0) << "the end";
    EXPECT_TRUE(reader.running());
}

// A descriptor that never answers: the caller gives up at the limit, or at
// a stop, and the reader is given up with it.
TEST(GuardedRead, AReadThatNeverReturnsIsGivenUp)
{
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "a stop" : "the limit");
        Pipe p;
        GuardedRead reader;
        ASSERT_TRUE(reader.start(p.fds[0]));
        uint8_t buf[16];
        bool timedOut = false;
        errno = 0;
        const ssize_t n = reader.read(buf, sizeof buf, byStop ? 60 * 60 * 1000 : 100,
                                      [byStop] { return byStop; }, timedOut);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(timedOut, !byStop);
        EXPECT_FALSE(reader.running());
        p.closeWriter(); // the read left behind returns now, and its thread ends
    }
}

TEST(GuardedRead, LocalFilesAreNotOnANetwork)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(onNetworkFileSystem(::fileno(f)));
    std::fclose(f);
}

} // namespace
