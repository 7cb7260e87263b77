#include "install/handover.h"

#include "system/windows/winhandle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#include <windows.h>

#include <shlobj.h>

// Windows: a running program's file cannot be deleted, but it can be renamed on its volume. The
// original moves into the copy's folder, and the copy, its folder and the original go at the
// next restart; a later run removes what is left of such folders before that.

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// "C:/x" or "//server/share/x" as the system names it without the length limit.
QString systemPath(const QString &portable)
{
    const QString native = QDir::toNativeSeparators(portable);
    if (native.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    return QStringLiteral("\\\\?\\") + native;
}

QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}

// Marks the entry for removal when Windows next starts; logged when that fails.
void removeAtRestart(const QString &path)
{
    if (!MoveFileExW(wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        qWarning() << QStringLiteral("Unable to mark %1 for removal at restart: %2")
                          .arg(QDir::toNativeSeparators(path), lastErrorText());
}

} // namespace

QString Handover::commonAppData()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QString::fromWCharArray(path);
}

bool Handover::copyProgram(const SafeFolder &folder, const QString &name, QString *error)
{
    std::vector<wchar_t> module(32768);
    const DWORD size = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    QFile source(QString::fromWCharArray(module.data(), int(size)));
    if (size == 0 || size >= module.size() || !source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to read the running program");
        return false;
    }
    const QString folderPath = folder.finalPath();
    const QString target = systemPath(folderPath) + QLatin1Char('\\') + name;
    // CREATE_NEW without following a reparse point, then judged on its handle: a new file with
    // one name inside the held folder.
    WinHandle file = WinHandle::open(target, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL);
    if (!file.isValid()) {
        *error = QStringLiteral("Unable to create %1: %2").arg(target, lastErrorText());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const QString written = WinHandle::portablePath(WinHandle::pathOf(file.value()));
    if (!GetFileInformationByHandle(file.value(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nNumberOfLinks != 1 || folderPath.isEmpty() ||
        !WinHandle::samePath(QFileInfo(written).path(), folderPath)) {
        *error = QStringLiteral("%1 is not a new file in %2").arg(target, folderPath);
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const qint64 read = source.read(buffer.data(), qint64(buffer.size()));
        if (read < 0) {
            *error = QStringLiteral("Unable to read the running program");
            return false;
        }
        if (read == 0)
            break;
        if (!file.writeAll(buffer.data(), read)) {
            *error = QStringLiteral("Unable to write %1: %2").arg(target, lastErrorText());
            return false;
        }
    }
    if (!file.close()) {
        *error = QStringLiteral("Unable to write %1: %2").arg(target, lastErrorText());
        return false;
    }
    return true;
}

bool Handover::start(const SafeFolder &folder, const QString &name, const QStringList &arguments,
                     bool wait, int *exitCode, QString *error)
{
    const QString folderPath = QDir::toNativeSeparators(folder.finalPath());
    const QString program = folderPath + QLatin1Char('\\') + name;
    std::wstring line = wide(windowsCommandLine(QStringList(program) + arguments));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // No handles inherited, and a current folder that is not the data folder, which the copy
    // removes.
    if (!CreateProcessW(wide(program).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        wide(folderPath).c_str(), &startup, &process)) {
        *error = QStringLiteral("Unable to start %1: %2").arg(program, lastErrorText());
        return false;
    }
    CloseHandle(process.hThread);
    if (wait) {
        // This process must not hold the data folder as its current folder meanwhile.
        SetCurrentDirectoryW(wide(folderPath).c_str());
        DWORD code = 1;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.hProcess, &code))
            code = 1;
        *exitCode = int(code);
    }
    CloseHandle(process.hProcess);
    return true;
}

bool Handover::removeOriginal(const SafeFolder &dataFolder, const QString &name)
{
    if (dataFolder.kind(name) == SafeFolder::Kind::Missing)
        return true;
    if (dataFolder.removeFile(name)) {
        qDebug() << QStringLiteral("Removed the uninstaller %1").arg(dataFolder.filePath(name));
        return true;
    }
    const QString refusal = dataFolder.errorString();
    if (!own.isValid()) {
        qWarning() << refusal;
        return false;
    }
    // It still runs: out of the data folder into this copy's, on the same volume as a rule.
    const QString from = systemPath(dataFolder.finalPath()) + QLatin1Char('\\') + name;
    // Under a random name, as the copy's own: both go at restart by their paths.
    const QString to = systemPath(own.finalPath()) + QLatin1Char('\\') +
                       randomName(QStringLiteral("original-"), QStringLiteral(".exe"));
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) {
        qWarning()
            << QStringLiteral("%1; unable to move it away: %2").arg(refusal, lastErrorText());
        return false;
    }
    qDebug() << QStringLiteral("Moved the running uninstaller %1 to %2 (%3)")
                    .arg(dataFolder.filePath(name), QDir::toNativeSeparators(own.finalPath()),
                         refusal);
    return true;
}

void Handover::removeOwnFolder()
{
    if (!own.isValid())
        return;
    const QString folder = systemPath(own.finalPath());
    // The copy and the original moved here: only the system and administrators write here.
    const QStringList names = own.entries();
    for (const QString &name : names)
        removeAtRestart(folder + QLatin1Char('\\') + name);
    removeAtRestart(folder);
    qDebug() << QStringLiteral("The hand-over folder %1 goes at the next restart")
                    .arg(QDir::toNativeSeparators(own.finalPath()));
}

void Handover::removeLeftovers()
{
    const QString tempPath = QDir::tempPath();
    const SafeFolder temp =
        QDir::isRelativePath(tempPath) ? SafeFolder() : SafeFolder::open(tempPath);
    if (!temp.isValid())
        return;
    // A running copy's own folder stays; it goes at restart.
    const QString running =
        QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).path()).fileName();
    const QStringList names = temp.entries();
    for (const QString &name : names) {
        if (!name.startsWith(folderPrefix(), Qt::CaseInsensitive) ||
            name.compare(running, Qt::CaseInsensitive) == 0)
            continue;
        SafeFolder leftover = temp.folder(name);
        // Only folders nobody but the system and administrators could have made or changed.
        if (!leftover.isValid() || !leftover.isProtected())
            continue;
        bool removed = leftover.removeContents();
        leftover = SafeFolder(); // a folder held open cannot be removed
        removed = removed && temp.removeFolder(name);
        if (removed)
            qDebug() << QStringLiteral("Removed the hand-over folder %1 an earlier uninstall left")
                            .arg(temp.filePath(name));
    }
}
