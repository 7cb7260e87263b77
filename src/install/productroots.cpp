/*
 * Keeps the extensions folders a run may touch: the user and machine base folders, the normalized
 * roots, the application-folder names allowed below them, and a cache of opened roots keyed by
 * normalized path. reset() starts a run and must come before the rest. open() finds the deepest
 * base holding a root and walks down to it through that base, caching the outcome, missing or
 * refused ones included. resolve() and resolveEntry() cut a listed path into one of these roots
 * and the names below it.
 */
#include "install/productroots.h"

#include "pellmarkconfig.h"

#include <QDebug>
#include <QDir>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);

QString normalPath(const QString &path)
{
    // Converts separators before cleaning, so "C:\A\.\B" becomes "C:/A/B"; roots are stored,
    // compared and cached in this form.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// The names below folder on the way to path; false when path does not lie below folder.
bool namesBelow(const QString &folder, const QString &path, QStringList *names)
{
    if (path.compare(folder, SafeFolder::nameCase()) == 0) {
        names->clear();
        return true;
    }
    // The trailing slash keeps "/a/bc" from counting as below "/a".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (path.size() <= prefix.size() || !path.startsWith(prefix, SafeFolder::nameCase()))
        return false;
    *names = path.mid(prefix.size()).split(QLatin1Char('/'));
    // An empty name comes from a doubled or trailing separator: "/a/b//c" below "/a" splits into
    // "b", "", "c" and is refused.
    return !names->contains(QString());
}

} // namespace

void ProductRoots::reset(BaseFolder userBase, BaseFolder machineBase, const QStringList &roots)
{
    bases.clear();
    // Takes the bases by value and moves them in; a base with an empty path is dropped.
    for (BaseFolder *base : {&userBase, &machineBase}) {
        if (!base->path().isEmpty())
            bases.push_back(std::move(*base));
    }
    rootPaths.clear();
    opened.clear();
    // Names added by allowFolder() in an earlier run are dropped; only the product's own folder
    // stays.
    appFolders = QStringList{appFolder};
    for (const QString &root : roots)
        addRoot(root);
}

void ProductRoots::addRoot(const QString &root)
{
    const QString path = normalPath(root);
    // Relative roots are ignored, and a root already held under the file system's name case is not
    // added twice.
    if (QDir::isAbsolutePath(path) && !rootPaths.contains(path, SafeFolder::nameCase()))
        rootPaths.append(path);
}

const BaseFolder *ProductRoots::split(const QString &path, QStringList *names) const
{
    // The deepest base that holds it: Common Files may lie below a user's folder only in a
    // test, never the other way round.
    const BaseFolder *best = nullptr;
    for (const BaseFolder &base : bases) {
        QStringList below;
        if (namesBelow(base.path(), path, &below) &&
            (!best || base.path().size() > best->path().size())) {
            best = &base;
            *names = below;
        }
    }
    return best;
}

const SafeFolder *ProductRoots::open(const QString &root, bool make, State *state)
{
    const QString path = normalPath(root);
    auto found = opened.find(path);
    if (found == opened.end()) {
        Entry entry;
        QStringList names;
        QString reason;
        const BaseFolder *base = split(path, &names);
        if (!base) {
            entry.state = State::Refused;
            reason = QStringLiteral("it is not below the user's application-data folder or "
                                    "the machine-wide Common Files folder");
        } else {
            SafeFolder folder = base->walk(names, make, &entry.state, &reason);
            if (entry.state == State::Open)
                entry.folder = std::make_unique<SafeFolder>(std::move(folder));
        }
        // Only a refusal is logged, once per path, since the outcome is cached; a missing folder
        // is quiet.
        if (entry.state == State::Refused)
            qCritical()
                << QStringLiteral("Refusing the extensions folder %1: %2").arg(path, reason);
        found = opened.emplace(path, std::move(entry)).first;
    } else if (found->second.state == State::Missing && make) {
        // Asked to make what an earlier look found missing.
        opened.erase(found);
        // The retry finds no entry, so it walks again with make set.
        return open(root, make, state);
    }
    if (state)
        *state = found->second.state;
    // Null unless the walk opened the folder; the pointer lives until reset() clears the cache or
    // a retry erases the entry.
    return found->second.folder.get();
}

bool ProductRoots::resolve(const QString &path, ListedPath *listed) const
{
    const QString normal = QDir::fromNativeSeparators(path);
    // No "." or "..", no doubled separator: a listed path is written as the installer made it.
    if (!QDir::isAbsolutePath(normal) || QDir::cleanPath(normal) != normal)
        return false;
    for (const QString &root : rootPaths) {
        QStringList names;
        // At least the application folder and one name below it: root "/r" and "/r/App/x.js" give
        // ["App", "x.js"].
        if (namesBelow(root, normal, &names) && names.size() >= 2 &&
            appFolders.contains(names.first(), SafeFolder::nameCase())) {
            listed->root = root;
            listed->names = names;
            listed->climb = true;
            return true;
        }
    }
    return false;
}

bool ProductRoots::resolveEntry(const QString &path, QString *root, QString *name) const
{
    const QString normal = QDir::fromNativeSeparators(path);
    if (!QDir::isAbsolutePath(normal) || QDir::cleanPath(normal) != normal)
        return false;
    for (const QString &folder : rootPaths) {
        QStringList names;
        // Only an entry directly inside a root qualifies.
        if (namesBelow(folder, normal, &names) && names.size() == 1) {
            *root = folder;
            *name = names.first();
            return true;
        }
    }
    return false;
}

void ProductRoots::allowFolder(const QString &name)
{
    if (!appFolders.contains(name, SafeFolder::nameCase()))
        appFolders.append(name);
}

void ProductRoots::forgetFolder(const QString &name)
{
    // The product's own folder always stays allowed.
    if (name.compare(appFolder, SafeFolder::nameCase()) != 0)
        appFolders.removeAll(name);
}
