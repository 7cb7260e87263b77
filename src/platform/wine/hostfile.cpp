#include "hostfile.h"

#include "posixio.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to limit bytes; TooLarge when the file holds more (whole) or the first limit (start).
HostFile::Result readFile(const QString &path, qint64 limit, bool whole, QByteArray *content,
                          QString *reason)
{
    content->clear();
    QString why;
    const auto finish = [&](HostFile::Result result) {
        if (result != HostFile::Result::Ok)
            content->clear();
        if (reason)
            *reason = why;
        return result;
    };
    const QByteArray name = QFile::encodeName(path);

    // A device or pipe is refused before it is even opened (opening some has effects)...
    struct stat status = {};
    if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        return finish(HostFile::Result::NotAFile);
    }
    // ... but only the handle counts: the name may have been swapped meanwhile. O_NONBLOCK keeps
    // a named pipe from blocking the open; reads from a regular file do not heed it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = PosixIo::errorText(error);
        return finish(error == ENOENT ? HostFile::Result::Missing : HostFile::Result::Failed);
    }
    HostFile::Result result = HostFile::Result::Ok;
    if (fstat(fd, &status) != 0) {
        why = PosixIo::errorText(errno);
        result = HostFile::Result::Failed;
    } else if (!S_ISREG(status.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        result = HostFile::Result::NotAFile;
    } else if (whole && status.st_size > limit) {
        why = QStringLiteral("it is larger than %1 bytes").arg(limit);
        result = HostFile::Result::TooLarge;
    } else {
        // Read to the end, whatever the size said: the file may have grown meanwhile. One byte
        // more than allowed tells a whole file that grew past the limit.
        const qint64 cap = whole ? limit + 1 : limit;
        qint64 room = std::min(qint64(status.st_size) + 1, cap);
        qint64 done = 0;
        for (;;) {
            content->resize(int(room));
            const qint64 got = PosixIo::readFully(fd, content->data() + done, room - done);
            if (got < 0) {
                why = PosixIo::errorText(errno);
                result = HostFile::Result::Failed;
                break;
            }
            done += got;
            if (done < room || room == cap)
                break;
            room = std::min(room * 2, cap);
        }
        if (result == HostFile::Result::Ok) {
            content->resize(int(done));
            if (whole && done > limit) {
                why = QStringLiteral("it is larger than %1 bytes").arg(limit);
                result = HostFile::Result::TooLarge;
            }
        }
    }
    ::close(fd);
    return finish(result);
}

} // namespace

HostFile::Result HostFile::read(const QString &path, qint64 limit, QByteArray *content,
                                QString *reason)
{
    return readFile(path, limit, true, content, reason);
}

HostFile::Result HostFile::readStart(const QString &path, qint64 size, QByteArray *content,
                                     QString *reason)
{
    return readFile(path, size, false, content, reason);
}
