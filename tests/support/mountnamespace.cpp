#include "mountnamespace.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#endif

namespace {
bool entered = false;
QString reason = QStringLiteral("mount namespaces need Linux");
} // namespace

bool MountNamespace::enter()
{
#ifdef Q_OS_LINUX
    if (entered)
        return true;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = QStringLiteral("no private mount namespace here: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    entered = true;
    return true;
#else
    return false;
#endif
}

bool MountNamespace::isEntered()
{
    return entered;
}

QString MountNamespace::failure()
{
    return reason;
}

bool MountNamespace::mountSmallDisk(const QString &folder, qint64 bytes)
{
#ifdef Q_OS_LINUX
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return entered && mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                            options.constData()) == 0;
#else
    Q_UNUSED(folder)
    Q_UNUSED(bytes)
    return false;
#endif
}

bool MountNamespace::makeReadOnly(const QString &folder)
{
#ifdef Q_OS_LINUX
    const QByteArray path = QFile::encodeName(folder);
    return entered && mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
#else
    Q_UNUSED(folder)
    return false;
#endif
}

bool MountNamespace::bind(const QString &source, const QString &target)
{
#ifdef Q_OS_LINUX
    return entered && mount(QFile::encodeName(source).constData(),
                            QFile::encodeName(target).constData(), nullptr, MS_BIND, nullptr) == 0;
#else
    Q_UNUSED(source)
    Q_UNUSED(target)
    return false;
#endif
}

bool MountNamespace::unmount(const QString &folder)
{
#ifdef Q_OS_LINUX
    return entered && umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0;
#else
    Q_UNUSED(folder)
    return false;
#endif
}
