#pragma once

// The built veltrane-batch as a child process of a test: started with its
// arguments, its output gathered, optionally held in the middle of a file.

#include "tests/support/test_media.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Polls cond until it holds (about a minute at the most): false when it never did.
bool waitFor(const std::function<bool()>& cond);

// Holds veltrane-batch's worker in the middle of one input: its reads of
// the file stop at `fraction` of it until release(). The probe reads on the
// main thread and is never held. (hold_read.cpp, preloaded into the child.)
class Hold {
public:
    Hold(const std::string& file, double fraction);
    std::vector<std::string> environment() const;
    // True once the worker waits at the hold point.
    bool waitHeld() const;
    void release() const;

private:
    std::string file_;
    long long at_ = 0;
    ScratchDir dir_;
};

// One run of the program. Its output goes to files (no pipe to fill up), or
// its stdout to a pipe the test reads from.
class Batch {
public:
    explicit Batch(std::vector<std::string> args, const Hold* hold = nullptr, bool stdoutPipe = false);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The first line the program writes to its stdout pipe.
    std::string readLine();
    void closeStdout();
    // Waits for the program to end: its exit status, or 128 + the signal
    // that ended it; out and err then hold what it wrote.
    int wait();
    void signal(int sig);
    // True once the program says it is stopping (before the test lets the
    // held worker go on, so that the stop is known to come mid-file).
    bool waitStopping() const;
    std::string out, err;

private:
    std::vector<std::string> args_;
    ScratchDir io_;
    pid_t pid_ = -1;
    int stdout_ = -1;
};

// Runs the program to its end: its status, with what it wrote.
int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr);

// The JSON line of one input, or "" when there is none.
std::string recordOf(const std::string& jsonLines, const std::string& input);
