// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile.h"

#include "platform/ini_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// Settings and packs are a few kilobytes. A name that points at something
// huge (LANGUAGE/file may name any file) is read only this far, and such a
// file is never rewritten.
constexpr qint64 kMaxProfileBytes = 8 * 1024 * 1024;

// How long a write waits for another running copy's write to finish.
constexpr int kLockWaitMs = 5000;

QString cutToValueMax(QString s)
{
    if (s.size() > kProfileValueMax) {
        s.truncate(kProfileValueMax);
        if (s.back().isHighSurrogate())
            s.chop(1);
    }
    return s;
}

enum class ReadResult { Missing, Read, Failed };

// Regular files only: a folder, a pipe or a device reads as missing and is
// never written over.
ReadResult readBytes(const QString& path, QByteArray& bytes, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return ReadResult::Missing;
    if (!info.isFile())
        return ReadResult::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Failed;
    // Reading to the limit would allocate the whole limit for every small
    // settings file; a regular file's size is known.
    bytes = file.read(std::min(limit, file.size()));
    if (file.error() != QFileDevice::NoError)
        return ReadResult::Failed;
    return ReadResult::Read;
}

// The bytes a read sees: path's, or seed's while path is missing.
ReadResult readOrSeed(const QString& path, const QString& seed, QByteArray& bytes, qint64 limit)
{
    const ReadResult result = readBytes(path, bytes, limit);
    if (result != ReadResult::Missing || seed.isEmpty())
        return result;
    return readBytes(seed, bytes, limit);
}

std::optional<std::string> readText(const QString& path, const QString& seed)
{
    QByteArray bytes;
    if (readOrSeed(path, seed, bytes, kMaxProfileBytes) != ReadResult::Read)
        return std::nullopt;
    return ini::decodeFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))).text;
}

// UTF-8 of s, or nothing when s does not survive the trip (a lone surrogate).
std::optional<std::string> exactUtf8(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    if (QString::fromUtf8(utf8) != s)
        return std::nullopt;
    return utf8.toStdString();
}

}  // namespace

ProfileFile::ProfileFile(const QString& path, const QString& seed)
{
    if (const auto text = readText(path, seed))
        m_index.emplace(*text);
}

QString ProfileFile::value(const QString& section, const QString& key, const QString& def) const
{
    if (m_index) {
        const auto s = exactUtf8(section), k = exactUtf8(key);
        if (s && k) {
            if (const auto found = m_index->find(*s, *k))
                return cutToValueMax(QString::fromStdString(*found));
        }
    }
    return cutToValueMax(def);
}

QString readProfileString(const QString& section, const QString& key, const QString& def,
                          const QString& path, const QString& seed)
{
    return ProfileFile(path, seed).value(section, key, def);
}

bool writeProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& path, const QString& seed)
{
    const auto s = exactUtf8(section), k = exactUtf8(key), v = exactUtf8(value);
    if (path.isEmpty() || !s || !k || !v || !ini::canStore(*s, *k, *v))
        return false;

    // Two running copies may write at once: without the lock, one copy's
    // read-change-replace could drop the key the other just wrote.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;

    QByteArray bytes;
    const ReadResult current = readBytes(path, bytes, kMaxProfileBytes + 1);
    switch (current) {
    case ReadResult::Failed:
        return false;  // an existing file we cannot read is not replaced
    case ReadResult::Read:
        if (bytes.size() > kMaxProfileBytes)
            return false;
        break;
    case ReadResult::Missing:
        // The copy is taken under the lock: of two copies writing their first
        // choice at once, the second starts from the first one's file. A seed
        // that cannot be read is what reads saw, an empty file.
        if (!seed.isEmpty() && readBytes(seed, bytes, kMaxProfileBytes + 1) != ReadResult::Read)
            bytes.clear();
        if (bytes.size() > kMaxProfileBytes)
            return false;
        break;
    }
    const ini::Decoded old = ini::decodeFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    const auto text = ini::withValue(old.text, *s, *k, *v);
    if (!text)
        return false;
    const std::string out = ini::encodeFile(*text, old.encoding);
    if (current == ReadResult::Read && out.size() == static_cast<size_t>(bytes.size())
        && out == std::string_view(bytes.constData(), out.size()))
        return true;

    // Temporary file beside the target, renamed over it only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
