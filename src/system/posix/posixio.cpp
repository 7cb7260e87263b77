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

} // namespace PosixIo
