#include "system/safefolder.h"

#include "system/posix/posixio.h"
#include "system/posix/procfs.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QList>

#include <vector>

#include <cerrno>
#include <cstdio>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
// How much of a replaced file is written before it is handed on to the disk.
constexpr qint64 writeBehind = 4 * 1024 * 1024;

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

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

bool SafeFolder::exists(const QString &path)
{
    struct stat status = {};
    return !path.isEmpty() && lstat(encoded(path).constData(), &status) == 0;
}

bool SafeFolder::isWritableFolder(const QString &path)
{
    struct stat status = {};
    return !path.isEmpty() && stat(encoded(path).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && access(encoded(path).constData(), W_OK) == 0;
}

QString SafeFolder::finalPath() const
{
    // The kernel's name of the open folder, whatever links led to it.
    return isValid() ? ProcFs::descriptorPath(int(handle)) : QString();
}

bool SafeFolder::hasTrustedOwner(Area area, bool isBase) const
{
    struct stat status = {};
    if (!isValid() || fstat(int(handle), &status) != 0)
        return false;
    const uid_t user = baseUser < 0 ? geteuid() : uid_t(baseUser);
    const bool administrator = status.st_uid == 0 || status.st_uid == geteuid();
    if (area == Area::Machine)
        return administrator;
    return status.st_uid == user || (!isBase && administrator);
}

QString SafeFolder::linkTarget(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return QString();
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t size =
        readlinkat(int(handle), encoded(name).constData(), target.data(), size_t(target.size()));
    if (size <= 0 || size >= target.size())
        return QString();
    target.truncate(int(size));
    return QFile::decodeName(target);
}

QString SafeFolder::machineRefusal(const QString &name, bool sharedEntries) const
{
    if (!isValid() || (!name.isEmpty() && !isPlainName(name)))
        return QStringLiteral("it cannot be opened");
    struct stat status = {};
    const int done = name.isEmpty() ? fstat(int(handle), &status)
                                    : fstatat(int(handle), encoded(name).constData(), &status,
                                              AT_SYMLINK_NOFOLLOW);
    if (done != 0)
        return errno == ENOENT ? QString() : PosixIo::errorText(errno);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a link");
    if (status.st_uid != 0)
        return QStringLiteral("it is owned by uid %1, not root").arg(status.st_uid);
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool shared = sharedEntries && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
    if (othersWrite && !shared)
        return QStringLiteral("others may change it (mode %1)")
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (!S_ISDIR(status.st_mode) && status.st_nlink != 1)
        return QStringLiteral("it has %1 names").arg(quint64(status.st_nlink));
    return QString();
}

qint64 SafeFolder::ownerId() const
{
    struct stat status = {};
    if (!isValid() || fstat(int(handle), &status) != 0)
        return -1;
    return qint64(status.st_uid);
}

qint64 SafeFolder::processUserId()
{
    return qint64(geteuid());
}

bool SafeFolder::processIsAdministrator()
{
    return geteuid() == 0;
}

void SafeFolder::setOwnerPolicy(OwnerPolicy policy)
{
    // Owners are numbers: root and each user are told apart as they are.
    Q_UNUSED(policy)
}

SafeFolder::OwnerPolicy SafeFolder::systemOwnerPolicy()
{
    return OwnerPolicy::Strict;
}

QString SafeFolder::processUserName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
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

SafeFolder SafeFolder::makeNewFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    // EEXIST is a failure here: nothing someone put there beforehand is taken as made.
    if (mkdirat(int(handle), encoded(name).constData(), folderMode) != 0) {
        fail(QStringLiteral("Unable to create"), name);
        return SafeFolder();
    }
    SafeFolder sub = folder(name);
    if (sub.isValid())
        fchmod(int(sub.handle), folderMode);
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
        !S_ISREG(entry.st_mode) ||
        stat(QFile::encodeName(ProcFs::programImage()).constData(), &running) != 0)
        return false;
    if (entry.st_dev != running.st_dev || entry.st_ino != running.st_ino)
        return false;
    // Another name of the same file elsewhere is not this entry: the kernel names the one run.
    const QString image = ProcFs::programPath();
    return !image.isEmpty() && image == finalPath() + QLatin1Char('/') + name;
}

