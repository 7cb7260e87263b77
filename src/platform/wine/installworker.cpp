/*
 * Carries out the install engine's machine-wide steps inside one Wine prefix, and every method
 * reaches the machine through the held prefix. Registry changes are built as WineRegEdit edits and
 * applied by editRegistry to the prefix's registry file, so makeUninstall and removeUninstall
 * share one mapping of results and one way of logging. Runtime installers run under a Wine loader
 * chosen by the executable's binary type, with the prefix's environment. The data folder, base
 * folders, refusal text and run lock all come from the prefix.
 */
#include "platform/wine/installworker.h"

#include "platform/wine/machineparts.h"

#include "install/datafolder.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"
#include "platform/wine/pefile.h"
#include "platform/wine/registry/wineregedit.h"
#include "platform/wine/wineloader.h"

#include <QDebug>
#include <QProcess>

// Takes the machine's platform prefix and hands it to the prefix constructor.
InstallWorker::InstallWorker(const Machine &machine, QObject *parent)
    : InstallWorker(machine.platformParts().prefix, parent)
{}

InstallWorker::InstallWorker(const WinePrefix &prefix, QObject *parent)
    : BaseInstallWorker(parent)
    , prefix(prefix)
{}

bool InstallWorker::machineIs64Bit()
{
    return prefix.is64Bit();
}

void InstallWorker::runRuntimeInstaller(const QString &path, const QStringList &arguments)
{
    quint32 type = 0;
    // When the binary type cannot be read, the file counts as 32-bit, so a 32-bit loader is
    // sought.
    const bool is64Bit =
        PeFile::readBinaryType(path, &type) && type == BasePhotoshopUtil::Scs64BitBinary;
    const QString wine = WineLoader::find(is64Bit);
    if (wine.isEmpty()) {
        qWarning()
            << QStringLiteral("Unable to run %1: no Wine on this machine can run it").arg(path);
        return;
    }
    QProcess process;
    process.setProcessEnvironment(WineLoader::environment(wine, prefix.path()));
    process.start(wine, QStringList(path) + arguments);
    // The -1 timeout blocks until the installer ends, however long it runs.
    process.waitForFinished(-1);
}

DataFolder::Place InstallWorker::dataDir()
{
    QString reason;
    // A missing prefix yields an invalid folder without any log entry; only an existing prefix
    // whose ProgramData cannot be opened is logged.
    SafeFolder programData =
        prefix.exists() ? prefix.openFolder(prefix.programDataPath(), &reason) : SafeFolder();
    if (prefix.exists() && !programData.isValid())
        qCritical() << QStringLiteral("Unable to use %1: %2")
                           .arg(prefix.hostPath(prefix.programDataPath()), reason);
    return {std::move(programData), QStringLiteral(PELLMARK_APP_FOLDER)};
}

bool InstallWorker::editRegistry(WineRegEdit *edit, const QString &task,
                                 const QString &failure) const
{
    switch (edit->apply(prefix.folder(), WinePrefix::registryName())) {
    case WineRegEdit::Result::Written:
    // NoKey counts as success, so removing an entry that is already absent does not fail.
    case WineRegEdit::Result::NoKey:
        return true;
    case WineRegEdit::Result::Unreadable:
        qCritical() << QStringLiteral("Unable to %1: %2 cannot be read")
                           .arg(task, prefix.systemRegistryPath());
        return false;
    case WineRegEdit::Result::Unwritable:
        // Unwritable leaves the switch and reaches the caller's failure message, whose %1 is
        // filled with the edit's path.
        break;
    }
    qCritical() << failure.arg(edit->path());
    return false;
}

bool InstallWorker::makeUninstall()
{
    const DataFolder &data = openDataFolder();
    QString target;
    if (!data.isOpen() || !data.copyUninstaller(&target))
        return false;

    // A host path with no Windows form inside the prefix falls back to the host path with native
    // separators.
    QString windowsTarget = prefix.windowsPath(target);
    if (windowsTarget.isEmpty())
        windowsTarget = QDir::toNativeSeparators(target);

    // Streamed into the new file: the registry is not built to write one key.
    WineRegEdit entry(prefix.wow64Key(DataFolder::uninstallKey()));
    const auto values = uninstallEntry(
        windowsTarget, [this](const QString &path) { return prefix.windowsPath(path); });
    for (const auto &value : values) {
        // Values stored as UInt are written as DWORDs; every other type is written as its string
        // form.
        if (value.value.userType() == QMetaType::UInt)
            entry.setDword(value.name, value.value.toUInt());
        else
            entry.setString(value.name, value.value.toString());
    }
    if (!editRegistry(&entry, QStringLiteral("write the uninstall entry"),
                      QStringLiteral("Unable to write the uninstall entry to %1")))
        return false;

    // Legacy uninstallers are removed only after the new entry has been written.
    removeLegacyUninstallers();
    return true;
}

bool InstallWorker::removeUninstall()
{
    // Nothing is written when there is no entry.
    WineRegEdit entry(prefix.wow64Key(DataFolder::uninstallKey()));
    entry.removeKey();
    return editRegistry(&entry, QStringLiteral("remove the uninstall entry"),
                        QStringLiteral("Unable to remove the uninstall entry from %1"));
}

BaseFolder InstallWorker::baseFolder(SafeFolder::Area area)
{
    return prefix.openBase(area);
}

QString InstallWorker::machineRefusal()
{
    return prefix.machineRefusal();
}

std::unique_ptr<RunLock> InstallWorker::newRunLock()
{
    // In the prefix folder, beside the registry: every run on this machine, whoever starts it,
    // meets the same lock file.
    return std::make_unique<RunLock>(prefix.folder().duplicate(), QStringLiteral(".pellmark.lock"));
}
