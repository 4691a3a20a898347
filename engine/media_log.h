// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FFmpeg's own log never reaches the terminal unless asked for. The engine
// routes it through one callback: what is logged for a file (on the worker,
// or on a thread it lends the file to) is kept, bounded, for that file's
// reason should it fail; everything else is dropped. A front end may echo
// the log to stderr as well, each line with the file it belongs to.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// How much of FFmpeg's log is echoed to stderr. Quiet, the default, echoes
// nothing.
enum class MediaLogLevel { Quiet, Errors, Warnings, Info };

// Installs the engine's log callback; the first call does it, later ones
// (from any thread) do nothing. The engine calls it before it opens media.
void installMediaLog();
// Installs the callback too.
void setMediaLogLevel(MediaLogLevel level);

// The warnings and errors FFmpeg logs about one file. While a capture lives
// it is the sink of the thread that made it; a thread that works on the same
// file takes it with MediaLogRoute.
class MediaLogCapture {
public:
    explicit MediaLogCapture(std::string file);
    ~MediaLogCapture();
    MediaLogCapture(const MediaLogCapture&) = delete;
    MediaLogCapture& operator=(const MediaLogCapture&) = delete;

    // The lines kept, oldest first, joined with "; "; a line repeated in a
    // row is kept once with its count.
    std::string text() const;
    const std::string& file() const { return file_; }
    // This thread's capture, or null.
    static MediaLogCapture* current();

    void add(std::string line);

    static constexpr size_t kMaxLines = 20;
    static constexpr size_t kMaxBytes = 4096;

private:
    struct Line {
        std::string text;
        int repeats = 1;
    };
    std::string file_;
    MediaLogCapture* previous_;
    mutable std::mutex mutex_; // the worker and its reader log into one capture
    std::deque<Line> lines_;
    size_t bytes_ = 0;
};

// Makes capture (which may be null) the sink of this thread while it lives.
class MediaLogRoute {
public:
    explicit MediaLogRoute(MediaLogCapture* capture);
    ~MediaLogRoute();
    MediaLogRoute(const MediaLogRoute&) = delete;
    MediaLogRoute& operator=(const MediaLogRoute&) = delete;

private:
    MediaLogCapture* previous_;
};

// current()'s text; empty without a capture.
std::string mediaLogDetail();
