/*
 * Reads /proc for the running program and the other processes. readLink() resolves the kernel's
 * links (a descriptor, the program image) to absolute paths. processes() lists every numeric entry
 * with names from comm and the first argument. environmentNamesFolder() rebuilds the folder a
 * process's environment names and compares it by device and inode with a held descriptor.
 */
#include "system/posix/procfs.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString readLink(const QByteArray &link)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t size = readlink(link.constData(), target.data(), size_t(target.size()));
    // readlink does not end the target with a NUL; a target filling the whole buffer may be cut,
    // so it is refused, as are targets that are not absolute paths, such as those the kernel gives
    // pipes and sockets.
    if (size <= 0 || size >= target.size() || target.at(0) != '/')
        return QString();
    target.truncate(int(size));
    // A file or folder removed meanwhile is named "... (deleted)": it is nowhere.
    if (target.endsWith(" (deleted)"))
        return QString();
    return QFile::decodeName(target);
}

QString baseName(const QString &path)
{
    // Both separators count, for Wine's Windows paths: "C:\Games\x.exe" gives "x.exe"; with
    // neither, the whole name stays.
    const int slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

} // namespace

QString ProcFs::descriptorPath(int fd)
{
    return readLink("/proc/self/fd/" + QByteArray::number(fd));
}

QString ProcFs::programPath()
{
    return readLink("/proc/self/exe");
}

QString ProcFs::programImage()
{
    return QStringLiteral("/proc/self/exe");
}

QList<ProcFs::Process> ProcFs::processes()
{
    QList<Process> running;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        bool isPid = false;
        // Only numeric folder names are processes; "self" and the others are skipped.
        const qint64 pid = processes.fileName().toLongLong(&isPid);
        if (!isPid)
            continue;
        Process process;
        process.pid = pid;
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            process.names.append(QString::fromUtf8(comm.readAll()).trimmed());
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray arguments = cmdline.readAll();
            process.names.append(
                baseName(QString::fromUtf8(arguments.left(arguments.indexOf('\0')))));
        }
        // A process that ended meanwhile is still listed, with fewer names or none.
        running.append(process);
    }
    return running;
}

bool ProcFs::environmentNamesFolder(qint64 pid, const QByteArray &variable,
                                    const QString &homeFallback, qintptr folderHandle)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return true;
    // Bounded: a process's environment is its own to make as large as it likes.
    const QList<QByteArray> entries = environ.read(1 << 20).split('\0');
    QByteArray named;
    QByteArray home;
    // When the variable appears more than once, the last entry wins.
    for (const QByteArray &entry : entries) {
        if (entry.startsWith(variable + '='))
            named = entry.mid(variable.size() + 1);
        else if (entry.startsWith("HOME="))
            home = entry.mid(5);
    }
    // Example: the variable unset, HOME=/home/a and homeFallback "/.local/share" give
    // "/home/a/.local/share".
    const QString folder = !named.isEmpty()  ? QFile::decodeName(named)
                           : !home.isEmpty() ? QFile::decodeName(home) + homeFallback
                                             : QString();
    // A relative path names nothing a program can rely on; the folder as it stands now.
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    struct stat named_ = {}, held = {};
    // stat follows links, so a path that leads through links to the held folder still counts as
    // that folder.
    if (::stat(QFile::encodeName(folder).constData(), &named_) != 0 ||
        fstat(int(folderHandle), &held) != 0)
        return false;
    return named_.st_dev == held.st_dev && named_.st_ino == held.st_ino;
}
