#include "system/safefolder.h"

#include "platform/wine/wineprefix.h"
#include "system/posix/posixio.h"

#include <QFile>
#include <QIODevice>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux: every operation is relative to the folder's descriptor and never follows a link
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW; unlinkat removes a link itself).

namespace {

// O_NONBLOCK on opening a file for reading: a named pipe standing there must not hold the
// installer; it is then refused as no file. Reads from a regular file do not heed it.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Whatever the umask: set on the descriptor after creation.
constexpr mode_t folderMode = 0755;
constexpr mode_t fileMode = 0644;
constexpr mode_t executableMode = 0755;
constexpr mode_t protectedMode = 0755;
constexpr mode_t privateMode = 0700;

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// A name is one path component: no separator, not "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

auto readerOf(int fd)
{
    return [fd](char *data, qint64 size) { return PosixIo::readFully(fd, data, size); };
}

} // namespace

qintptr SafeFolder::duplicateHandle() const
{
    return fcntl(int(handle), F_DUPFD_CLOEXEC, 0);
}

void SafeFolder::close()
{
    if (handle != -1)
        ::close(int(handle));
    handle = -1;
}

bool SafeFolder::fail(const QString &operation, const QString &name) const
{
    lastError = QStringLiteral("%1 %2: %3")
                    .arg(operation, name.isEmpty() ? folderPath : filePath(name),
                         PosixIo::errorText(errno));
    return false;
}

SafeFolder SafeFolder::open(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), folderFlags);
    if (fd < 0)
        return SafeFolder();
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return SafeFolder(fd, clean, clean);
}

SafeFolder::Kind SafeFolder::kind(const QString &name) const
{
    struct stat status = {};
    if (!isValid() || !isPlainName(name) ||
        fstatat(int(handle), encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    if (S_ISREG(status.st_mode))
        return Kind::File;
    return Kind::Other;
}

QStringList SafeFolder::entries() const
{
    QStringList names;
    const int fd = isValid() ? fcntl(int(handle), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return names;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    rewinddir(dir);
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    closedir(dir);
    return names;
}

SafeFolder SafeFolder::folder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    const int fd = openat(int(handle), encoded(name).constData(), folderFlags | O_NOFOLLOW);
    if (fd < 0) {
        fail(QStringLiteral("Unable to open"), name);
        return SafeFolder();
    }
    return below(fd, name, systemFolderPath + QLatin1Char('/') + name);
}

SafeFolder SafeFolder::openFollowingLinks(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    const int fd = openat(int(handle), encoded(name).constData(), folderFlags);
    if (fd < 0) {
        fail(QStringLiteral("Unable to open"), name);
        return SafeFolder();
    }
    return below(fd, name, systemFolderPath + QLatin1Char('/') + name);
}

Qt::CaseSensitivity SafeFolder::nameCase()
{
    return Qt::CaseSensitive;
}

QString SafeFolder::finalPath() const
{
    if (!isValid())
        return QString();
    // The kernel's name of the open folder, whatever links led to it.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(qint64(handle));
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t size = readlink(link.constData(), target.data(), size_t(target.size()));
    if (size <= 0 || size >= target.size() || target.at(0) != '/')
        return QString();
    target.truncate(int(size));
    // A folder removed meanwhile is named "... (deleted)": it is nowhere.
    if (target.endsWith(" (deleted)"))
        return QString();
    return QFile::decodeName(target);
}

bool SafeFolder::hasTrustedOwner(Area area, bool isBase) const
{
    struct stat status = {};
    if (!isValid() || fstat(int(handle), &status) != 0)
        return false;
    const uid_t user = uid_t(WinePrefix::userId());
    const bool administrator = status.st_uid == 0 || status.st_uid == geteuid();
    if (area == Area::Machine)
        return administrator;
    return status.st_uid == user || (!isBase && administrator);
}

SafeFolder SafeFolder::makeFolder(const QString &name, Access access) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    const mode_t mode = access == Access::Protected ? protectedMode : folderMode;
    const bool made = mkdirat(int(handle), encoded(name).constData(), mode) == 0;
    if (!made && errno != EEXIST) {
        fail(QStringLiteral("Unable to create"), name);
        return SafeFolder();
    }
    SafeFolder sub = folder(name);
    // The umask does not decide who may read what the installer made.
    if (made && sub.isValid())
        fchmod(int(sub.handle), mode);
    return sub;
}

SafeFolder SafeFolder::makePrivateFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    // EEXIST is a failure here: the folder must be this call's own.
    if (mkdirat(int(handle), encoded(name).constData(), privateMode) != 0) {
        fail(QStringLiteral("Unable to create"), name);
        return SafeFolder();
    }
    SafeFolder sub = folder(name);
    if (sub.isValid() && fchmod(int(sub.handle), privateMode) != 0) {
        fail(QStringLiteral("Unable to set the mode of"), name);
        return SafeFolder();
    }
    return sub;
}

