/*
 * Carries out the replacement of one application folder inside an extensions folder, and the
 * cleanup after a run that stopped partway. The constructor fixes one random suffix for both the
 * staging name and the aside name, so journalLines() can name both folders before either exists.
 * stage() makes the staging folder. swap() puts it in place, either with one exchange or with a
 * rename aside followed by a rename in. finish() or rollBack() then removes whichever folder is
 * left over. The State field gates every step, so the calls must come in that order, and oldName
 * records the name the old folder ended up under.
 */
#include "install/folderswap.h"

#include "pellmarkconfig.h"

#include <QDebug>
#include <QDir>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);
// No absolute path: older versions, which remove what their list names, pass such a line over.
const QString linePrefix = QStringLiteral("swap-folder:");
// The two marks tell the staging name from the aside name; isOwnName() accepts only these two, and
// recover() looks for the aside mark to find the folder it can put back.
const QString stagingMark = QStringLiteral(".new-");
const QString asideMark = QStringLiteral(".old-");

// Eight characters, each drawn from QRandomGenerator::system() out of the 36 letters and digits in
// the table; this is exactly the shape isOwnName() accepts.
QString randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    return suffix;
}

} // namespace

// The path is turned into forward slashes and cleaned, so every path built below joins with a
// single '/' and holds() compares against one fixed spelling.
FolderSwap::FolderSwap(const QString &extensionsPath)
    : extensions(QDir::cleanPath(QDir::fromNativeSeparators(extensionsPath)))
{
    // Both names share the suffix: with suffix k3x9a0bq they are the application folder's name
    // followed by .new-k3x9a0bq and .old-k3x9a0bq.
    const QString suffix = randomSuffix();
    stagingName = appFolder + stagingMark + suffix;
    asideName = appFolder + asideMark + suffix;
}

QString FolderSwap::applicationPath() const
{
    return extensions + QLatin1Char('/') + appFolder;
}

QString FolderSwap::stagingPath() const
{
    return extensions + QLatin1Char('/') + stagingName;
}

bool FolderSwap::isSettled() const
{
    // Staged and Swapped are left out because in those states a staging or aside folder may still
    // stand beside the application folder.
    return current == State::Planned || current == State::Done || current == State::RolledBack;
}

bool FolderSwap::holds(const QString &entry) const
{
    // The trailing '/' keeps sibling names that only begin with the application folder's name,
    // such as the staging folder, from counting as inside it.
    return entry.startsWith(applicationPath() + QLatin1Char('/'), SafeFolder::nameCase());
}

QStringList FolderSwap::journalLines() const
{
    // The aside line is written even when the swap ends up as one exchange; recover() simply drops
    // a line whose folder is missing.
    return {linePrefix + stagingPath(), linePrefix + extensions + QLatin1Char('/') + asideName};
}

bool FolderSwap::isJournalLine(const QString &entry)
{
    return entry.startsWith(linePrefix);
}

