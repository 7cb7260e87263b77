/*
 * Opens a host file once, without following a link in its last place and without blocking on a
 * named pipe, and judges the opened descriptor by fstat: a regular file of at most limit bytes.
 * The descriptor and the size it had then are kept, and readAt() serves exact byte ranges from
 * them with pread.
 */
#include "system/openedfile.h"

#include "system/posix/posixio.h"

#include <QFile>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OpenedFile::~OpenedFile()
{
    if (handle != -1)
        ::close(int(handle));
}

bool OpenedFile::open(const QString &path, qint64 limit, QString *reason)
{
    QString why;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status = {};
    // The first check that fails sets why; with O_NOFOLLOW a link in the file's own place fails
    // the open with ELOOP.
    if (fd < 0)
        why = errno == ELOOP ? QStringLiteral("it is a link") : PosixIo::errorText(errno);
    else if (fstat(fd, &status) != 0)
        why = PosixIo::errorText(errno);
    else if (!S_ISREG(status.st_mode))
        why = QStringLiteral("it is not a regular file");
    else if (status.st_size > limit)
        why = QStringLiteral("it is larger than %1 bytes").arg(limit);
    if (!why.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        if (reason)
            *reason = why;
        return false;
    }
    handle = fd;
    fileSize = qint64(status.st_size);
    return true;
}

bool OpenedFile::readAt(qint64 offset, qint64 length, QByteArray *data) const
{
    // Bounds are checked against the size at open without adding offset and length. Example: size
    // 100, offset 90, length 20 gives 20 > 10, so false.
    if (handle == -1 || offset < 0 || length < 0 || offset > fileSize ||
        length > fileSize - offset || length > std::numeric_limits<int>::max())
        return false;
    data->resize(int(length));
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(int(handle), data->data() + done, size_t(length - done),
                                    off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the file has shrunk since it was opened.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}