bool SafeFolder::copyRunningProgram(const QString &name) const
{
    // The kernel's own handle on the running image: no path that someone could swap.
    QFile source(ProcFs::programImage());
    if (!source.open(QIODevice::ReadOnly)) {
        lastError =
            QStringLiteral("Unable to read the running program: %1").arg(source.errorString());
        return false;
    }
    return copyFile(source, name, nullptr, Mode::Executable);
}

qint64 SafeFolder::runningProgramSize()
{
    struct stat running = {};
    if (stat(QFile::encodeName(ProcFs::programImage()).constData(), &running) != 0)
        return 0;
    return qint64(running.st_size);
}

bool SafeFolder::startProgram(const QString &name, const QStringList &arguments, bool wait,
                              int *exitCode) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    // The file is opened and judged once; what runs is what that descriptor holds.
    const int program = openat(int(handle), encoded(name).constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (program < 0)
        return fail(QStringLiteral("Unable to open"), name);
    struct stat status = {};
    QString refusal = fstat(program, &status) != 0 ? PosixIo::errorText(errno)
                                                   : PosixIo::fileRefusal(status, {geteuid()});
    if (refusal.isEmpty() && (status.st_mode & (S_IWGRP | S_IWOTH)))
        refusal = QStringLiteral("others may change it");
    if (!refusal.isEmpty()) {
        ::close(program);
        lastError = QStringLiteral("Unable to start %1: %2").arg(filePath(name), refusal);
        return false;
    }

    // Everything the child needs is made before the fork: only system calls run after it.
    QList<QByteArray> strings;
    strings.append(QFile::encodeName(filePath(name)));
    for (const QString &argument : arguments)
        strings.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    const int folder = int(handle);

    const pid_t child = fork();
    if (child < 0) {
        ::close(program);
        return fail(QStringLiteral("Unable to start"), name);
    }
    if (child == 0) {
        if (fchdir(folder) == 0)
            execveat(program, "", argv.data(), environ, AT_EMPTY_PATH);
        _exit(127);
    }
    ::close(program);
    if (!wait)
        return true;
    int result = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &result, 0);
    } while (waited < 0 && errno == EINTR);
    if (exitCode) {
        // A copy that crashed did not finish its work.
        *exitCode = waited == child && WIFEXITED(result) ? WEXITSTATUS(result) : 1;
    }
    return true;
}

bool SafeFolder::markInUse() const
{
    if (!isValid())
        return false;
    // A descriptor without close-on-exec: the programs started from here inherit the lock, which
    // lasts until the last of them has ended.
    const int held = fcntl(int(handle), F_DUPFD, 0);
    if (held < 0)
        return fail(QStringLiteral("Unable to hold"), QString());
    if (flock(held, LOCK_EX | LOCK_NB) != 0) {
        ::close(held);
        return fail(QStringLiteral("Unable to lock"), QString());
    }
    return true; // kept open until the process ends
}

