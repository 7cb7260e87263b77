/*
 * Holds the platform-independent part of an open-folder handle: who owns the handle and how it
 * moves, and how a judged base's final path, area and user are carried down to each sub-folder so
 * that followed links stay inside that base. openBase() or asBase() must make a base before
 * openInside() can work. walk(), removeContents() and the read and write loops act only through
 * entries of the open folder. Failures go into the mutable lastError, which const calls also
 * overwrite, so errorString() describes only the latest failure. Digest pairs an XXH3 checksum
 * with a byte count, so a copy can be compared with what was written.
 */
#include "system/safefolder.h"

#include <QBuffer>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <utility>

// What the platforms share; the operations themselves are in src/platform/*/safefolder.cpp.

SafeFolder::SafeFolder(qintptr handle, const QString &path, const QString &systemPath)
    : handle(handle)
    , folderPath(path)
    , systemFolderPath(systemPath)
{}

SafeFolder::~SafeFolder()
{
    close();
}

// The moved-from object is left with -1, so it is no longer valid and no longer holds the handle
// it gave away.
SafeFolder::SafeFolder(SafeFolder &&other) noexcept
    : handle(std::exchange(other.handle, -1))
    , folderPath(std::move(other.folderPath))
    , systemFolderPath(std::move(other.systemFolderPath))
    , baseFinalPath(std::move(other.baseFinalPath))
    , baseArea(other.baseArea)
    , baseUser(other.baseUser)
    , lastError(std::move(other.lastError))
{}

SafeFolder &SafeFolder::operator=(SafeFolder &&other) noexcept
{
    if (this != &other) {
        // The handle held so far is closed first, or it would be lost when overwritten.
        close();
        handle = std::exchange(other.handle, -1);
        folderPath = std::move(other.folderPath);
        systemFolderPath = std::move(other.systemFolderPath);
        baseFinalPath = std::move(other.baseFinalPath);
        baseArea = other.baseArea;
        baseUser = other.baseUser;
        lastError = std::move(other.lastError);
    }
    return *this;
}

// The new sub-folder carries the base's final path, area and user, so openInside() and
// isInsideBase() judge against the same base at any depth.
SafeFolder SafeFolder::below(qintptr handle, const QString &name, const QString &systemPath) const
{
    SafeFolder folder(handle, filePath(name), systemPath);
    folder.baseFinalPath = baseFinalPath;
    folder.baseArea = baseArea;
    folder.baseUser = baseUser;
    return folder;
}

SafeFolder SafeFolder::duplicate() const
{
    // An invalid folder, or a failed duplicateHandle(), gives a default, invalid SafeFolder rather
    // than one with a path but a -1 handle.
    const qintptr copy = isValid() ? duplicateHandle() : -1;
    if (copy == -1)
        return SafeFolder();
    SafeFolder folder(copy, folderPath, systemFolderPath);
    folder.baseFinalPath = baseFinalPath;
    folder.baseArea = baseArea;
    folder.baseUser = baseUser;
    return folder;
}

SafeFolder SafeFolder::openBase(const QString &path, Area area, qint64 user, QString *reason)
{
    SafeFolder base = open(path);
    if (!base.isValid()) {
        if (reason)
            *reason = QStringLiteral("it is missing or no folder");
        return SafeFolder();
    }
    return asBase(std::move(base), area, user, reason);
}

SafeFolder SafeFolder::asBase(SafeFolder base, Area area, qint64 user, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return SafeFolder();
    };
    // base is taken by value, so a refused folder is destroyed on return and its handle never
    // reaches the caller.
    if (!base.isValid())
        return refuse(QStringLiteral("it is missing or no folder"));
    const QString final = base.finalPath();
    if (final.isEmpty())
        return refuse(QStringLiteral("its final path cannot be read"));
    // baseUser is set before the owner check because hasTrustedOwner() may judge against it.
    // baseFinalPath and baseArea are set only after approval, so a refused folder never counts as
    // a base.
    base.baseUser = user;
    if (!base.hasTrustedOwner(area, true)) {
        return refuse(area == Area::User
                          ? QStringLiteral("%1 is not owned by the user").arg(final)
                          : QStringLiteral("%1 is not owned by an administrator").arg(final));
    }
    base.baseFinalPath = final;
    base.baseArea = area;
    return base;
}

QString SafeFolder::basePath() const
{
    return baseFinalPath;
}

SafeFolder SafeFolder::openInside(const QString &name, bool make) const
{
    // A folder from open() has an empty baseFinalPath and is refused, since there is no base to
    // keep a followed link inside.
    if (!isValid() || baseFinalPath.isEmpty()) {
        lastError = QStringLiteral("%1 was not reached from a base").arg(folderPath);
        return SafeFolder();
    }
    QString makeError;
    // A failed make only saves its error: something may stand at the name by now, so opening is
    // still tried. The saved error is reported only if opening also fails.
    if (make && kind(name) == Kind::Missing && !makeFolder(name).isValid()) {
        // Made through this open folder; what then stands there is judged like anything else.
        makeError = lastError;
    }
    // Cleared so that a message left by openFollowingLinks() can be told from none. The order of
    // precedence is the make error, then that message, then a generic one.
    lastError.clear();
    SafeFolder folder = openFollowingLinks(name);
    if (!folder.isValid()) {
        if (!makeError.isEmpty())
            lastError = makeError;
        else if (lastError.isEmpty())
            lastError = QStringLiteral("%1 is missing or no folder").arg(filePath(name));
        return SafeFolder();
    }
    if (!isInsideBase(folder))
        return SafeFolder();
    return folder;
}

