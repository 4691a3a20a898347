// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/container_metadata.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace {

bool sameText(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool oneOf(const std::string& key, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return sameText(key, n); });
}

// A tag's name without the language some containers add ("location-eng").
std::string baseKey(const std::string& key)
{
    const auto dash = key.rfind('-');
    if (dash != std::string::npos && key.size() - dash == 4
        && std::all_of(key.begin() + static_cast<long>(dash) + 1, key.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return key.substr(0, dash);
    return key;
}

// What describes the input's container, not the clip: the muxer writes its own.
bool describesTheContainer(const std::string& key)
{
    return oneOf(key, {"major_brand", "minor_version", "compatible_brands"});
}

// The numbers of an ISO 6709 position such as "+48.8584+002.2945+010.000/":
// latitude, longitude and perhaps altitude; nothing when text is not one.
// Read without the C locale's help, which may want a decimal comma.
std::vector<double> positionOf(const std::string& text)
{
    std::vector<double> numbers;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && (*p == '+' || *p == '-')) {
        const bool negative = *p++ == '-';
        double v = 0.0;
        const auto [next, ec] = std::from_chars(p, end, v, std::chars_format::fixed);
        if (ec != std::errc() || next == p)
            return {};
        numbers.push_back(negative ? -v : v);
        p = next;
    }
    if (p < end && *p == '/')
        ++p;
    if (p != end || numbers.size() < 2 || numbers.size() > 3)
        return {};
    return numbers;
}

// Tags the QuickTime-family muxers keep word for word in atoms of their own;
// any other needs a metadata key. MP4 also holds a position, in its own
// notation.
bool mp4AtomHolds(const std::string& key, const std::string& value)
{
    return oneOf(key, {"title", "artist", "album_artist", "composer", "album", "date", "comment", "genre",
                       "copyright", "grouping", "lyrics", "description", "synopsis", "show", "episode_id",
                       "network", "keywords", "creation_time", "encoder"})
        || (sameText(key, "location") && !positionOf(value).empty());
}

bool movAtomHolds(const std::string& key)
{
    return oneOf(key, {"title", "artist", "album", "date", "comment", "genre", "copyright", "make", "model",
                       "location", "creation_time", "encoder"});
}

// Containers that hold any container tag (QuickTime's given metadata keys
// where needed), and chapters.
bool holdsEveryTag(const std::string& muxer)
{
    return oneOf(muxer, {"mov", "mp4", "ipod", "matroska", "webm", "nut"});
}

bool holdsChapters(const std::string& muxer) { return holdsEveryTag(muxer); }

bool sameValue(const std::string& key, const std::string& want, const std::string& got)
{
    if (want == got)
        return true;
    if (sameText(key, "creation_time")) {
        // Some containers keep whole seconds only.
        int64_t a = 0, b = 0;
        return av_parse_time(&a, want.c_str(), 0) >= 0 && av_parse_time(&b, got.c_str(), 0) >= 0
            && std::llabs(a - b) < AV_TIME_BASE;
    }
    if (sameText(key, "location")) {
        // MP4 writes a position with four decimals and padded degrees.
        const std::vector<double> a = positionOf(want), b = positionOf(got);
        if (a.empty() || a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1e-4)
                return false;
        return true;
    }
    return false;
}

int64_t saturatingSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace

TagList carriedTags(const AVFormatContext* in)
{
    TagList tags = tagListOf(in->metadata);
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const MetadataTag& t) { return describesTheContainer(t.key); }),
               tags.end());
    return tags;
}

int setContainerTags(AVFormatContext* out, const TagList& tags)
{
    for (const MetadataTag& t : tags)
        if (av_dict_set(&out->metadata, t.key.c_str(), t.value.c_str(), AV_DICT_MULTIKEY) < 0)
            return AVERROR(ENOMEM);
    return 0;
}

bool needsMetadataKeys(const AVOutputFormat* format, const TagList& tags)
{
    const std::string name = format->name;
    const bool mp4 = oneOf(name, {"mp4", "ipod"});
    if (!mp4 && name != "mov")
        return false;
    return std::any_of(tags.begin(), tags.end(), [&](const MetadataTag& t) {
        const std::string key = baseKey(t.key);
        return !t.value.empty() && !(mp4 ? mp4AtomHolds(key, t.value) : movAtomHolds(key));
    });
}

int copyChapters(const AVFormatContext* in, AVFormatContext* out, int64_t shift, int shiftNum, int shiftDen)
{
    if (in->nb_chapters == 0 || out->nb_chapters != 0)
        return 0;
    auto** list = static_cast<AVChapter**>(av_calloc(in->nb_chapters, sizeof(AVChapter*)));
    if (!list)
        return AVERROR(ENOMEM);
    out->chapters = list; // freed with the muxer, with every chapter counted in nb_chapters
    const bool shifted = shift != 0 && shiftNum > 0 && shiftDen > 0;
    for (unsigned i = 0; i < in->nb_chapters; ++i) {
        const AVChapter* from = in->chapters[i];
        if (from->time_base.num <= 0 || from->time_base.den <= 0)
            continue;
        int64_t by = shifted ? av_rescale_q(shift, AVRational{shiftNum, shiftDen}, from->time_base) : 0;
        if (by == AV_NOPTS_VALUE)
            by = 0; // no such time in the chapter's time base
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!to)
            return AVERROR(ENOMEM);
        list[out->nb_chapters++] = to;
        to->id = from->id;
        to->time_base = from->time_base;
        to->start = std::max<int64_t>(0, saturatingSub(from->start, by));
        to->end = std::max(to->start, saturatingSub(from->end, by));
        if (av_dict_copy(&to->metadata, from->metadata, 0) < 0)
            return AVERROR(ENOMEM);
    }
    return 0;
}

std::string metadataProblem(const std::string& muxerName, const TagList& tags, int chapters, const MediaDigest& out)
{
    if (holdsEveryTag(muxerName)) {
        for (const MetadataTag& want : tags) {
            const std::string key = baseKey(want.key);
            // Muxers name themselves as the encoder; an empty tag is no loss.
            if (want.value.empty() || sameText(key, "encoder"))
                continue;
            const bool kept = std::any_of(out.tags.begin(), out.tags.end(), [&](const MetadataTag& got) {
                return sameText(got.key, want.key.c_str()) && sameValue(key, want.value, got.value);
            });
            if (!kept)
                return "tag " + want.key + " was not kept";
        }
    }
    if (holdsChapters(muxerName) && out.chapters.size() != static_cast<size_t>(std::max(chapters, 0)))
        return std::to_string(out.chapters.size()) + " of " + std::to_string(chapters) + " chapters kept";
    return {};
}