bool FolderSwap::isOwnName(const QString &name)
{
    // The pattern is anchored at both ends, so a journal line can only lead recover() to a folder
    // that this code itself would have named.
    static const QRegularExpression pattern(
        QStringLiteral("^%1\\.(new|old)-[a-z0-9]{8}$").arg(QRegularExpression::escape(appFolder)),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

bool FolderSwap::stage(const SafeFolder &folder)
{
    // A repeated call after a successful stage answers true without making a second folder; in
    // every later state it answers false.
    if (current != State::Planned)
        return current == State::Staged;
    // makeNewFolder fails when something already stands at the name, so staging never reuses a
    // folder someone placed there.
    if (!folder.makeNewFolder(stagingName).isValid())
        return false;
    qDebug() << QStringLiteral("Staging the new files in %1").arg(stagingPath());
    current = State::Staged;
    return true;
}

SafeFolder FolderSwap::staging(const SafeFolder &folder) const
{
    return current == State::Staged ? folder.folder(stagingName) : SafeFolder();
}

bool FolderSwap::rename(const SafeFolder &folder, const QString &from, const QString &to)
{
    // Up to renameAttempts tries with renamePauseMs between them: with 10 and 200 this gives at
    // most nine pauses, about 1.8 seconds.
    for (int attempt = 0; attempt < renameAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(renamePauseMs);
        if (folder.moveTo(from, folder, to))
            return true;
    }
    return false;
}

FolderSwap::Outcome FolderSwap::swap(const SafeFolder &folder, QString *held)
{
    held->clear();
    if (current != State::Staged)
        return Outcome::Failed;
    const QString app = applicationPath();
    // With no application folder, a single rename is enough; oldName stays empty, so finish() has
    // nothing to remove and rollBack() has nothing to bring back.
    if (folder.kind(appFolder) == SafeFolder::Kind::Missing) {
        if (!rename(folder, stagingName, appFolder)) {
            qCritical() << QStringLiteral("Unable to put %1 in place of %2: %3")
                               .arg(stagingPath(), app, folder.errorString());
            return Outcome::Failed;
        }
        oldName.clear();
        current = State::Swapped;
        return Outcome::Swapped;
    }

    // In one step where the system can: the old folder takes the staging folder's name.
    bool unsupported = false;
    // After the exchange the old folder carries the staging name; rollBack() recognises this case
    // by comparing oldName with stagingName.
    if (folder.exchange(stagingName, appFolder, &unsupported)) {
        oldName = stagingName;
        current = State::Swapped;
        return Outcome::Swapped;
    }
    // Only a system that lacks the exchange falls through to the two-step path; a real failure of
    // the exchange ends here.
    if (!unsupported) {
        qCritical() << QStringLiteral("Unable to replace %1: %2").arg(app, folder.errorString());
        return Outcome::Failed;
    }

    // Else in two: the old folder aside, then the new one in. A file another program holds in
    // the old one keeps it in place (Windows), for a moment when it is a scanner's.
    bool aside = false;
    // held is set again on every pass, so a file held only for a moment clears by the next try;
    // the warning is logged only when no held file had been reported before.
    for (int attempt = 0; attempt < renameAttempts && !aside; ++attempt) {
        if (attempt > 0)
            QThread::msleep(renamePauseMs);
        // Closed again before the rename: a folder held open cannot be renamed.
        const QString found = folder.folder(appFolder).findHeldFile();
        if (!found.isEmpty() && held->isEmpty())
            qWarning() << QStringLiteral("Waiting for %1: held open by another program").arg(found);
        *held = found;
        // The rename aside is tried only on a pass that found no held file.
        aside = held->isEmpty() && folder.moveTo(appFolder, folder, asideName);
    }
    if (!aside) {
        // The result is Held when the last pass still found a held file, and Failed when the
        // rename itself was refused.
        if (!held->isEmpty()) {
            qCritical() << QStringLiteral(
                               "Unable to replace %1: %2 is held open by another program")
                               .arg(app, *held);
            return Outcome::Held;
        }
        qCritical() << QStringLiteral("Unable to replace %1: %2").arg(app, folder.errorString());
        return Outcome::Failed;
    }
    // oldName is recorded before the new folder moves in, so a failure below still tells
    // rollBack() where the old folder waits.
    oldName = asideName;
    if (!rename(folder, stagingName, appFolder)) {
        qCritical() << QStringLiteral("Unable to replace %1: %2").arg(app, folder.errorString());
        // Moving the old folder back restores the state from before the call, so the swap stays
        // Staged and the caller can retry or roll back.
        if (rename(folder, asideName, appFolder)) {
            oldName.clear();
            return Outcome::Failed; // still Staged
        }
        // Left to the roll-back, and failing that to the next run.
        qCritical() << QStringLiteral("Unable to put %1 back in place of %2: %3")
                           .arg(extensions + QLatin1Char('/') + asideName, app,
                                folder.errorString());
        // Swapped with no application folder: rollBack() sees it missing and renames the aside
        // folder back; if that also fails, recover() does the same in a later run.
        current = State::Swapped;
        return Outcome::Failed;
    }
    current = State::Swapped;
    return Outcome::Swapped;
}

// hadOld is set before the state check, so a repeated call after Done still reports it.
bool FolderSwap::finish(const SafeFolder &folder, bool *hadOld)
{
    *hadOld = !oldName.isEmpty();
    if (current != State::Swapped)
        return current == State::Done;
    if (!oldName.isEmpty() && !removeFolder(folder, oldName))
        return false;
    current = State::Done;
    return true;
}

bool FolderSwap::rollBack(const SafeFolder &folder)
{
    if (current == State::Swapped) {
        bool back = false;
        // In the exchange case a second exchange restores both names. Otherwise the new folder
        // goes back to the staging name, unless it is missing, and then the old folder returns
        // from oldName.
        if (oldName == stagingName) {
            back = folder.exchange(stagingName, appFolder);
        } else {
            back = folder.kind(appFolder) == SafeFolder::Kind::Missing ||
                   rename(folder, appFolder, stagingName);
            // An empty oldName means there was no application folder before the swap, so there is
            // nothing to return.
            back = back && (oldName.isEmpty() || rename(folder, oldName, appFolder));
        }
        if (!back) {
            qCritical() << QStringLiteral("Unable to put the earlier %1 back: %2")
                               .arg(applicationPath(), folder.errorString());
            return false;
        }
        oldName.clear();
        // The state drops to Staged so that the block below removes the staging folder, which now
        // holds the new files again.
        current = State::Staged;
    }
    if (current == State::Staged) {
        if (!removeFolder(folder, stagingName))
            return false;
        current = State::RolledBack;
    }
    // True for RolledBack and also for Planned, where nothing was made; after Done it answers true
    // as well, without undoing anything.
    return isSettled();
}

bool FolderSwap::removeFolder(const SafeFolder &folder, const QString &name)
{
    bool removed = false;
    switch (folder.kind(name)) {
    case SafeFolder::Kind::Missing:
        return true;
    case SafeFolder::Kind::Folder: {
        SafeFolder held = folder.folder(name);
        // The contents go first and then the empty folder, which is removed through the extensions
        // folder.
        removed = held.isValid() && held.removeContents();
        // The error is read before the handle is dropped, so the message can name the cause.
        QString error = held.isValid() ? held.errorString() : folder.errorString();
        held = SafeFolder(); // a folder held open cannot be removed
        if (removed && !folder.removeFolder(name)) {
            removed = false;
            error = folder.errorString();
        }
        if (!removed)
            qCritical()
                << QStringLiteral("Unable to remove %1: %2").arg(folder.filePath(name), error);
        return removed;
    }
    default:
        // Not what a run made there: the name is this product's, whatever stands at it goes.
        removed = folder.removeFile(name);
        if (!removed)
            qCritical() << QStringLiteral("Unable to remove %1: %2")
                               .arg(folder.filePath(name), folder.errorString());
        return removed;
    }
}

QSet<QString> FolderSwap::recover(ProductRoots &roots, const QSet<QString> &entries)
{
    // The result starts as all entries; a line leaves it only when it is rejected or when its
    // folder is gone.
    QSet<QString> result = entries;
    // extensions folder -> the names its lines give, each with its line
    QMap<QString, QList<QPair<QString, QString>>> named;
    for (const QString &entry : entries) {
        if (!isJournalLine(entry))
            continue;
        const QString path = entry.mid(linePrefix.size());
        QString root;
        QString name;
        // A line that does not resolve into a root and a name of this product's shape is dropped
        // from the list and not acted on.
        if (!roots.resolveEntry(path, &root, &name) || !isOwnName(name)) {
            qWarning() << QStringLiteral("Not using %1: not a folder of this product").arg(path);
            result.remove(entry);
            continue;
        }
        named[root].append({name, entry});
    }

    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        const QString &root = it.key();
        QList<QPair<QString, QString>> names = it.value();
        // Sorting by name makes the order fixed, so when several interrupted runs left aside
        // folders, the same one is chosen every time.
        std::sort(names.begin(), names.end());
        ProductRoots::State state = ProductRoots::State::Missing;
        const SafeFolder *folder = roots.open(root, false, &state);
        // When the root cannot be opened for any reason other than refusal, the folder is null,
        // and the loop below drops its lines.
        if (!folder && state == ProductRoots::State::Refused)
            continue; // kept listed, for a run that may act there
        if (folder && folder->kind(appFolder) == SafeFolder::Kind::Missing) {
            // The old folder was aside when the run stopped: it goes back.
            for (const auto &name : std::as_const(names)) {
                // Only the first aside folder that is really a folder and can be renamed returns;
                // the break keeps any other one as a leftover, which the next loop removes.
                if (name.first.contains(asideMark, Qt::CaseInsensitive) &&
                    folder->kind(name.first) == SafeFolder::Kind::Folder &&
                    rename(*folder, name.first, appFolder)) {
                    qWarning() << QStringLiteral("Put %1 back in place of %2, left aside by an "
                                                 "interrupted run")
                                      .arg(folder->filePath(name.first),
                                           folder->filePath(appFolder));
                    break;
                }
            }
        }
        for (const auto &name : std::as_const(names)) {
            // A line stays listed only when its folder still stands and cannot be removed, so a
            // later run tries again.
            if (!folder || folder->kind(name.first) == SafeFolder::Kind::Missing) {
                result.remove(name.second);
            } else if (removeFolder(*folder, name.first)) {
                qDebug() << QStringLiteral("Removed %1, left by an interrupted run")
                                .arg(folder->filePath(name.first));
                result.remove(name.second);
            }
        }
    }
    return result;
}
