// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Private-profile services over INI files: the lookup and default rules the
// settings file and the language packs are read with. The text work lives in
// ini_text.h (no Qt, so it can be fuzzed); these wrappers add the file access.

#include "platform/ini_text.h"

#include <QString>

#include <optional>
#include <string>

// Longest value handed back: the result buffer holds 1000 characters with the
// terminating zero.
inline constexpr int kProfileValueMax = 999;

// Value of key in section of the INI file at path, trimmed and with one pair of
// matching quotes removed, at most 999 characters. def (also cut to 999) when
// the file, section or key is missing or the file cannot be read. Section and
// key names are compared without regard to case. UTF-8 files, with a UTF-8 or
// UTF-16 byte-order mark honoured. While no file exists at path, the file at
// seed (when given) is read in its place.
QString readProfileString(const QString& section, const QString& key, const QString& def,
                          const QString& path, const QString& seed = QString());

// Sets key in section to value, creating the file or the section when missing
// and keeping every other line as it was. The file is replaced atomically
// (temporary file beside it, then rename), so a failure leaves the old file
// whole. Returns false, touching nothing, when the value or names cannot be
// stored so that they read back exactly (line breaks, a name with '=' or ']',
// a value over 999 characters...) or when the write failed. Where no file
// exists at path yet, the new file starts as a copy of seed (when given), in
// the same atomic write; seed itself is never written.
bool writeProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& path, const QString& seed = QString());

// One read of an INI file for several lookups with the rules of
// readProfileString (the language loader reads some thirty keys at once).
class ProfileFile {
public:
    explicit ProfileFile(const QString& path, const QString& seed = QString());
    QString value(const QString& section, const QString& key, const QString& def) const;

private:
    std::optional<ini::Index> m_index;  // nothing when missing or unreadable
};
