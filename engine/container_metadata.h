// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A clip's own description, carried through the copy when asked for: the
// container's tags (when and where it was filmed, its title, the camera) and
// its chapters, moved with the video. The file's times are the caller's.

#include "engine/media_digest.h"

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVOutputFormat;

// The container tags of in worth carrying: all but those that describe the
// input's own container (its brand and version), which a muxer writes for
// itself.
TagList carriedTags(const AVFormatContext* in);

// Gives out these container tags. 0 or a negative AVERROR.
int setContainerTags(AVFormatContext* out, const TagList& tags);

// True when format keeps one of tags only as a metadata key of its own
// (QuickTime's use_metadata_tags): its standard atoms have no place for it.
bool needsMetadataKeys(const AVOutputFormat* format, const TagList& tags);

// Copies in's chapters to out, each moved back by shift (in the time base
// shiftNum/shiftDen) as the video is, so that it names the same picture; a
// chapter that began before the first picture begins with it. Chapters with
// no usable time base are left out. 0 or a negative AVERROR.
int copyChapters(const AVFormatContext* in, AVFormatContext* out, int64_t shift, int shiftNum, int shiftDen);

// What an output written by the muxer muxerName lost of the tags and the
// number of chapters it was given, read back as out; empty when nothing.
// Tags are checked in containers that hold every tag, chapters in those that
// hold chapters; a container's rewriting of a date (to the second) or of a
// position (to its own notation) is no loss.
std::string metadataProblem(const std::string& muxerName, const TagList& tags, int chapters, const MediaDigest& out);
