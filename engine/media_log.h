#pragma once

// How much of FFmpeg's own log reaches stderr. The window keeps FFmpeg's
// default (stream dumps included); the batch command keeps only errors so its
// progress output stays readable.
enum class MediaLogLevel { Quiet, Errors, Warnings, Info };

// Quiet keeps only fatal errors.

void setMediaLogLevel(MediaLogLevel level);
