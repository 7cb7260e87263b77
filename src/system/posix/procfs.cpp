#include "system/posix/procfs.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>

#include <unistd.h>

namespace {

QString readLink(const QByteArray &link)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t size = readlink(link.constData(), target.data(), size_t(target.size()));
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

QStringList ProcFs::processNames()
{
    QStringList names;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        bool isPid = false;
        processes.fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray arguments = cmdline.readAll();
            names.append(baseName(QString::fromUtf8(arguments.left(arguments.indexOf('\0')))));
        }
    }
    return names;
}
