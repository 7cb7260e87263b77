/*
 * Opens the machine-wide folder that holds the installed-files list and the uninstaller, takes it
 * over when others could change it, and builds the values of the uninstall entry. open() must
 * succeed before the other members act: it holds both the folder and its parent, and
 * removeIfEmpty() and removeLegacyFolders() remove folders by name through that parent. Each file
 * operation goes through SafeFolder, so a link in place of the folder is refused. close() drops
 * both handles, which removal needs first on Windows.
 */
#include "install/datafolder.h"

#include "install/installedfilesjournal.h"
#include "pellmarkconfig.h"

#include <QDate>
#include <QDebug>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);
const QString uninstallerFile = QStringLiteral("uninstall.exe");

} // namespace

bool DataFolder::open(Place place)
{
    // Releases anything held from an earlier place, so a failed open leaves nothing held.
    close();
    if (!place.parent.isValid() || place.name.isEmpty()) {
        qCritical() << QStringLiteral("Unable to find the data folder");
        folderPath.clear();
        return false;
    }
    parent = std::move(place.parent);
    folderName = place.name;
    folderPath = parent.filePath(folderName);
    const QString &path = folderPath;
    const QString &listName = InstalledFilesJournal::listName();
    SafeFolder data;
    // Both a missing and an existing folder go through makeFolder with protected access. A link or
    // any other kind of entry fails the open.
    switch (parent.kind(folderName)) {
    case SafeFolder::Kind::Missing:
    case SafeFolder::Kind::Folder:
        data = parent.makeFolder(folderName, SafeFolder::Access::Protected);
        if (!data.isValid()) {
            qCritical() << QStringLiteral("Unable to create data dir %1: %2")
                               .arg(path, parent.errorString());
            return false;
        }
        break;
    case SafeFolder::Kind::Link:
        qCritical() << QStringLiteral("Unable to use the data folder %1: it is a link").arg(path);
        return false;
    default:
        qCritical()
            << QStringLiteral("Unable to use the data folder %1: it is not a folder").arg(path);
        return false;
    }

    // Standard users may make folders there: one they made, or could change, is taken over
    // before anything in it is read or written, and only the list is kept (it is checked entry
    // by entry); whatever else they put there could be run with the uninstaller.
    if (!data.isProtected()) {
        qWarning()
            << QStringLiteral("Taking over the data folder %1: others could change it").arg(path);
        if (!data.protect()) {
            qCritical() << QStringLiteral("Unable to take over the data folder %1: %2")
                               .arg(path, data.errorString());
            return false;
        }
        // Every entry but a plain-file list is removed. A removal that fails is only logged and
        // does not fail the open; the protection check below decides.
        const QStringList names = data.entries();
        for (const QString &name : names) {
            // The list is read and written anew as the installer's own file: the planted one
            // may have other names, or an owner who could change it later.
            if (name == listName && data.kind(name) == SafeFolder::Kind::File) {
                // A list that cannot be read within the journal's maximum size, or cannot be
                // rewritten, is left as it stands without failing the open.
                QByteArray content;
                if (data.readFile(listName, InstalledFilesJournal::maximumSize, &content) ==
                        SafeFolder::ReadResult::Ok &&
                    data.replaceFile(listName, content, SafeFolder::Owner::Installer))
                    qWarning() << QStringLiteral("Rewrote %1 as the installer's own")
                                      .arg(data.filePath(listName));
                continue;
            }
            bool removed = false;
            if (data.kind(name) == SafeFolder::Kind::Folder) {
                // The child folder is opened only for this expression, so its handle is released
                // before removeFolder() runs.
                removed = data.folder(name).removeContents(); // closed again before removal
                removed = removed && data.removeFolder(name);
            } else {
                removed = data.removeFile(name);
            }
            if (removed)
                qWarning() << QStringLiteral("Removed %1 from the data folder").arg(name);
            else
                qCritical() << QStringLiteral("Unable to remove %1 from the data folder").arg(name);
        }
    }
    // Checked again after the takeover: a folder that still is not protected is refused.
    if (!data.isProtected()) {
        qCritical() << QStringLiteral("Unable to use the data folder %1: others can change it")
                           .arg(folderPath);
        return false;
    }
    // Only a folder that passed every check becomes the held one.
    folder = std::move(data);
    return true;
}

void DataFolder::close()
{
    folder = SafeFolder();
    parent = SafeFolder();
}

QString DataFolder::uninstallerName()
{
    return uninstallerFile;
}