bool SafeFolder::isInsideBase(const SafeFolder &folder) const
{
    const QString final = folder.finalPath();
    // The trailing slash keeps siblings out: with base /data/app, the final path /data/app2/x does
    // not start with /data/app/ and is refused. The base itself never passes; only what lies below
    // it does.
    const QString prefix =
        baseFinalPath.endsWith(QLatin1Char('/')) ? baseFinalPath : baseFinalPath + QLatin1Char('/');
    if (final.isEmpty() || !final.startsWith(prefix, nameCase())) {
        lastError =
            QStringLiteral("%1 leads to %2, outside %3")
                .arg(folder.path(), final.isEmpty() ? QStringLiteral("?") : final, baseFinalPath);
        return false;
    }
    if (!folder.hasTrustedOwner(baseArea, false)) {
        lastError = QStringLiteral("%1 is owned by someone else").arg(folder.path());
        return false;
    }
    return true;
}

QString SafeFolder::findEntry(const QString &name) const
{
    // An exact hit costs one kind() call. Only a missing name lists the folder, and the first
    // case-insensitive match in entries() order wins.
    if (kind(name) != Kind::Missing)
        return name;
    const QStringList names = entries();
    for (const QString &entry : names) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return QString();
}

SafeFolder SafeFolder::walk(const QStringList &names) const
{
    // Working on a duplicate lets each step replace here, closing the previous step's handle,
    // while this folder stays open.
    SafeFolder here = duplicate();
    for (const QString &name : names) {
        const QString entry = here.findEntry(name);
        if (entry.isEmpty()) {
            lastError = QStringLiteral("%1 is missing").arg(here.filePath(name));
            return SafeFolder();
        }
        SafeFolder next = here.folder(entry);
        if (!next.isValid()) {
            // folder() refuses links, so a link gets a message of its own; any other refusal
            // passes on the step's own error.
            lastError = here.kind(entry) == Kind::Link
                            ? QStringLiteral("%1 is a link").arg(here.filePath(entry))
                            : here.errorString();
            return SafeFolder();
        }
        here = std::move(next);
    }
    return here;
}

bool SafeFolder::isValid() const
{
    return handle != -1;
}

QString SafeFolder::path() const
{
    return folderPath;
}

QString SafeFolder::filePath(const QString &name) const
{
    return folderPath + QLatin1Char('/') + name;
}

QString SafeFolder::errorString() const
{
    return lastError;
}

struct SafeFolder::Digest::State
{
    XXH3_state_t xxh;
};

SafeFolder::Digest::Digest() = default;
SafeFolder::Digest::~Digest() = default;
SafeFolder::Digest::Digest(Digest &&other) noexcept = default;
SafeFolder::Digest &SafeFolder::Digest::operator=(Digest &&other) noexcept = default;

SafeFolder::Digest::Digest(const Digest &other)
    : state(other.state ? std::make_unique<State>(*other.state) : nullptr)
    , total(other.total)
    , isFinished(other.isFinished)
    , finishedValue(other.finishedValue)
{}

SafeFolder::Digest &SafeFolder::Digest::operator=(const Digest &other)
{
    if (this != &other)
        *this = Digest(other);
    return *this;
}

void SafeFolder::Digest::add(const char *data, qint64 size)
{
    Q_ASSERT(!isFinished);
    if (size <= 0 || isFinished)
        return;
    // The state is made lazily, so pieces of size 0 or less leave none. value() then gives the
    // XXH3 hash of zero bytes.
    if (!state) {
        state = std::make_unique<State>();
        XXH3_64bits_reset(&state->xxh);
    }
    XXH3_64bits_update(&state->xxh, data, size_t(size));
    total += size;
}

quint64 SafeFolder::Digest::value() const
{
    if (isFinished)
        return finishedValue;
    return state ? XXH3_64bits_digest(&state->xxh) : XXH3_64bits(nullptr, 0);
}

SafeFolder::Digest SafeFolder::Digest::finished() const
{
    // A running state is some 600 bytes; a payload of 10,000 files keeps one value each.
    Digest kept;
    // Only the byte count and the final hash are kept; the copy holds no state, and add() ignores
    // it from then on.
    kept.total = total;
    kept.isFinished = true;
    kept.finishedValue = value();
    return kept;
}

bool SafeFolder::Digest::operator==(const Digest &other) const
{
    // Byte counts and hashes must both match, so a finished digest equals the running one it came
    // from.
    return total == other.total && value() == other.value();
}