bool SafeFolder::isRunningProgram(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    struct stat entry = {};
    struct stat running = {};
    if (fstatat(int(handle), encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(entry.st_mode) || stat("/proc/self/exe", &running) != 0)
        return false;
    if (entry.st_dev != running.st_dev || entry.st_ino != running.st_ino)
        return false;
    // Another name of the same file elsewhere is not this entry: the kernel names the one run.
    QByteArray image(4096, Qt::Uninitialized);
    const ssize_t size = readlink("/proc/self/exe", image.data(), size_t(image.size()));
    if (size <= 0 || size >= image.size())
        return false;
    image.truncate(int(size));
    return QFile::decodeName(image) == finalPath() + QLatin1Char('/') + name;
}

bool SafeFolder::removeFile(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    // unlinkat without AT_REMOVEDIR removes a file or a link itself and refuses a folder;
    // the file's mode does not matter, so a hard-linked file elsewhere keeps its own.
    if (unlinkat(int(handle), encoded(name).constData(), 0) != 0)
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::removeFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    // AT_REMOVEDIR refuses a link (ENOTDIR) and a folder that is not empty.
    if (unlinkat(int(handle), encoded(name).constData(), AT_REMOVEDIR) != 0)
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Digest *written, Mode mode) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const mode_t bits = mode == Mode::Executable ? executableMode : fileMode;
    const int fd = openat(int(handle), encoded(name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd < 0)
        return fail(QStringLiteral("Unable to create"), name);
    bool ok = fchmod(fd, bits) == 0 || fail(QStringLiteral("Unable to set the mode of"), name);
    ok = ok && writeFrom(source, name, written, [fd](const char *data, qint64 size) {
             return PosixIo::writeAll(fd, data, size);
         });
    if (::close(fd) != 0 && ok)
        ok = fail(QStringLiteral("Unable to write"), name);
    return ok;
}

bool SafeFolder::digest(const QString &name, Digest *digest) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const int fd = openat(int(handle), encoded(name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("Unable to open"), name);
    struct stat status = {};
    const bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    readThrough(name, readerOf(fd), [digest](const char *data, qint64 size) {
                        digest->add(data, size);
                        return true;
                    });
    ::close(fd);
    return ok;
}

SafeFolder::ReadResult SafeFolder::readFile(const QString &name, qint64 limit,
                                            QByteArray *content) const
{
    content->clear();
    if (!isValid() || !isPlainName(name))
        return ReadResult::Failed;
    const int fd = openat(int(handle), encoded(name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        fail(QStringLiteral("Unable to open"), name);
        if (error == ENOENT)
            return ReadResult::Missing;
        return error == ELOOP ? ReadResult::NotAFile : ReadResult::Failed; // a link
    }
    struct stat status = {};
    ReadResult result = ReadResult::Ok;
    if (fstat(fd, &status) != 0) {
        fail(QStringLiteral("Unable to read"), name);
        result = ReadResult::Failed;
    } else if (!S_ISREG(status.st_mode)) {
        result = ReadResult::NotAFile;
    } else if (status.st_size > limit) {
        result = ReadResult::TooLarge;
    } else {
        // Read to the end, whatever the size said: the file may have grown meanwhile.
        result = readInto(name, readerOf(fd), limit, content);
    }
    ::close(fd);
    if (result != ReadResult::Ok)
        content->clear();
    return result;
}

bool SafeFolder::replaceFile(const QString &name, const QByteArray &content, Owner owner) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    removeLeftovers(name);

    // With KeepOld the new file keeps what the old one had: Wine must still be able to write
    // its registry. The installer's own files are its own, whoever planted the old one.
    mode_t mode = fileMode;
    struct stat old = {};
    const bool hadOld =
        owner == Owner::KeepOld &&
        fstatat(int(handle), encoded(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode);
    if (hadOld)
        mode = old.st_mode & 07777;

    const QString temporary = temporaryName(name);
    const QByteArray temporaryName = encoded(temporary);
    const int fd = openat(int(handle), temporaryName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("Unable to create"), temporary);
    bool ok = PosixIo::writeAll(fd, content.constData(), content.size()) ||
              fail(QStringLiteral("Unable to write"), temporary);
    if (ok && hadOld && old.st_uid != geteuid() && fchown(fd, old.st_uid, old.st_gid) != 0)
        ok = fail(QStringLiteral("Unable to give the owner of %1 to").arg(filePath(name)),
                  temporary);
    ok = ok &&
         (fchmod(fd, mode) == 0 || fail(QStringLiteral("Unable to set the mode of"), temporary));
    // A full disk may only show when the data reaches it.
    ok = ok && (fsync(fd) == 0 || fail(QStringLiteral("Unable to write"), temporary));
    if (::close(fd) != 0 && ok)
        ok = fail(QStringLiteral("Unable to write"), temporary);
    ok = ok && (renameat(int(handle), temporaryName.constData(), int(handle),
                         encoded(name).constData()) == 0 ||
                fail(QStringLiteral("Unable to replace"), name));
    if (!ok) {
        const QString error = lastError;
        unlinkat(int(handle), temporaryName.constData(), 0);
        lastError = error;
        return false;
    }
    fsync(int(handle));
    return true;
}

bool SafeFolder::isProtected() const
{
    struct stat status = {};
    if (!isValid() || fstat(int(handle), &status) != 0)
        return false;
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SafeFolder::protect() const
{
    struct stat status = {};
    if (!isValid() || fstat(int(handle), &status) != 0)
        return fail(QStringLiteral("Unable to read the owner of"), QString());
    if (status.st_uid != geteuid() && fchown(int(handle), geteuid(), getegid()) != 0)
        return fail(QStringLiteral("Unable to take over"), QString());
    if (fchmod(int(handle), protectedMode) != 0)
        return fail(QStringLiteral("Unable to set the mode of"), QString());
    return true;
}