bool DataFolder::removeIfEmpty()
{
    if (!isOpen())
        return false;
    // Any entry left, the list included, keeps the folder; it is released all the same and false
    // is returned.
    const QStringList left = folder.entries();
    if (!left.isEmpty()) {
        qWarning() << QStringLiteral("Keeping the data folder %1: it still holds %2")
                          .arg(folderPath, left.join(QStringLiteral(", ")));
        close();
        return false;
    }
    // Windows removes no folder that is held open; the removal takes an empty folder only.
    folder = SafeFolder();
    // Removed by name through the parent, which is still held after the folder's own handle was
    // dropped.
    const bool removed = parent.removeFolder(folderName);
    if (removed)
        qDebug() << QStringLiteral("Removed the data folder %1").arg(folderPath);
    else
        qWarning()
            << QStringLiteral("Unable to remove the data folder: %1").arg(parent.errorString());
    // Closed either way, so after this call the object is never open.
    close();
    return removed;
}

// The path is set before any check, so callers get it even when the copy fails.
bool DataFolder::copyUninstaller(QString *uninstallerPath) const
{
    *uninstallerPath = folder.filePath(uninstallerFile);
    // Replacing the running uninstaller with itself would only delete it.
    if (folder.isRunningProgram(uninstallerFile))
        return true;
    // A present uninstaller is removed before the running program is copied in; if either step
    // fails, the copy counts as failed.
    if ((folder.kind(uninstallerFile) != SafeFolder::Kind::Missing &&
         !folder.removeFile(uninstallerFile)) ||
        !folder.copyRunningProgram(uninstallerFile)) {
        qCritical() << QStringLiteral("Unable to copy the uninstaller to %1: %2")
                           .arg(*uninstallerPath, folder.errorString());
        return false;
    }
    return true;
}

// Does nothing unless open() has set a valid parent.
void DataFolder::removeLegacyFolders(const QStringList &legacyNames) const
{
    if (legacyNames.isEmpty() || !parent.isValid())
        return;
    for (const QString &name : legacyNames) {
        {
            // Closed again before the folder is removed through its parent.
            const SafeFolder legacy = parent.folder(name);
            if (!legacy.isValid())
                continue;
            if (legacy.kind(uninstallerFile) == SafeFolder::Kind::File &&
                legacy.removeFile(uninstallerFile))
                qDebug() << QStringLiteral("Win32makeUninstall: removed legacy uninstaller '%1'")
                                .arg(legacy.filePath(uninstallerFile));
        }
        // Tried even when the legacy folder held no uninstaller; a failure is only logged.
        if (!parent.removeFolder(name))
            qWarning()
                << QStringLiteral("Unable to remove legacy dir '%1'").arg(parent.filePath(name));
    }
}

QString DataFolder::uninstallKey()
{
    // The registry key path, ending in the product code, under which the entry's values are
    // written.
    return QStringLiteral(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PELLMARK_PRODUCT_CODE);
}

QList<DataFolder::EntryValue> DataFolder::uninstallEntry(const QString &uninstallerPath,
                                                         const QString &installLocation,
                                                         qint64 payloadBytes)
{
    // What this run wrote: the payload copies and the uninstaller, a copy of this program.
    const qint64 bytes = payloadBytes + SafeFolder::runningProgramSize();
    // Bytes round up to whole kilobytes, capped at the largest 32-bit value: 1,500,000 bytes gives
    // 1,501,023 / 1024 = 1465, and 1025 bytes give 2.
    const uint kilobytes = uint(std::min<qint64>((bytes + 1023) / 1024, 0xffffffffLL));
    // NoModify and NoRepair are stored as the number 1, as is EstimatedSize as a number, while the
    // other values are strings.
    const uint yes = 1;

    QList<EntryValue> values = {
        {QStringLiteral("DisplayName"), QStringLiteral(PELLMARK_PRODUCT_NAME)},
        {QStringLiteral("UninstallString"),
         QStringLiteral("\"%1\" /uninstall").arg(uninstallerPath)},
        {QStringLiteral("DisplayIcon"), uninstallerPath},
        {QStringLiteral("Publisher"), QStringLiteral(PELLMARK_PUBLISHER)},
        {QStringLiteral("DisplayVersion"), QStringLiteral(PELLMARK_PRODUCT_VERSION)},
        {QStringLiteral("QuietUninstallString"),
         QStringLiteral("\"%1\" /uninstall /quiet").arg(uninstallerPath)},
        {QStringLiteral("EstimatedSize"), kilobytes},
        {QStringLiteral("NoModify"), yes},
        {QStringLiteral("NoRepair"), yes},
        {QStringLiteral("InstallDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
        {QStringLiteral("URLInfoAbout"), QStringLiteral(PELLMARK_FAQ_URL)},
        {QStringLiteral("HelpLink"), QStringLiteral("mailto:" PELLMARK_SUPPORT_EMAIL)},
    };
    // InstallLocation is left out of the entry when no location is known.
    if (!installLocation.isEmpty())
        values.append({QStringLiteral("InstallLocation"), installLocation});
    return values;
}