QString SafeFolder::temporaryName(const QString &name)
{
    static const QString characters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString suffix;
    // Six characters drawn from 62 by the system generator, e.g. settings.json becomes
    // settings.json.pellmark~aB3xQ9.
    for (int i = 0; i < 6; ++i)
        suffix += characters.at(int(QRandomGenerator::system()->bounded(characters.size())));
    return name + QStringLiteral(".pellmark~") + suffix;
}

bool SafeFolder::isTemporaryName(const QString &entry, const QString &name)
{
    static const QRegularExpression suffix(QStringLiteral("^\\.pellmark~[A-Za-z0-9]{6}$"));
    // Only name followed by exactly that suffix matches: settings.json.pellmark~aB3xQ9 is a
    // leftover of settings.json, but settings.json.bak is not.
    return entry.startsWith(name) && suffix.match(entry.mid(name.size())).hasMatch();
}

bool SafeFolder::removeLeftovers(const QString &name) const
{
    bool ok = true;
    const QStringList names = entries();
    for (const QString &entry : names) {
        // Only plain files are removed; a link or a folder bearing such a name is left where it
        // is.
        if (isTemporaryName(entry, name) && kind(entry) == Kind::File && !removeFile(entry))
            ok = false;
    }
    return ok;
}

bool SafeFolder::removeContents(QStringList *removedFiles) const
{
    if (!isValid())
        return false;
    bool ok = true;
    const QStringList names = entries();
    for (const QString &name : names) {
        // kind() reports a link as Link, so a link to a folder goes to removeFile() and its target
        // is never emptied.
        if (kind(name) == Kind::Folder) {
            bool emptied = false;
            {
                // Closed before the folder is removed through this one.
                const SafeFolder sub = folder(name);
                emptied = sub.isValid() && sub.removeContents(removedFiles);
                if (sub.isValid() && !emptied)
                    lastError = sub.errorString();
            }
            // A sub-folder that could not be opened or emptied is not removed, and the loop goes
            // on with the remaining entries.
            if (!emptied || !removeFolder(name))
                ok = false;
        } else if (removeFile(name)) {
            if (removedFiles)
                removedFiles->append(filePath(name));
        } else {
            ok = false;
        }
    }
    return ok;
}

bool SafeFolder::writeFrom(QIODevice &source, const QString &name, Digest *written,
                           const Writer &write) const
{
    // Content already in memory (an unpacked or a stored resource) is written from where it
    // lies, without being copied out piece by piece first.
    if (const auto *buffer = qobject_cast<const QBuffer *>(&source)) {
        const QByteArray &bytes = buffer->data();
        // Writing starts at the buffer's current position, so only the rest goes out: 600 KiB from
        // position 0 is written as 256, 256 and 88 KiB.
        for (qint64 at = source.pos(); at < bytes.size(); at += chunkSize) {
            const qint64 size = qMin<qint64>(chunkSize, bytes.size() - at);
            if (!write(bytes.constData() + at, size))
                return fail(QStringLiteral("Unable to write"), name);
            if (written)
                written->add(bytes.constData() + at, size);
        }
        // The buffer is moved to its end as if it had been read, so the caller sees the source
        // consumed.
        return source.seek(bytes.size());
    }
    while (!source.atEnd()) {
        const QByteArray buffer = source.read(chunkSize);
        // An empty read before the end is a read failure, not the end of the data.
        if (buffer.isEmpty() && !source.atEnd())
            return fail(QStringLiteral("Unable to read the source of"), name);
        if (!write(buffer.constData(), buffer.size()))
            return fail(QStringLiteral("Unable to write"), name);
        if (written)
            written->add(buffer.constData(), buffer.size());
    }
    return true;
}

bool SafeFolder::readThrough(const QString &name, const Reader &read, const Writer &take) const
{
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    while (true) {
        const qint64 got = read(chunk.data(), chunkSize);
        if (got < 0)
            return fail(QStringLiteral("Unable to read"), name);
        if (!take(chunk.constData(), got))
            return false;
        // A short read ends the loop: a 300 KiB file gives 256 then 44 KiB. A file of exactly 256
        // KiB needs one more read, which hands take an empty piece before stopping.
        if (got < chunkSize)
            return true;
    }
}

SafeFolder::ReadResult SafeFolder::readInto(const QString &name, const Reader &read, qint64 limit,
                                            QByteArray *content) const
{
    bool tooLarge = false;
    if (readThrough(name, read, [&](const char *data, qint64 size) {
            // A total of exactly limit still fits. One byte more makes take return false, which
            // stops readThrough().
            tooLarge = content->size() + size > limit;
            if (!tooLarge)
                content->append(data, int(size));
            return !tooLarge;
        }))
        return ReadResult::Ok;
    // Both kinds of failure leave content empty; tooLarge tells a refused size from a read error.
    content->clear();
    return tooLarge ? ReadResult::TooLarge : ReadResult::Failed;
}
