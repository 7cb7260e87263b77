#include "install/listedfiles.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

ListedFiles::ListedFiles(ProductRoots &roots, const SafeFolder &dataFolder)
    : roots(roots)
    , dataFolder(dataFolder)
{}

bool ListedFiles::resolve(const QString &path, ListedPath *listed) const
{
    const QString normal = QDir::fromNativeSeparators(path);
    // No "." or "..", no doubled separator: a listed path is written as the installer made it.
    if (!QDir::isAbsolutePath(normal) || QDir::cleanPath(normal) != normal)
        return false;

    if (roots.resolve(normal, listed))
        return true;
    // The data folder's own files, directly inside it.
    if (dataFolder.isValid()) {
        const int slash = normal.lastIndexOf(QLatin1Char('/'));
        if (normal.left(slash).compare(dataFolder.path(), SafeFolder::nameCase()) == 0) {
            listed->root = dataFolder.path();
            listed->names = QStringList{normal.mid(slash + 1)};
            listed->climb = false;
            return true;
        }
    }
    return false;
}

QSet<QString> ListedFiles::remove(const QSet<QString> &entries)
{
    QSet<QString> left;
    QStringList paths(entries.cbegin(), entries.cend());
    std::sort(paths.begin(), paths.end());
    for (const QString &path : std::as_const(paths)) {
        ListedPath listed;
        if (!resolve(path, &listed)) {
            if (SafeFolder::exists(path))
                qWarning()
                    << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            continue;
        }
        if (!removeFile(path, listed))
            left.insert(path);
    }
    return left;
}

SafeFolder ListedFiles::openFolder(const ListedPath &listed, ProductRoots::State *state) const
{
    SafeFolder folder;
    if (listed.climb) {
        const SafeFolder *root = roots.open(listed.root, false, state);
        if (!root)
            return SafeFolder();
        folder = root->folder(listed.names.first());
    } else {
        // The data folder as the run holds it, never reopened by its name.
        folder = dataFolder.duplicate();
        *state = folder.isValid() ? ProductRoots::State::Open : ProductRoots::State::Missing;
        return folder;
    }
    for (int i = 1; folder.isValid() && i + 1 < listed.names.size(); ++i)
        folder = folder.folder(listed.names.at(i));
    if (!folder.isValid())
        *state = ProductRoots::State::Missing;
    return folder;
}

// Walks from the root to the file, entering no link, removes the file through the folder that
// holds it, then the folders this leaves empty (also when an interrupted run removed the file
// already). False when the file is still there.
bool ListedFiles::removeFile(const QString &path, const ListedPath &listed)
{
    const SafeFolder *root = &dataFolder; // held by the run, never reopened by its name
    if (listed.climb) {
        ProductRoots::State state = ProductRoots::State::Missing;
        root = roots.open(listed.root, false, &state);
        if (!root) {
            if (state == ProductRoots::State::Missing)
                return true; // nothing of the product can be there
            qCritical() << QStringLiteral("Keeping %1 listed: its extensions folder cannot be "
                                          "used safely")
                               .arg(path);
            return false;
        }
    } else if (!dataFolder.isValid()) {
        return true;
    }

    std::vector<SafeFolder> folders; // below the root, one per name walked
    const auto current = [&]() -> const SafeFolder & {
        return folders.empty() ? *root : folders.back();
    };
    const QString file = listed.names.last();
    bool reached = true;
    for (int i = 0; reached && i + 1 < listed.names.size(); ++i) {
        const QString &name = listed.names.at(i);
        switch (current().kind(name)) {
        case SafeFolder::Kind::Missing:
            reached = false;
            break;
        case SafeFolder::Kind::Folder: {
            SafeFolder next = current().folder(name);
            if (next.isValid()) {
                folders.push_back(std::move(next));
                break;
            }
        }
            [[fallthrough]];
        default:
            qWarning() << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            return true;
        }
    }

    bool gone = true;
    if (reached) {
        switch (current().kind(file)) {
        case SafeFolder::Kind::Missing:
            break;
        case SafeFolder::Kind::File:
            if (current().removeFile(file)) {
                ++removed;
                qDebug() << QStringLiteral("Removed %1").arg(QDir::toNativeSeparators(path));
            } else {
                qCritical() << current().errorString(); // names the path and the system's reason
                gone = false;
            }
            break;
        default:
            qWarning() << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            return true;
        }
    }

    // Emptied folders go, up to and including the application folder; a folder is closed
    // before it is removed through its parent.
    if (listed.climb) {
        while (!folders.empty()) {
            const int depth = int(folders.size());
            folders.pop_back();
            if (!current().removeFolder(listed.names.at(depth - 1)))
                break;
        }
    }
    return gone;
}
