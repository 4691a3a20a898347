#include "platform.h"

#include "file_system.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace {
Platform* g_installed = nullptr;

// "desc|*.a;*.b|desc2|*.*|" -> "desc (*.a *.b);;desc2 (*.*)"
QString toQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}
} // namespace

Platform::~Platform() = default;

Platform& Platform::instance()
{
    static QtPlatform qt;
    return g_installed ? *g_installed : qt;
}

void Platform::setInstance(Platform* impl) { g_installed = impl; }

QString Platform::programFolder() { return QString::fromStdString(fsys::programFolder()); }
bool Platform::pathExists(const QString& path) { return fsys::pathExists(path.toStdString()); }
std::optional<uint64_t> Platform::fileSize(const QString& path) { return fsys::fileSize(path.toStdString()); }
std::optional<uint64_t> Platform::freeSpace(const QString& path) { return fsys::freeSpace(path.toStdString()); }
bool Platform::writeTest(const QString& folder) { return fsys::writeTest(folder.toStdString()); }

void QtPlatform::messageBox(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("veltrane"), text, QMessageBox::Ok, owner);
    box.exec();
}

void QtPlatform::beep() { QApplication::beep(); }

QStringList QtPlatform::openFileNames(QWidget* owner, const QString& filter)
{
    return QFileDialog::getOpenFileNames(owner, QString(), QString(), toQtFilter(filter));
}

std::optional<QString> QtPlatform::browseForFolder(QWidget* owner, const QString& title)
{
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return QString();
    QString path = QDir::cleanPath(chosen.first());
    if (!QFileInfo(path).isAbsolute())
        return QString();
    return path;
}

int QtPlatform::shellOpen(const QString& target)
{
    if (target.trimmed().isEmpty())
        return 2; // file not found
    QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid())
        return 2;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return QFileInfo(url.toLocalFile()).dir().exists() ? 2 : 3;
    return QDesktopServices::openUrl(url) ? 42 : 31; // 31: no associated program
}

bool QtPlatform::startDetached(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

QString QtPlatform::findExecutable(const QString& name) { return QStandardPaths::findExecutable(name); }

void QtPlatform::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }
