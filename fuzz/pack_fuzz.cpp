// SPDX-License-Identifier: GPL-3.0-or-later
// A language pack or settings file of any content: the loader reads every
// main-window text, each within the 999-character limit, the one-pass index
// agrees with a plain lookup, and a write to the file either succeeds and
// reads back or leaves the file's bytes as they were.

#include "platform/ini_text.h"
#include "app/language_pack.h"
#include "app/profile.h"

#include "fuzz/fuzz_scratch.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one-pass index finds what a lookup finds, for names taken from the
// text's own section and entry lines.
void checkIndexAgreesWithLookup(std::string_view bytes)
{
    const std::string text = ini::decodeFile(bytes).text;
    std::vector<std::string_view> sections, keys;
    std::string_view rest = text;
    for (int n = 0; n < 64 && !rest.empty(); ++n) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const auto open = line.find('['), close = line.find(']');
        if (open != std::string_view::npos && sections.size() < 8)
            sections.push_back(line.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
        if (const auto eq = line.find('='); eq != std::string_view::npos && keys.size() < 8)
            keys.push_back(line.substr(0, eq));
    }
    const ini::Index index(text);
    for (const auto section : sections) {
        for (const auto key : keys) {
            if (index.find(section, key) != ini::lookup(text, section, key)) {
                std::fprintf(stderr, "index and lookup disagree\n");
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkIndexAgreesWithLookup(std::string_view(reinterpret_cast<const char*>(data), size));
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
