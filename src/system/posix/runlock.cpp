#include "system/runlock.h"

#include "platform/wine/wineprefix.h"
#include "system/posix/posixio.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Beside system.reg: every run on the prefix, whoever starts it, meets the same file.
const char lockName[] = ".pellmark.lock";

} // namespace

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

    const WinePrefix prefix;
    const QString path = QDir(prefix.path()).filePath(QLatin1String(lockName));
    const int folder =
        ::open(QFile::encodeName(prefix.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        *error = QStringLiteral("Cannot open the prefix %1 for the run lock: %2")
                     .arg(prefix.path(), PosixIo::errorText(errno));
        return false;
    }
    struct stat folderInfo = {};
    if (::fstat(folder, &folderInfo) != 0) {
        *error = QStringLiteral("Cannot read the prefix %1 for the run lock: %2")
                     .arg(prefix.path(), PosixIo::errorText(errno));
        ::close(folder);
        return false;
    }
    // Never written and never removed: a lock file that another user can replace or delete
    // would let two runs each hold "the" lock. O_NONBLOCK keeps a pipe from stalling the open.
    const int fd =
        ::openat(folder, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        const QString why = openError == ELOOP    ? QStringLiteral("it is a link")
                            : openError == EISDIR ? QStringLiteral("it is a folder")
                                                  : PosixIo::errorText(openError);
        *error = QStringLiteral("Refusing the run lock %1: %2").arg(path, why);
        return false;
    }

    // Judged by what was opened, not by the name.
    struct stat info = {};
    QString refusal;
    if (::fstat(fd, &info) != 0)
        refusal = PosixIo::errorText(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (info.st_nlink != 1)
        refusal = QStringLiteral("it has other names");
    else if (info.st_uid != 0 && info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid)
        refusal = QStringLiteral("owned by another user (uid %1)").arg(info.st_uid);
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
            *error = QStringLiteral("Cannot lock %1: %2").arg(path, PosixIo::errorText(lockError));
        return false;
    }
    handle = fd;
    return true;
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
