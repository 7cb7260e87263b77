/*
 * Reads, writes and removes the list of installed files, kept in the data folder and, under the
 * legacy names, in earlier products' folders beside it. load() merges every list it can read into
 * one set. save() writes only the data folder's own list. remove() deletes the own list and the
 * legacy ones. All access goes through SafeFolder handles the caller opened. The unreadable flag
 * reflects only the data folder's own list.
 */
#include "install/installedfilesjournal.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace {

// Lines of earlier versions may be in the local 8-bit code page rather than UTF-8. The whole
// line counts: Qt 5 would stop at a NUL byte, leaving a path that the line does not name.
QString decodeListLine(const QByteArray &line)
{
    // Valid UTF-8 encodes back to the same bytes; invalid sequences turn into replacement
    // characters and differ, so the line is decoded as local 8-bit instead. Plain ASCII takes the
    // first path.
    const QString text = QString::fromUtf8(line.constData(), int(line.size()));
    if (text.toUtf8() == line)
        return text;
    return QString::fromLocal8Bit(line.constData(), int(line.size()));
}

} // namespace

const QString &InstalledFilesJournal::listName()
{
    static const QString name = QStringLiteral("files.txt");
    return name;
}

InstalledFilesJournal::InstalledFilesJournal(const QStringList &legacyNames)
    : legacy(legacyNames)
{}

bool InstalledFilesJournal::load(const SafeFolder &dataFolder, const SafeFolder &parent,
                                 QSet<QString> *entries, bool *unreadable) const
{
    // The own list is read first, so unreadable describes it before the legacy lists are read.
    bool result = loadList(dataFolder, entries, unreadable);
    if (legacy.isEmpty())
        return result;

    // Reading a legacy list may set unreadable; the value saved here is put back below.
    const bool ownListUnreadable = *unreadable;
    for (const QString &name : legacy) {
        const SafeFolder folder = parent.folder(name);
        if (folder.isValid()) {
            // result becomes true when any one list was read.
            if (loadList(folder, entries, unreadable))
                result = true;
        } else {
            qDebug() << QStringLiteral("loadInstalledFiles: Unable to cd into '%1'").arg(name);
        }
    }
    // Others may write beside the data folder: their lists can only add entries.
    *unreadable = ownListUnreadable;
    return result;
}

bool InstalledFilesJournal::loadList(const SafeFolder &folder, QSet<QString> *entries,
                                     bool *unreadable)
{
    const QString path = folder.filePath(listName());
    QByteArray content;
    // readFile refuses a file above maximumSize, so a huge list never ends up in memory.
    switch (folder.readFile(listName(), maximumSize, &content)) {
    case SafeFolder::ReadResult::Ok:
        break;
    // A missing list is no error: unreadable stays as it was, and false only means that nothing
    // was added.
    case SafeFolder::ReadResult::Missing:
        qDebug() << QStringLiteral("loadInstalledFilesList: unable to open '%1': there is none")
                        .arg(QDir::toNativeSeparators(path));
        return false;
    case SafeFolder::ReadResult::TooLarge:
        qCritical() << QStringLiteral("Unable to read %1: it is larger than %2 bytes")
                           .arg(path)
                           .arg(maximumSize);
        *unreadable = true;
        return false;
    case SafeFolder::ReadResult::NotAFile:
        qCritical() << QStringLiteral("Unable to read %1: it is not a file").arg(path);
        *unreadable = true;
        return false;
    case SafeFolder::ReadResult::Failed:
        qCritical() << QStringLiteral("Unable to read %1: %2").arg(path, folder.errorString());
        *unreadable = true;
        return false;
    }

    // CRLF lines lose their '\r' below. Blank lines are skipped, but other lines are kept
    // untrimmed, so leading spaces stay part of the path.
    const QList<QByteArray> lines = content.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // The set removes duplicates that several lists share.
        entries->insert(decodeListLine(line));
    }
    qDebug() << QStringLiteral("loadInstalledFilesList of '%1' succeeded (total files: %2)")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(entries->size());
    return true;
}

bool InstalledFilesJournal::save(const SafeFolder &dataFolder, const QSet<QString> &entries)
{
    // Sorted, so the same set always gives the same bytes.
    QStringList paths(entries.cbegin(), entries.cend());
    std::sort(paths.begin(), paths.end());
    QByteArray content;
    for (const QString &path : std::as_const(paths))
        content += path.toUtf8() + '\n';
    // replaceFile writes the whole list with Owner::Installer.
    if (!dataFolder.replaceFile(listName(), content, SafeFolder::Owner::Installer)) {
        qCritical() << QStringLiteral("Unable to save %1: %2")
                           .arg(dataFolder.filePath(listName()), dataFolder.errorString());
        return false;
    }
    return true;
}

void InstalledFilesJournal::remove(const SafeFolder &dataFolder, const SafeFolder &parent,
                                   bool ownList) const
{
    if (ownList) {
        // An absent list is not removed and nothing is logged.
        if (dataFolder.kind(listName()) != SafeFolder::Kind::Missing &&
            dataFolder.removeFile(listName()))
            qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                            .arg(dataFolder.filePath(listName()));
        // Safe only because runs start under the controllers' run lock: no other run's write.
        dataFolder.removeLeftovers(listName());
    }
    if (legacy.isEmpty())
        return;
    for (const QString &name : legacy) {
        const SafeFolder folder = parent.folder(name);
        // Only a regular file under the list's name is removed from a legacy folder; a link or a
        // folder there stays.
        if (folder.kind(listName()) == SafeFolder::Kind::File && folder.removeFile(listName()))
            qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                            .arg(folder.filePath(listName()));
    }
}
