#include "system/logfile.h"

#include "system/posix/posixio.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux: opened with O_NOFOLLOW, so a link in the log's place fails the open itself, and with
// O_NONBLOCK, so a named pipe there cannot hold the run; the descriptor is judged afterwards.

namespace {

QString systemError(int code)
{
    switch (code) {
    case ELOOP:
        return QStringLiteral("it is a link");
    case EISDIR:
        return QStringLiteral("it is a folder");
    case ENXIO:
        return QStringLiteral("it is a named pipe or a device, not a file");
    default:
        return PosixIo::errorText(code);
    }
}

QString judge(const struct stat &info)
{
    return PosixIo::fileRefusal(info, {geteuid(), 0});
}

} // namespace

LogFile::~LogFile()
{
    close();
}

bool LogFile::isOpen() const
{
    return handle != -1;
}

void LogFile::close()
{
    if (handle != -1)
        ::close(int(handle));
    handle = -1;
}

bool LogFile::open(const QString &path, QString *error)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }

    struct stat info;
    QString refusal;
    if (::fstat(fd, &info) != 0)
        refusal = systemError(errno);
    else
        refusal = judge(info);
    if (refusal.isEmpty()) {
        // Only the open had to be non-blocking; writes wait as usual.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
            refusal = systemError(errno);
    }
    if (!refusal.isEmpty()) {
        ::close(fd);
        *error = refusal;
        return false;
    }
    handle = fd;
    return true;
}

bool LogFile::append(const QByteArray &bytes, QString *error)
{
    if (handle == -1) {
        if (error)
            *error = QStringLiteral("the file is not open");
        return false;
    }
    // One write does it; a short one (a nearly full disk) goes on from where it stopped.
    int code = 0;
    if (!PosixIo::writeAll(int(handle), bytes.constData(), bytes.size(), &code)) {
        if (error)
            *error = code != 0 ? systemError(code) : QStringLiteral("nothing was written");
        return false;
    }
    return true;
}
