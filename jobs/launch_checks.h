#pragma once

// The checks on the output folder that every front end runs before it starts
// a job: the folder exists, a new file can be created in it, and its volume
// has room for the inputs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Sum of the inputs' sizes in bytes; a file whose size cannot be read adds
// nothing.
uint64_t sumInputSizes(const std::vector<std::string>& inputPaths);

// Creates and removes a file of a new name in folder; never touches an
// existing file.
bool outputFolderWritable(const std::string& folder);

// Free bytes leave room for needed bytes; equal passes.
inline bool hasRoomFor(uint64_t freeBytes, uint64_t neededBytes) { return freeBytes >= neededBytes; }

enum class SpaceVerdict {
    Enough,    // free bytes >= needed (equal passes)
    NotEnough,
    Unknown,   // the volume could not be asked
};

struct SpaceCheck {
    SpaceVerdict verdict = SpaceVerdict::Unknown;
    uint64_t needed = 0;
    std::optional<uint64_t> available;
};

// Compares the free bytes of folder's volume with needed.
SpaceCheck checkFreeSpace(const std::string& folder, uint64_t needed);