bool SafeFolder::isInUse() const
{
    if (!isValid())
        return false;
    // A new open of the folder: the lock of this process's own descriptors must not count.
    const int probe = openat(int(handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0)
        return true;
    const bool free = flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
    return !free;
}

SafeFolder SafeFolder::openTemporary(const QString &machineFolderName, QString *reason)
{
    Q_UNUSED(machineFolderName) // the system's own temporary folders are used instead
    // Every folder from the root down must be one that only root or this process's user can
    // change; a folder others may write is fine only when sticky (they cannot rename or remove
    // what is not theirs, as in /tmp).
    const auto judge = [](int fd, const QString &path, QString *why) {
        struct stat status = {};
        if (fstat(fd, &status) != 0) {
            *why = QStringLiteral("%1: %2").arg(path, PosixIo::errorText(errno));
            return false;
        }
        if (status.st_uid != 0 && status.st_uid != geteuid()) {
            *why = QStringLiteral("%1 is owned by uid %2").arg(path).arg(status.st_uid);
            return false;
        }
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX)) {
            *why = QStringLiteral("others may change %1").arg(path);
            return false;
        }
        return true;
    };
    const auto openChain = [&judge](const QString &path, QString *why) -> SafeFolder {
        const QString clean = QDir::cleanPath(path);
        if (!QDir::isAbsolutePath(clean)) {
            *why = QStringLiteral("%1 is no absolute path").arg(path);
            return SafeFolder();
        }
        int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !judge(fd, QStringLiteral("/"), why)) {
            if (fd >= 0)
                ::close(fd);
            return SafeFolder();
        }
        QString reached;
        const QStringList names = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            reached += QLatin1Char('/') + name;
            const int next = openat(fd, encoded(name).constData(), folderFlags | O_NOFOLLOW);
            const int error = errno;
            ::close(fd);
            if (next < 0) {
                *why = QStringLiteral("%1: %2").arg(reached,
                                                    error == ELOOP || error == ENOTDIR
                                                        ? QStringLiteral("a link or no folder")
                                                        : PosixIo::errorText(error));
                return SafeFolder();
            }
            fd = next;
            if (!judge(fd, reached, why)) {
                ::close(fd);
                return SafeFolder();
            }
        }
        // And one this process can make its folders in.
        if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            *why = QStringLiteral("%1 cannot be written").arg(clean);
            ::close(fd);
            return SafeFolder();
        }
        return SafeFolder(fd, clean.isEmpty() ? QStringLiteral("/") : clean,
                          clean.isEmpty() ? QStringLiteral("/") : clean);
    };

    QStringList candidates;
    const QString environment = qEnvironmentVariable("TMPDIR");
    if (!environment.isEmpty())
        candidates << environment;
    candidates << QStringLiteral("/tmp") << QStringLiteral("/var/tmp");
    QStringList refusals;
    for (const QString &candidate : std::as_const(candidates)) {
        QString why;
        SafeFolder folder = openChain(candidate, &why);
        if (folder.isValid())
            return folder;
        refusals << why;
    }
    if (reason)
        *reason = refusals.join(QStringLiteral("; "));
    return SafeFolder();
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

bool SafeFolder::moveTo(const QString &name, const SafeFolder &target, const QString &newName) const
{
    if (!isValid() || !target.isValid() || !isPlainName(name) || !isPlainName(newName))
        return false;
    if (renameat2(int(handle), encoded(name).constData(), int(target.handle),
                  encoded(newName).constData(), RENAME_NOREPLACE) != 0)
        return fail(QStringLiteral("Unable to move"), name);
    return true;
}

