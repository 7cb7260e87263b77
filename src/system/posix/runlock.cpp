#include "system/runlock.h"

#include "system/posix/posixio.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file deleted or replaced after it was opened is a lock nobody else will meet: taken
// again a few times, then given up.
constexpr int attempts = 5;

} // namespace

RunLock::RunLock(SafeFolder scope, const QString &name)
    : scope(std::move(scope))
    , lockName(name)
{}

RunLock::~RunLock()
{
    release();
}

bool RunLock::tryAcquire(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    if (isHeld())
        return true;

    const QString path = scope.filePath(lockName);
    const QByteArray name = QFile::encodeName(lockName);
    const int folder = int(scope.nativeHandle());
    struct stat folderInfo = {};
    if (!scope.isValid() || lockName.isEmpty() || lockName.contains(QLatin1Char('/')) ||
        ::fstat(folder, &folderInfo) != 0) {
        *error = QStringLiteral("Cannot open the folder %1 for the run lock").arg(scope.path());
        return false;
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Never written and never removed: a lock file that another user can replace or delete
        // would let two runs each hold "the" lock. O_NONBLOCK keeps a pipe from stalling the
        // open.
        const int fd = ::openat(folder, name.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int openError = errno;
            const QString why = openError == ELOOP    ? QStringLiteral("it is a link")
                                : openError == EISDIR ? QStringLiteral("it is a folder")
                                                      : PosixIo::errorText(openError);
            *error = QStringLiteral("Refusing the run lock %1: %2").arg(path, why);
            return false;
        }

        // Judged by what was opened, not by the name.
        struct stat info = {};
        const QString refusal =
            ::fstat(fd, &info) != 0
                ? PosixIo::errorText(errno)
                : PosixIo::fileRefusal(info, {0, ::geteuid(), folderInfo.st_uid});
        if (!refusal.isEmpty()) {
            ::close(fd);
            *error = QStringLiteral("Refusing the run lock %1: %2").arg(path, refusal);
            return false;
        }

        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int lockError = errno;
            ::close(fd);
            if (lockError != EWOULDBLOCK)
                *error =
                    QStringLiteral("Cannot lock %1: %2").arg(path, PosixIo::errorText(lockError));
            return false;
        }

        // Held: but only worth anything while the name still leads to this very file.
        struct stat named = {};
        if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
            handle = fd;
            return true;
        }
        ::close(fd);
    }
    *error = QStringLiteral("Refusing the run lock %1: it keeps being replaced").arg(path);
    return false;
}

bool RunLock::isHeld() const
{
    return handle >= 0;
}

void RunLock::release()
{
    if (handle < 0)
        return;
    ::close(int(handle)); // drops the flock
    handle = -1;
}
