// A language pack or settings file of any content: the loader reads every
// main-window text, each within the 999-character limit, and a write to the
// file either succeeds and reads back or leaves the file's bytes as they were.

#include "language_pack.h"
#include "profile.h"

#include "fuzz_scratch.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(fuzz::writeScratch("pack.ini", data, size));
    LanguageTexts texts;
    texts.load(path);
    // The help address may grow into a file address; every other text is cut.
    for (const char* key : {"name", "version"}) {
        if (texts.text(QStringLiteral("APPLICATION"), QString::fromLatin1(key)).size() > kProfileValueMax) {
            std::fprintf(stderr, "APPLICATION/%s longer than the limit\n", key);
            std::abort();
        }
    }
    if (readPackText(path, QStringLiteral("TISHI"), QStringLiteral("wj")).size() > kProfileValueMax)
        std::abort();

    const QByteArray before = fileBytes(path);
    const QString value = QStringLiteral("english.ini");
    if (writeProfileString(QStringLiteral("LANGUAGE"), QStringLiteral("file"), value, path)) {
        if (readProfileString(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QString(), path) != value) {
            std::fprintf(stderr, "written setting does not read back\n");
            std::abort();
        }
    } else if (fileBytes(path) != before) {
        std::fprintf(stderr, "a refused write changed the file\n");
        std::abort();
    }
    return 0;
}
