#include "system/hostfile.h"

#include "system/posix/posixio.h"
#include "system/safefolder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a file is: a path (folder -1, relative paths from the current folder) or an entry of
// a folder held open.
struct Place
{
    int folder;
    QByteArray name;
};

Place placeOf(const QString &path)
{
    return {AT_FDCWD, QFile::encodeName(path)};
}

Place placeOf(const SafeFolder &folder, const QString &name)
{
    // An entry is one name: nothing above the held folder is reached.
    if (!folder.isValid() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name == QLatin1String("..") || name == QLatin1String("."))
        return {-1, QByteArray()};
    return {int(folder.nativeHandle()), QFile::encodeName(name)};
}

// Opens the file at place for reading when it is a regular file, without following a link in
// its place: -1 otherwise, with result and why set. status is the opened handle's.
int openRegular(const Place &place, struct stat *status, HostFile::Result *result, QString *why)
{
    if (place.name.isEmpty() || (place.folder < 0 && place.folder != AT_FDCWD)) {
        *why = QStringLiteral("no such file");
        *result = HostFile::Result::Missing;
        return -1;
    }
    // A device or pipe is refused before it is even opened (opening some has effects)...
    if (::fstatat(place.folder, place.name.constData(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(status->st_mode)) {
        *why = S_ISLNK(status->st_mode) ? QStringLiteral("it is a link")
                                        : QStringLiteral("it is not a regular file");
        *result = HostFile::Result::NotAFile;
        return -1;
    }
    // ... but only the handle counts: the name may have been swapped meanwhile. O_NONBLOCK keeps
    // a named pipe from blocking the open; reads from a regular file do not heed it.
    const int fd = ::openat(place.folder, place.name.constData(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *why = error == ELOOP ? QStringLiteral("it is a link") : PosixIo::errorText(error);
        *result = error == ENOENT ? HostFile::Result::Missing
                  : error == ELOOP ? HostFile::Result::NotAFile
                                   : HostFile::Result::Failed;
        return -1;
    }
    if (fstat(fd, status) != 0) {
        *why = PosixIo::errorText(errno);
        *result = HostFile::Result::Failed;
    } else if (!S_ISREG(status->st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        *result = HostFile::Result::NotAFile;
    } else {
        *result = HostFile::Result::Ok;
        return fd;
    }
    ::close(fd);
    return -1;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("it is larger than %1 bytes").arg(limit);
}

// Reads up to limit bytes; TooLarge when the file holds more (whole) or the first limit (start).
HostFile::Result readFile(const Place &place, qint64 limit, bool whole, QByteArray *content,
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

    struct stat status = {};
    HostFile::Result result = HostFile::Result::Ok;
    const int fd = openRegular(place, &status, &result, &why);
    if (fd < 0)
        return finish(result);
    if (whole && status.st_size > limit) {
        why = tooLarge(limit);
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
                why = tooLarge(limit);
                result = HostFile::Result::TooLarge;
            }
        }
    }
    ::close(fd);
    return finish(result);
}

HostFile::Result readPiecesAt(const Place &place, qint64 limit, qsizetype pieceSize,
                              const HostFile::Consumer &consume, QString *reason)
{
    QString why;
    const auto finish = [&](HostFile::Result result) {
        if (reason)
            *reason = why;
        return result;
    };
    struct stat status = {};
    HostFile::Result result = HostFile::Result::Ok;
    const int fd = openRegular(place, &status, &result, &why);
    if (fd < 0)
        return finish(result);
    if (status.st_size > limit) {
        ::close(fd);
        why = tooLarge(limit);
        return finish(HostFile::Result::TooLarge);
    }

    // One buffer for the whole file: its pages are touched once, whatever the file's size.
    QByteArray buffer(int(std::min<qint64>(pieceSize, limit + 1)), Qt::Uninitialized);
    qsizetype held = 0; // bytes the consumer left at the front
    qint64 total = 0;
    for (;;) {
        if (held == buffer.size()) {
            // The consumer could use nothing of a full buffer: it needs more at once.
            buffer.resize(int(std::min<qint64>(qint64(buffer.size()) * 2, limit + 1)));
        }
        const qint64 got = PosixIo::readFully(fd, buffer.data() + held, buffer.size() - held);
        if (got < 0) {
            why = PosixIo::errorText(errno);
            result = HostFile::Result::Failed;
            break;
        }
        total += got;
        if (total > limit) {
            why = tooLarge(limit);
            result = HostFile::Result::TooLarge;
            break;
        }
        const qsizetype size = held + qsizetype(got);
        const bool atEnd = size < buffer.size();
        const qsizetype used = consume(buffer.constData(), size, atEnd);
        if (used < 0 || atEnd)
            break;
        held = size - used;
        std::memmove(buffer.data(), buffer.constData() + used, size_t(held));
    }
    ::close(fd);
    return finish(result);
}

} // namespace

HostFile::Result HostFile::read(const QString &path, qint64 limit, QByteArray *content,
                                QString *reason)
{
    return readFile(placeOf(path), limit, true, content, reason);
}

HostFile::Result HostFile::read(const SafeFolder &folder, const QString &name, qint64 limit,
                                QByteArray *content, QString *reason)
{
    return readFile(placeOf(folder, name), limit, true, content, reason);
}

HostFile::Result HostFile::readStart(const QString &path, qint64 size, QByteArray *content,
                                     QString *reason)
{
    return readFile(placeOf(path), size, false, content, reason);
}

HostFile::Result HostFile::readStart(const SafeFolder &folder, const QString &name, qint64 size,
                                     QByteArray *content, QString *reason)
{
    return readFile(placeOf(folder, name), size, false, content, reason);
}

HostFile::Result HostFile::readPieces(const QString &path, qint64 limit, qsizetype pieceSize,
                                      const Consumer &consume, QString *reason)
{
    return readPiecesAt(placeOf(path), limit, pieceSize, consume, reason);
}

HostFile::Result HostFile::readPieces(const SafeFolder &folder, const QString &name, qint64 limit,
                                      qsizetype pieceSize, const Consumer &consume,
                                      QString *reason)
{
    return readPiecesAt(placeOf(folder, name), limit, pieceSize, consume, reason);
}
