// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Which file a name stood for when it was checked: the same device, inode,
// size and modification time mean the same file, unchanged.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t mtime_ns = 0;
    bool known() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;
};
