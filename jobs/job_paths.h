#pragma once

// Job logic shared by the window and the batch command: the duration text of
// the file list, output naming, and the file-system checks made before a job
// starts. C++ standard library only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Milliseconds of a duration written as HH:MM:SS.mmm (the file list's time
// text). Fields that do not start with a number read as 0.
int ParseDuration(const std::string& text);

// HH:MM:SS.mmm of a duration in microseconds. Hours, minutes and seconds get
// at least two digits, milliseconds three; an unset or negative duration
// gives "00:00:00.000", which ParseDuration reads back as 0.
std::string FormatTimeText(int64_t durationUs);

// True when a file or a folder of exactly this path exists.
bool FileExists(const std::string& path);

// Output path for inputPath in folder: folder + "/" + the input's file name;
// when that exists on disk or is one of the reserved names (outputs already
// chosen in the same batch), base(0).ext, base(1).ext, ... Nothing when the
// file name has no dot.
std::optional<std::string> MakeOutputPath(const std::string& folder, const std::string& inputPath,
                                          const std::set<std::string>& reserved = {});

// Hands out the output names of one batch: each name given is reserved, so no
// two files of the batch ever get the same output.
class OutputNamer {
public:
    explicit OutputNamer(std::string folder) : m_folder(std::move(folder)) {}
    std::optional<std::string> next(const std::string& inputPath);
    const std::set<std::string>& taken() const { return m_taken; }

private:
    std::string m_folder;
    std::set<std::string> m_taken;
};

// Sum of the sizes of the given files; a file whose size cannot be read adds
// nothing.
uint64_t SumFileSizes(const std::vector<std::string>& paths);

// True when freeBytes leaves room for neededBytes (equal passes).
inline bool HasRoomFor(uint64_t freeBytes, uint64_t neededBytes) { return freeBytes >= neededBytes; }
