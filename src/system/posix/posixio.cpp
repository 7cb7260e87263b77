/*
 * Loops around read and write that retry interrupted calls and go on after short transfers, plus
 * the system's text for an errno value and a judgement of opened files by fstat data.
 */
#include "system/posix/posixio.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace PosixIo {

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

qint64 readFully(int fd, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // End of file ends the loop early, so a result below size means the file ended; an empty
        // file gives 0.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool writeAll(int fd, const char *data, qint64 size, int *error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is a failure with error 0; retrying it could loop forever.
        if (written <= 0) {
            if (error)
                *error = written < 0 ? errno : 0;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

QString fileRefusal(const struct stat &info, std::initializer_list<uid_t> owners)
{
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    // Order: folder, not a regular file, a second name, then owner; an empty owners list refuses
    // every regular file with one name.
    if (info.st_nlink != 1)
        return QStringLiteral("it has %1 names").arg(quint64(info.st_nlink));
    for (const uid_t owner : owners) {
        if (info.st_uid == owner)
            return QString();
    }
    return QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
}

} // namespace PosixIo