bool SafeFolder::exchange(const QString &name, const QString &other, bool *unsupported) const
{
    if (unsupported)
        *unsupported = false;
    if (!isValid() || !isPlainName(name) || !isPlainName(other))
        return false;
    const QByteArray first = encoded(name);
    if (renameat2(int(handle), first.constData(), int(handle), encoded(other).constData(),
                  RENAME_EXCHANGE) == 0)
        return true;
    // A file system without the exchange says so before it changes anything.
    if (unsupported && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        *unsupported = true;
    return fail(QStringLiteral("Unable to swap %1 with").arg(filePath(other)), name);
}

QString SafeFolder::findHeldFile() const
{
    // Linux lets a file that is open go, and its folders be renamed.
    return QString();
}

bool SafeFolder::removeAtRestart(const QString &name) const
{
    lastError = QStringLiteral("Unable to remove %1 at the next start: the system has no such list")
                    .arg(name.isEmpty() ? folderPath : filePath(name));
    return false;
}

qintptr SafeFolder::createFrom(QIODevice &source, const QString &name, Digest *written,
                               Mode mode) const
{
    if (!isValid() || !isPlainName(name))
        return -1;
    const mode_t bits = mode == Mode::Executable ? executableMode : fileMode;
    const int fd = openat(int(handle), encoded(name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd < 0) {
        fail(QStringLiteral("Unable to create"), name);
        return -1;
    }
    bool ok = fchmod(fd, bits) == 0 || fail(QStringLiteral("Unable to set the mode of"), name);
    ok = ok && writeFrom(source, name, written, [fd](const char *data, qint64 size) {
             return PosixIo::writeAll(fd, data, size);
         });
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Digest *written, Mode mode) const
{
    const int fd = int(createFrom(source, name, written, mode));
    if (fd < 0)
        return false;
    return ::close(fd) == 0 || fail(QStringLiteral("Unable to write"), name);
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Written &written) const
{
    const int fd = int(createFrom(source, name, nullptr, Mode::Regular));
    if (fd < 0)
        return false;
    bool ok = true;
    // Its modification time just below the clock's: a write after this one, however soon,
    // sets a later one, where the clock's steps could give the same. Nothing is read again.
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      now.tv_nsec > 0 ? timespec{now.tv_sec, now.tv_nsec - 1}
                                                      : timespec{now.tv_sec - 1, 999999999}};
    ok = ok && (futimens(fd, times) == 0 || fail(QStringLiteral("Unable to write"), name));
    struct stat status = {};
    ok = ok && (fstat(fd, &status) == 0 || fail(QStringLiteral("Unable to read"), name));
    if (::close(fd) != 0 && ok)
        ok = fail(QStringLiteral("Unable to write"), name);
    if (ok) {
        written.device = quint64(status.st_dev);
        written.inode = quint64(status.st_ino);
        written.size = qint64(status.st_size);
        written.modified = nanoseconds(status.st_mtim);
        written.changed = nanoseconds(status.st_ctim);
    }
    return ok;
}

bool SafeFolder::holdsWritten(const QString &name, const Written &written) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const int fd = openat(int(handle), encoded(name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("Unable to open"), name);
    struct stat status = {};
    const bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    quint64(status.st_dev) == written.device &&
                    quint64(status.st_ino) == written.inode &&
                    qint64(status.st_size) == written.size &&
                    // The modification time shows a write in the clock's same step, where the
                    // change time of a kernel with coarse timestamps would not.
                    nanoseconds(status.st_mtim) == written.modified &&
                    nanoseconds(status.st_ctim) == written.changed;
    ::close(fd);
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
    return replaceFile(
        name,
        [&content](const PieceWriter &write) { return write(content.constData(), content.size()); },
        owner);
}

bool SafeFolder::replaceFile(const QString &name, const Producer &produce, Owner owner) const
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
    // The producer may do more between its writes: the error of the write that failed is kept.
    int writeError = 0;
    bool writeFailed = false;
    // A large file goes to the disk while it is still being made, so that the flush at its
    // end waits for its last stretch only.
    qint64 written = 0;
    qint64 handedOn = 0;
    const PieceWriter write = [&](const char *data, qint64 size) {
        if (!writeFailed && !PosixIo::writeAll(fd, data, size, &writeError))
            writeFailed = true;
        written += size;
        if (!writeFailed && written - handedOn >= writeBehind) {
            sync_file_range(fd, handedOn, written - handedOn, SYNC_FILE_RANGE_WRITE);
            handedOn = written;
        }
        return !writeFailed;
    };
    const bool produced = produce(write);
    bool ok = produced && !writeFailed;
    if (writeFailed) {
        errno = writeError != 0 ? writeError : ENOSPC;
        fail(QStringLiteral("Unable to write"), temporary);
    } else if (!produced) {
        lastError = QStringLiteral("Unable to write %1: its content could not be made")
                        .arg(filePath(temporary));
    }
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
