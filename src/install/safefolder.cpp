#include "safefolder.h"

#include <QRandomGenerator>
#include <QRegularExpression>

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

SafeFolder::SafeFolder(SafeFolder &&other) noexcept
    : handle(std::exchange(other.handle, -1))
    , folderPath(std::move(other.folderPath))
    , systemFolderPath(std::move(other.systemFolderPath))
    , lastError(std::move(other.lastError))
{}

SafeFolder &SafeFolder::operator=(SafeFolder &&other) noexcept
{
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, -1);
        folderPath = std::move(other.folderPath);
        systemFolderPath = std::move(other.systemFolderPath);
        lastError = std::move(other.lastError);
    }
    return *this;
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

QString SafeFolder::temporaryName(const QString &name)
{
    static const QString characters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += characters.at(int(QRandomGenerator::system()->bounded(characters.size())));
    return name + QStringLiteral(".pellmark~") + suffix;
}

bool SafeFolder::isTemporaryName(const QString &entry, const QString &name)
{
    static const QRegularExpression suffix(QStringLiteral("^\\.pellmark~[A-Za-z0-9]{6}$"));
    return entry.startsWith(name) && suffix.match(entry.mid(name.size())).hasMatch();
}

bool SafeFolder::removeLeftovers(const QString &name) const
{
    bool ok = true;
    const QStringList names = entries();
    for (const QString &entry : names) {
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
        if (kind(name) == Kind::Folder) {
            bool emptied = false;
            {
                // Closed before the folder is removed through this one.
                const SafeFolder sub = folder(name);
                emptied = sub.isValid() && sub.removeContents(removedFiles);
                if (sub.isValid() && !emptied)
                    lastError = sub.errorString();
            }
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
